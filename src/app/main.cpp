// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point: build the window, centre it on the primary screen, show it, run.
// --help and --version print and end, without a display; any other argument is left to
// Qt, as it always was.
#include "mainwindow.h"
#include "windowplacement.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>

namespace {

bool asksForTextOnly(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--help" || argument == "-h" || argument == "--help-all"
            || argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

int printHelpOrVersion(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rovanta-panel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROVANTA_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "The control panel of the Rovanta robot: connect to its serial port, drive "
                "it, and read its sensors. Qt's own options (-platform, -style, ...) are "
                "taken too."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app); // prints the help or the version, and ends
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (asksForTextOnly(argc, argv))
        return printHelpOrVersion(argc, argv);
    QApplication app(argc, argv);
    // Ties the window to the installed menu entry and its icon on Wayland desktops.
    QGuiApplication::setDesktopFileName(QStringLiteral("rovanta-panel"));
    MainWindow window;
    window.move(centredPosition(QGuiApplication::primaryScreen()->geometry().size(),
                                window.size()));
    window.show();
    return app.exec();
}
