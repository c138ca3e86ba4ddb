// SPDX-License-Identifier: GPL-3.0-or-later
// The path picture: the world's walls, boxes and lines are all drawn, the path takes
// the colour of its distance from the line (or its speed), start, end and laps are
// marked, in the SVG text and in the PNG's pixels; and "rovanta run --picture" writes
// either for a real run.
#include "rovanta/grading/pathpicture.h"
#include "rovanta/scoring/recordfile.h"
#include "toolpaths.h"

#include "rovanta/sim/worldmap.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace Grading;
using RobotSim::WorldMap;

namespace {

// A world with one of everything: a wall, a turned box, a straight line and an arc.
WorldMap sampleWorld()
{
    const RobotSim::WorldLoad load = RobotSim::parseWorld(R"({
        "floor": {"width": 300, "depth": 200},
        "walls": [{"from": [250, 20], "to": [250, 180]}],
        "boxes": [{"centre": [60, 150], "width": 30, "depth": 20, "angle": 30}],
        "lines": [{"shape": "segment", "from": [20, 100], "to": [200, 100]},
                  {"shape": "arc", "centre": [150, 60], "radius": 20, "from": 0,
                   "sweep": 180}],
        "start": {"at": [20, 100], "bearing": 90}})",
                                                          "sample.json");
    Q_ASSERT(load);
    return *load;
}

// Along the line from x 20 to 120 at 10 cm/s, then off it, 30 cm north, back west.
RecordData samplePath()
{
    RecordData record;
    double t = 0;
    for (double x = 20; x <= 120; x += 0.1, t += 0.01)
        record.samples.push_back(Sample{t, x, 100, 90, 10, false, true});
    for (double x = 120; x >= 40; x -= 0.1, t += 0.01)
        record.samples.push_back(Sample{t, x, 130, 270, 10, false, false});
    record.lastTime = t;
    return record;
}

QColor pixelAt(const QImage &image, double x, double y, const WorldMap &world, double scale)
{
    constexpr double Margin = 4;
    return image.pixelColor(int((Margin + x) * scale), int((Margin + world.depth - y) * scale));
}

} // namespace

class TestGradingPicture : public QObject
{
    Q_OBJECT

private slots:
    void svgHoldsWorldPathAndMarks();
    void pngPixelsShowWorldAndColours_data();
    void pngPixelsShowWorldAndColours();
    void legendNamesTheRunAndItsMarks_data();
    void legendNamesTheRunAndItsMarks();
    void legendFitsANarrowWorld();
    void runWritesPicture_data();
    void runWritesPicture();
};

void TestGradingPicture::svgHoldsWorldPathAndMarks()
{
    const WorldMap world = sampleWorld();
    PictureSettings settings;
    settings.lapEnds = {500, 1200};
    const QString svg = QString::fromUtf8(pathSvg(world, samplePath(), settings));
    QVERIFY(svg.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    QCOMPARE(svg.count("class=\"line\""), 2);
    QCOMPARE(svg.count("class=\"wall\""), 1);
    QCOMPARE(svg.count("class=\"box\""), 1);
    QCOMPARE(svg.count("class=\"start\""), 1);
    QCOMPARE(svg.count("class=\"end\""), 1);
    QCOMPARE(svg.count("class=\"lap\""), 2);
    QVERIFY(svg.contains(">2</text>"));
    // On the line the path is green; 30 cm off it, red. The start sits at (20, 100),
    // drawn at y 200 - 100.
    QVERIFY(svg.contains("cx=\"20\" cy=\"100\""));
    const QRegularExpression stroke(
        QStringLiteral("stroke=\"(#[0-9a-f]{6})\" stroke-width=\"1.2\" stroke-linejoin"));
    QSet<QString> colours;
    for (auto it = stroke.globalMatch(svg); it.hasNext();)
        colours << it.next().captured(1);
    QCOMPARE(colours.size(), 2);
    QVERIFY(svg.contains("distance from the line"));
    settings.colouring = Colouring::Speed;
    QVERIFY(pathSvg(world, samplePath(), settings).contains("coloured by speed"));
}

void TestGradingPicture::pngPixelsShowWorldAndColours_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QString>("what");

    QTest::newRow("path on the line") << 70.0 << 100.0 << "green";
    QTest::newRow("path off the line") << 80.0 << 130.0 << "red";
    QTest::newRow("line without path") << 180.0 << 100.0 << "dark";
    QTest::newRow("arc") << 170.0 << 60.0 << "dark";
    QTest::newRow("wall") << 250.0 << 150.0 << "dark";
    QTest::newRow("box") << 60.0 << 150.0 << "box";
    QTest::newRow("bare floor") << 200.0 << 170.0 << "floor";
}

void TestGradingPicture::pngPixelsShowWorldAndColours()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QString, what);

    const WorldMap world = sampleWorld();
    PictureSettings settings;
    const QImage image = pathImage(world, samplePath(), settings);
    QCOMPARE(image.size(), QSize(924, 692)); // the floor, its margins and three legend rows
    const QColor c = pixelAt(image, x, y, world, settings.pixelsPerCm);
    const QString seen = QStringLiteral("%1 at (%2, %3)").arg(c.name()).arg(x).arg(y);
    if (what == "green")
        QVERIFY2(c.green() > 150 && c.red() < 100, qPrintable(seen));
    else if (what == "red")
        QVERIFY2(c.red() > 150 && c.green() < 100, qPrintable(seen));
    else if (what == "dark")
        QVERIFY2(c.lightness() < 100, qPrintable(seen));
    else if (what == "box")
        QCOMPARE(c.name(), QStringLiteral("#8a7a66"));
    else
        QCOMPARE(c.name(), QStringLiteral("#f4f1ea"));
}

