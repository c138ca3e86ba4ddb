// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled-in images: each one is in the resource collection at its path, with the
// pixel size the window scales from, the transparency the form relies on (the knob and
// the ring are stacked over the page), and the five sizes of the window icon.
// How the window shows them is left to tst_form and tst_drivepad.
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {

QString describePixel(const QString &path, const QImage &image, const QPoint &at)
{
    return QStringLiteral("%1 at (%2, %3): alpha %4")
        .arg(path)
        .arg(at.x())
        .arg(at.y())
        .arg(qAlpha(image.pixel(at)));
}

QVector<QPoint> corners(const QImage &image)
{
    const QRect r = image.rect();
    return {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void images_data();
    void images();
    void ringIsIndexedWithTransparentHole();
    void iconCarriesFiveSizes();
};

void TestResources::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("opaqueCentre");

    QTest::newRow("logo") << ":/Rovanta_Logo.png" << QSize(200, 100) << false;
    QTest::newRow("ring") << ":/back_pad.png" << QSize(415, 416) << false;
    QTest::newRow("orange knob") << ":/pad.png" << QSize(374, 374) << true;
    QTest::newRow("green knob") << ":/pad2.png" << QSize(374, 374) << true;
}

// Every image loads with automatic format detection, as the window loads it, has its
// size, an alpha channel and transparent corners; the knobs are solid in the middle.
void TestResources::images()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, opaqueCentre);

    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    for (const QPoint &corner : corners(image)) {
        const QString where = describePixel(path, image, corner);
        QVERIFY2(qAlpha(image.pixel(corner)) == 0, qPrintable(where));
    }
    if (opaqueCentre) {
        const QPoint centre = image.rect().center();
        const QString where = describePixel(path, image, centre);
        QVERIFY2(qAlpha(image.pixel(centre)) == 255, qPrintable(where));
    }
}

// The ring stays a palette image whose palette carries alpha: see-through in the
// middle, where the knob rests, and solid on the band.
void TestResources::ringIsIndexedWithTransparentHole()
{
    const QString path = QStringLiteral(":/back_pad.png");
    const QImage ring(path);
    QCOMPARE(ring.format(), QImage::Format_Indexed8);

    const QPoint centre = ring.rect().center();
    QVERIFY2(qAlpha(ring.pixel(centre)) == 0, qPrintable(describePixel(path, ring, centre)));
    const QPoint onBand = centre + QPoint(0, ring.height() * 2 / 5);
    QVERIFY2(qAlpha(ring.pixel(onBand)) == 255, qPrintable(describePixel(path, ring, onBand)));
}

void TestResources::iconCarriesFiveSizes()
{
    const QString path = QStringLiteral(":/myappico.ico");
    QImageReader reader(path);
    QCOMPARE(reader.imageCount(), 5);

    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        const QString where = describePixel(path, image, {0, 0});
        QVERIFY2(qAlpha(image.pixel(0, 0)) == 0, qPrintable(where));
        sizes << image.width();
    }
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, QList<int>({16, 32, 48, 64, 128}));

    // The window adds the file to a QIcon without a size; every image must arrive.
    QIcon icon;
    icon.addFile(path);
    QCOMPARE(icon.availableSizes().size(), 5);
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
