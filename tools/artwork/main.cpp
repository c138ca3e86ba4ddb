// SPDX-License-Identifier: GPL-3.0-or-later
// make-artwork: writes the panel's images into the folder named on the command line
// (normally resources/). It runs headless on Qt's offscreen platform; a platform is
// needed at all only because the wordmark is set in a system font.
#include "artwork.h"
#include "imagefiles.h"

#include <QDir>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

const int iconFileSizes[] = {16, 32, 48, 64, 128};
const int desktopIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

bool writeResourceImages(const QDir &out)
{
    using namespace ImageFiles;
    bool ok = writePng(out.filePath(QStringLiteral("Rovanta_Logo.png")), Artwork::drawLogo());
    ok &= writePng(out.filePath(QStringLiteral("back_pad.png")),
                   toIndexedWithAlpha(Artwork::drawRing()));
    ok &= writePng(out.filePath(QStringLiteral("pad.png")),
                   Artwork::drawKnob(Artwork::orangeKnob()));
    ok &= writePng(out.filePath(QStringLiteral("pad2.png")),
                   Artwork::drawKnob(Artwork::greenKnob()));

    QVector<QImage> icons;
    for (int size : iconFileSizes)
        icons.append(Artwork::drawEmblem(size));
    ok &= writeBytes(out.filePath(QStringLiteral("myappico.ico")), icoFile(icons));
    return ok;
}

bool writeDesktopIcons(const QDir &out)
{
    const QString theme = QStringLiteral("icons/hicolor/");
    bool ok = true;
    for (int size : desktopIconSizes) {
        const QString path = theme + QStringLiteral("%1x%1/apps/rovanta-panel.png").arg(size);
        ok &= ImageFiles::writePng(out.filePath(path), Artwork::drawEmblem(size));
    }
    ok &= ImageFiles::writeBytes(out.filePath(theme + "scalable/apps/rovanta-panel.svg"),
                                 Artwork::emblemSvg());
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: make-artwork OUTPUT_FOLDER\n");
        return 2;
    }
    // Another font would silently change the logo; refuse rather than drift.
    if (Artwork::wordmarkFontFamily().isEmpty()) {
        std::fprintf(stderr, "make-artwork: the font \"DejaVu Sans\" Bold is missing "
                             "(Debian package fonts-dejavu-core)\n");
        return 1;
    }

    const QDir out(arguments.at(1));
    const bool ok = writeResourceImages(out) && writeDesktopIcons(out);
    return ok ? 0 : 1;
}