void TestGradingPicture::legendNamesTheRunAndItsMarks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QString>("label");

    QTest::newRow("exit 0") << "exit" << "0" << false << "end: exit 0";
    QTest::newRow("exit 1") << "exit" << "1" << true << "crashed here: exit 1";
    QTest::newRow("signal") << "signal" << "SIGSEGV" << true << "crashed here: killed by SIGSEGV";
    QTest::newRow("time limit") << "time limit" << "60" << false << "end: time limit 60 s";
    QTest::newRow("hung") << "hung" << "10" << false << "end: hung 10 s";
    QTest::newRow("no end row") << "" << "" << false << "end: no end row: stopped from outside";
}

void TestGradingPicture::legendNamesTheRunAndItsMarks()
{
    QFETCH(QString, how);
    QFETCH(QString, value);
    QFETCH(bool, crashed);
    QFETCH(QString, label);

    RecordData record = samplePath();
    if (!how.isEmpty())
        record.end = RunEnd{how.toStdString(), value.toStdString()};
    record.header["seed"] = 7;
    PictureSettings settings;
    settings.program = QStringLiteral("a<b>.py");
    settings.lapEnds = {500};
    const QString svg = QString::fromUtf8(pathSvg(sampleWorld(), record, settings));
    QVERIFY2(svg.contains(QStringLiteral(">world sample, seed 7  \u00b7  program a&lt;b&gt;.py"
                                         "  \u00b7  18.02 s</text>")),
             qPrintable(svg.section("class=\"legend\"", 1)));
    QCOMPARE(svg.count("class=\"crash\""), crashed ? 1 : 0);
    QCOMPARE(svg.count("class=\"end\""), crashed ? 0 : 1);
    // Each mark drawn is told once in the legend, and none that is not drawn.
    const QString legend = svg.section("class=\"legend\"", 1);
    QVERIFY(legend.contains(">start</text>"));
    QVERIFY2(legend.contains('>' + label + "</text>"), qPrintable(legend));
    QVERIFY(legend.contains(">lap completed, numbered</text>"));
    QCOMPARE(legend.count("stroke=\"#c62828\""), crashed ? 1 : 0);
    settings.lapEnds.clear();
    QVERIFY(!pathSvg(sampleWorld(), record, settings).contains("lap completed"));
}

// On a floor 60 cm wide (a world is at least 50), with a long program name, the legend's text is made smaller
// until it fits: no legend pixel lies in the picture's right margin.
void TestGradingPicture::legendFitsANarrowWorld()
{
    const RobotSim::WorldLoad load = RobotSim::parseWorld(
        R"({"floor": {"width": 60, "depth": 50}, "start": {"at": [10, 20], "bearing": 90}})",
        "narrow.json");
    QVERIFY(load);
    RecordData record;
    for (int i = 0; i < 100; ++i)
        record.samples.push_back(Sample{i * 0.01, 10 + i * 0.3, 20, 90, 30, false, false});
    record.lastTime = 0.99;
    record.end = RunEnd{"signal", "SIGSEGV"};
    PictureSettings settings;
    settings.program = QStringLiteral("a_program_with_a_rather_long_name.py");
    const QImage image = pathImage(*load, record, settings);
    constexpr double Margin = 4;
    const int floorBottom = int((Margin + 50) * settings.pixelsPerCm);
    const int rightMargin = int((Margin + 60 + 0.5) * settings.pixelsPerCm);
    int inked = 0;
    for (int y = floorBottom + 2; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != Qt::white) {
                ++inked;
                QVERIFY2(x < rightMargin,
                         qPrintable(QStringLiteral("ink at %1, %2").arg(x).arg(y)));
            }
        }
    }
    QVERIFY(inked > 200); // the legend is there, text and marks
}

void TestGradingPicture::runWritesPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("svg") << "path.svg";
    QTest::newRow("png") << "path.png";
}

void TestGradingPicture::runWritesPicture()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString picture = dir.filePath(name);
    QProcess rovanta;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ROVANTA_ROBOT_SIM"), toolPath("ROVANTA_TEST_ROBOT_SIM"));
    rovanta.setProcessEnvironment(environment);
    rovanta.start(toolPath("ROVANTA_TEST_ROVANTA"),
                  {"run", "--world", "oval", "--for", "50", "--picture", picture, "--",
                   toolPath("ROVANTA_TEST_LINE_FOLLOWER")});
    QVERIFY(rovanta.waitForFinished(60000));
    QCOMPARE(rovanta.exitCode(), 0);
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (name.endsWith(".svg")) {
        QCOMPARE(bytes.count("class=\"line\""), 4); // the oval's four pieces
        QCOMPARE(bytes.count("class=\"lap\""), 1);  // 50 s is a lap and a bit
    } else {
        QImage image;
        QVERIFY(image.loadFromData(bytes, "PNG"));
        QCOMPARE(image.width(), 924);
    }
}

QTEST_MAIN(TestGradingPicture)
#include "tst_grading_picture.moc"
