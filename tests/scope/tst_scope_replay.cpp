// SPDX-License-Identifier: GPL-3.0-or-later
// Replay mode on the offscreen platform: the robot drawn where the record puts it at
// the slider's time (and no longer where it was), the ghost run beside it (also beside
// a real robot's record, which has no pose), the plots'
// cursor in step with the slider, long series reduced to the plot's width, playing to
// the end, a real robot's record, exports, and damaged records that give their
// message in the window and leave the open record alone; the record's own world drawn,
// the program's logged values plotted, the wheel and Ctrl+wheel, a record followed
// while it grows, and a record without its end row, noted.
#include "livepage.h"
#include "rovanta/sim/worldmap.h"
#include "mapview.h"
#include "plotpanel.h"
#include "recordfixture.h"
#include "replaypage.h"
#include "scopewindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace Scope;

namespace {

// Drives replay mode through a real ScopeWindow and checks what it shows by reading pixels,
// series, axis ranges and messages. Each test gets its own window from init() and writes its
// records into one temporary folder shared by the whole run. Expected places come from the same
// CircleRun that made the record: insideBody() names the point to look at, and near() compares the
// colour there, channel by channel, within a tolerance.
bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A point inside the robot's body, behind the heading mark.
QPointF insideBody(const ScopeFixture::CircleRun &run, double seconds)
{
    // Bearings are turned into the direction (sin, cos): 0 degrees is (0, 1) and 90 degrees is (1,
    // 0). Four units against that direction is behind the centre, so at bearing 0 the point has a
    // y smaller by 4.
    const double bearing = ScopeFixture::circleBearing(run, seconds) * M_PI / 180;
    return ScopeFixture::circlePosition(run, seconds)
           - 4 * QPointF(std::sin(bearing), std::cos(bearing));
}

// Whether a pixel is about as dark as the world's lines and walls are drawn.
bool dark(QColor colour)
{
    return colour.lightness() < 130;
}

// Far enough from the fixture's robot at its start, where the map is looked at.
bool clearOfTheRobot(RobotSim::Point p)
{
    return std::hypot(p.x - 150, p.y - 40) > 12;
}

} // namespace

class TestScopeReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void robotDrawnAtSlidersPose();
    void ghostDrawnBesideIt();
    void realRecordWithItsReplayAsGhost();
    void longSeriesReducedToTheWidth();
    void playsToTheEnd();
    void zoomsWithWheelAndRubberBand();
    void realRobotRecordPlotsItsReplies();
    void exportsShownRangeAndPicture();
    void damagedRecordGivesMessage_data();
    void damagedRecordGivesMessage();
    void drawsTheRecordsWorld_data();
    void drawsTheRecordsWorld();
    void worldNotFoundShowsThePathAlone();
    void plotsLoggedValues();
    void wheelScrollsAndCtrlWheelZoomsWithinTheRecord();
    void followsARecordAsItGrows();
    void recordWithoutEndRowIsNoted();

private:
    QString write(const QString &name, const QByteArray &text);

    QTemporaryDir m_dir;
    ScopeWindow *m_window = nullptr;
    ReplayPage *m_page = nullptr;
    ScopeFixture::CircleRun m_run;
};

void TestScopeReplay::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_run.seconds = 12;
}

void TestScopeReplay::init()
{
    m_window = new ScopeWindow;
    m_window->showReplay();
    m_window->show();
    // The tests grab pictures and use widget sizes, so the window has to be on screen before they
    // start.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_page = m_window->replay();
}

void TestScopeReplay::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

// Gives the path of the written file, or an empty one if writing failed, so that a call can stand
// directly inside openRecord().
QString TestScopeReplay::write(const QString &name, const QByteArray &text)
{
    const QString path = m_dir.filePath(name);
    return ScopeFixture::writeFile(path, text) ? path : QString();
}

void TestScopeReplay::robotDrawnAtSlidersPose()
{
    QVERIFY(m_page->openRecord(write("circle.csv", ScopeFixture::circleRecord(m_run))));
    MapView *map = m_page->map();
    const QColor robot = MapView::robotColour();
    // The slider counts milliseconds: 2000 is 2 s and 7500 below is 7.5 s.
    m_page->slider()->setValue(2000);
    QImage image = map->grab().toImage();
    QVERIFY(near(image.pixelColor(map->toWidget(insideBody(m_run, 2)).toPoint()), robot));

    m_page->slider()->setValue(7500);
    QCOMPARE(m_page->time(), 7.5);
    image = map->grab().toImage();
    QVERIFY(near(image.pixelColor(map->toWidget(insideBody(m_run, 7.5)).toPoint()), robot));
    // The wider tolerance makes this check stricter, as it is negated: some colour channel must
    // now differ by more than 60 at the old place, so a faint remainder of the robot would fail
    // too.
    QVERIFY(!near(image.pixelColor(map->toWidget(insideBody(m_run, 2)).toPoint()), robot, 60));
    // The plots' cursor stands at the slider's time.
    QCOMPARE(m_page->plots()->cursorTime(), 7.5);
    QVERIFY(m_page->plots()->valuesText().contains(
        QStringLiteral("sonar_cm %1").arg(ScopeFixture::circleSonar(7.5))));
}

void TestScopeReplay::ghostDrawnBesideIt()
{
    ScopeFixture::CircleRun other = m_run;
    other.startAngle = 180;
    QVERIFY(m_page->openRecord(write("circle.csv", ScopeFixture::circleRecord(m_run))));
    QVERIFY(m_page->openGhost(write("ghost.csv", ScopeFixture::circleRecord(other))));
    m_page->slider()->setValue(3000);
    MapView *map = m_page->map();
    const QImage image = map->grab().toImage();
    const QColor ghost = image.pixelColor(map->toWidget(insideBody(other, 3)).toPoint());
    QVERIFY2(ghost.red() - ghost.blue() > 60, qPrintable(ghost.name()));
    QVERIFY(near(image.pixelColor(map->toWidget(insideBody(m_run, 3)).toPoint()),
                 MapView::robotColour()));
    // Its readings are plotted too, in their own series.
    QVERIFY(m_page->plots()->ghostSeries(SonarChannel)->count() > 10);
    QCOMPARE(map->legend(), QStringList({"circle.csv", "ghost.csv (ghost)"}));
}

void TestScopeReplay::realRecordWithItsReplayAsGhost()
{
    QVERIFY(m_page->openRecord(write("real.csv", ScopeFixture::robotRecord(30))));
    MapView *map = m_page->map();
    QVERIFY(map->legend().isEmpty());
    QVERIFY(!map->world());
    QVERIFY(m_page->openGhost(write("replayed.csv", ScopeFixture::circleRecord(m_run))));
    // The map is the ghost's world, with the ghost's run on it and the files named.
    QVERIFY(map->world());
    QCOMPARE(map->legend(), QStringList({"real.csv: no pose (a real robot)",
                                         "replayed.csv (ghost)"}));
    const auto ghostAt = [&](const QImage &image, double seconds) {
        const QColor colour = image.pixelColor(map->toWidget(insideBody(m_run, seconds)).toPoint());
        return colour.red() - colour.blue() > 60;
    };
    m_page->slider()->setValue(1000);
    const int early = map->ghostPointsShown();
    QVERIFY(early > 1);
    QVERIFY(ghostAt(map->grab().toImage(), 1));
    // The slider moves the ghost's robot on, its path behind it.
    m_page->slider()->setValue(6000);
    QVERIFY(map->ghostPointsShown() > early);
    const QImage later = map->grab().toImage();
    QVERIFY(ghostAt(later, 6));
    QVERIFY(!ghostAt(later, 1));
    // In the plots, the ghost beside each reading the real robot's record has, on one
    // time axis, and nowhere else.
    PlotPanel *plots = m_page->plots();
    QCOMPARE(plots->series(SonarChannel)->count(), 30);
    for (int channel : {SonarChannel, CompassChannel, FirstLineChannel, BatteryChannel})
        QVERIFY2(plots->ghostSeries(channel)->count() > 10, qPrintable(QString::number(channel)));
    for (int channel : {FirstAnalogChannel, ButtonChannel, ObstacleLeftChannel})
        QCOMPARE(plots->ghostSeries(channel)->count(), 0);
    QCOMPARE(plots->timeTo(), 12.0);
    QVERIFY(plots->valuesText().contains(QStringLiteral("ghost replayed.csv:")));
}

void TestScopeReplay::longSeriesReducedToTheWidth()
{
    ScopeFixture::CircleRun longRun;
    longRun.seconds = 300;
    QVERIFY(m_page->openRecord(write("long.csv", ScopeFixture::circleRecord(longRun))));
    // 300 s at 100 samples a second, with both ends counted.
    QCOMPARE(m_page->record()->readings.size(), size_t(30001));
    const int width = m_page->plots()->width();
    const int points = m_page->plots()->series(SonarChannel)->count();
    // The same bound as for reduceToColumns(), two points a column and four more, with the panel's
    // width as the number of columns. The lower bound rules out a plot that is nearly empty.
    QVERIFY2(points > 100 && points <= 2 * width + 4, qPrintable(QString::number(points)));
    // Zoomed to one second, every sample is there.
    m_page->plots()->setTimeRange(100, 101);
    m_page->plots()->refresh();
    // In Qt 5 points() returns a QList, which is a different type from QVector; from Qt 6 on the
    // two are the same.
    const QVector<QPointF> shown =
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        m_page->plots()->series(SonarChannel)->pointsVector();
#else
        m_page->plots()->series(SonarChannel)->points();
#endif
    // 101 samples from 100 to 101 s, and one more on either side to carry the line to the edges.
    // That makes index 1 the sample at 100 s.
    QCOMPARE(shown.size(), 103);
    QCOMPARE(shown[1], QPointF(100, ScopeFixture::circleSonar(100)));
}

void TestScopeReplay::playsToTheEnd()
{
    ScopeFixture::CircleRun shortRun;
    shortRun.seconds = 2;
    QVERIFY(m_page->openRecord(write("short.csv", ScopeFixture::circleRecord(shortRun))));
    m_page->setSpeed(16);
    m_page->setPlaying(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->time(), 2.0, 10000);
    QCOMPARE(m_page->slider()->value(), 2000);
    QCOMPARE(m_page->plots()->cursorTime(), 2.0);
}

void TestScopeReplay::zoomsWithWheelAndRubberBand()
{
    QVERIFY(m_page->openRecord(write("circle.csv", ScopeFixture::circleRecord(m_run))));
    PlotPanel *plots = m_page->plots();
    const QList<ChartView *> views = plots->findChildren<ChartView *>();
    QVERIFY(views.size() > 2);
    ChartView *sonar = views.at(1);
    const QRectF area = sonar->chart()->plotArea();
    auto timeAt = [&](double x) { return sonar->chart()->mapToValue(QPointF(x, 0)).x(); };

    // Ctrl and the wheel zoom in around the time under the mouse, on every chart at once.
    QSignalSpy zoomed(plots, &PlotPanel::userZoomed);
    const QPointF middle(area.left() + area.width() / 4, area.center().y());
    const double under = timeAt(middle.x());
    QWheelEvent wheel(middle, sonar->mapToGlobal(middle.toPoint()), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(sonar->viewport(), &wheel);
    QCOMPARE(zoomed.size(), 1);
    QVERIFY(plots->timeTo() - plots->timeFrom() < 0.81 * m_run.seconds);
    QVERIFY(plots->timeFrom() < under && under < plots->timeTo());
    for (ChartView *view : views) {
        const auto *axis = static_cast<QValueAxis *>(view->chart()->axes(Qt::Horizontal).first());
        QCOMPARE(axis->min(), plots->timeFrom());
    }

    // A drag across a chart zooms to the times dragged over.
    const QPoint from(qRound(area.left() + area.width() * 0.3), qRound(area.center().y()));
    const QPoint to(qRound(area.left() + area.width() * 0.6), from.y());
    const double start = timeAt(from.x());
    const double end = timeAt(to.x());
    QTest::mousePress(sonar->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent drag(QEvent::MouseMove, to, sonar->viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sonar->viewport(), &drag);
    QTest::mouseRelease(sonar->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QVERIFY(zoomed.size() >= 2);
    QVERIFY2(std::abs(plots->timeFrom() - start) < 0.05 && std::abs(plots->timeTo() - end) < 0.05,
             qPrintable(QStringLiteral("%1..%2 for %3..%4")
                            .arg(plots->timeFrom()).arg(plots->timeTo()).arg(start).arg(end)));
}

void TestScopeReplay::realRobotRecordPlotsItsReplies()
{
    QVERIFY(m_page->openRecord(write("robot.csv", ScopeFixture::robotRecord(30))));
    QVERIFY(!m_page->record()->hasPose);
    QXYSeries *sonar = m_page->plots()->series(SonarChannel);
    // The record has 120 reading rows, four a round, but only 30 carry a sonar value; the others
    // must not become points.
    QCOMPARE(sonar->count(), 30);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(sonar->at(i).y(), double(ScopeFixture::circleSonar(i * 0.05)));
    // Line sensor 7 carries the number of the round in this record, so the last of 30 points is
    // 29.
    QCOMPARE(m_page->plots()->series(FirstLineChannel + 7)->at(29).y(), 29.0);
    // No robot is drawn where no pose is known.
    m_page->slider()->setValue(1000);
    // One second is inside the record, whose rounds run to about 1.5 s, so the empty map is not
    // due to a time outside it.
    const QImage map = m_page->map()->grab().toImage();
    // Every second pixel each way is enough to hit a robot drawn several pixels wide. The
    // tolerance is tighter than usual, so that similar colours elsewhere on the map are not taken
    // for it.
    for (int y = 0; y < map.height(); y += 2) {
        for (int x = 0; x < map.width(); x += 2)
            QVERIFY(!near(map.pixelColor(x, y), MapView::robotColour(), 8));
    }
}

void TestScopeReplay::exportsShownRangeAndPicture()
{
    QVERIFY(m_page->openRecord(write("circle.csv", ScopeFixture::circleRecord(m_run))));
    m_page->plots()->setTimeRange(4, 6);
    const QString csv = m_dir.filePath("part.csv");
    QVERIFY(m_page->exportCsv(csv));
    const Outcome<RunRecord> read = readRunRecord(csv);
    QVERIFY2(read, read.error().c_str());
    const RunRecord &part = *read;
    QCOMPARE(part.readings.size(), size_t(201));
    QCOMPARE(part.readings.time.front(), 4.0);
    const QString png = m_dir.filePath("replay.png");
    QVERIFY(m_page->exportPng(png));
    const QImage picture(png);
    QVERIFY(picture.width() > m_page->map()->width());
}

void TestScopeReplay::damagedRecordGivesMessage_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QByteArray good = ScopeFixture::circleRecord(m_run);
    QByteArray badNumber = good;
    badNumber.replace("\n0.010000,sample,", "\n0.010000,sample,x");
    QTest::newRow("empty file") << QByteArray() << "line 1: the file is empty";
    QTest::newRow("bad version") << QByteArray(good).replace("\"version\":1", "\"version\":\"1b\"")
                                 << "line 1: unknown record version 1b";
    QTest::newRow("bad number") << badNumber << "line 5: bad number \"x";
}

void TestScopeReplay::damagedRecordGivesMessage()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QVERIFY(m_page->openRecord(write("circle.csv", ScopeFixture::circleRecord(m_run))));
    // Kept as a pointer: afterwards it must be the very same record object, not one loaded again
    // with equal contents.
    const RunRecord *shown = m_page->record();
    const QString path = write("damaged.csv", text);
    QVERIFY(!m_page->openRecord(path));
    QCOMPARE(m_page->record(), shown);
    const QString expected = path + QStringLiteral(": ") + message;
    // Only the start is compared, so the message may go on after the expected words.
    QVERIFY2(m_window->lastProblem().startsWith(expected), qPrintable(m_window->lastProblem()));
    QCOMPARE(m_window->statusBar()->currentMessage(), m_window->lastProblem());
    // openRecord() has already returned while the box is still visible, so the box must not block
    // its caller. It is looked for among the window's children.
    auto *box = m_window->findChild<QMessageBox *>();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->text(), m_window->lastProblem());
}

void TestScopeReplay::drawsTheRecordsWorld_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::addColumn<QByteArray>("file"); // a world file written beside the record
    for (const std::string &name : RobotSim::builtInWorlds())
        QTest::newRow(name.c_str()) << QByteArray::fromStdString(name) << QByteArray();
    QTest::newRow("world file beside the record")
        << QByteArray("my-track")
        << QByteArray("{\"floor\": {\"width\": 420, \"depth\": 160},"
                      " \"walls\": [{\"from\": [380, 20], \"to\": [380, 140]}],"
                      " \"boxes\": [{\"centre\": [40, 130], \"width\": 30, \"depth\": 20}],"
                      " \"lines\": [{\"shape\": \"segment\", \"from\": [250, 30],"
                      " \"to\": [350, 30], \"width\": 3}],"
                      " \"start\": {\"at\": [150, 40], \"bearing\": 90}}");
}

// Every line, wall and box of the world is drawn where the world file puts it, on a
// floor of the world's size.
void TestScopeReplay::drawsTheRecordsWorld()
{
    QFETCH(QByteArray, world);
    QFETCH(QByteArray, file);
    if (!file.isEmpty())
        QVERIFY(!write(QString::fromUtf8(world) + ".json", file).isEmpty());
    ScopeFixture::CircleRun run = m_run;
    run.world = world;
    QVERIFY(m_page->openRecord(write("run.csv", ScopeFixture::circleRecord(run))));
    m_page->setTime(0);
    const RobotSim::WorldLoad load = RobotSim::loadWorld(
        file.isEmpty() ? world.toStdString() : m_dir.filePath(world + ".json").toStdString());
    QVERIFY2(load, load.error().c_str());
    const RobotSim::WorldMap &map = *load;
    QVERIFY(m_page->map()->worldProblem().isEmpty());
    MapView *view = m_page->map();
    const QImage image = view->grab().toImage();
    auto pixel = [&](RobotSim::Point p) {
        return image.pixelColor(view->toWidget(QPointF(p.x, p.y)).toPoint());
    };
    int checked = 0;
    for (const RobotSim::LineShape &line : map.lines) {
        const std::vector<RobotSim::Point> points = line.trace(5);
        // Not the very ends of a line, drawn with flat ends.
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            const RobotSim::Point &p = points[i];
            if (!clearOfTheRobot(p))
                continue;
            QVERIFY2(dark(pixel(p)), qPrintable(QStringLiteral("line at %1,%2: %3")
                                                    .arg(p.x).arg(p.y).arg(pixel(p).name())));
            ++checked;
        }
    }
    for (const RobotSim::Segment &wall : map.walls) {
        const RobotSim::Point middle{(wall.from.x + wall.to.x) / 2, (wall.from.y + wall.to.y) / 2};
        QVERIFY2(dark(pixel(middle)), qPrintable(pixel(middle).name()));
        ++checked;
    }
    for (const RobotSim::Box &box : map.boxes) {
        QVERIFY2(near(pixel(box.centre), QColor("#8a7a66"), 20), qPrintable(pixel(box.centre).name()));
        ++checked;
    }
    QVERIFY(checked > 0);
    // The floor reaches the world's far corner, and not beyond.
    QVERIFY(near(pixel({map.width - 3, map.depth - 3}), QColor("#f4f1ea"), 8));
    QVERIFY(view->rect().contains(view->toWidget(QPointF(map.width, map.depth)).toPoint()));
    QVERIFY(view->rect().contains(view->toWidget(QPointF(0, 0)).toPoint()));
}

void TestScopeReplay::worldNotFoundShowsThePathAlone()
{
    ScopeFixture::CircleRun run = m_run;
    run.world = "nowhere";
    QVERIFY(m_page->openRecord(write("lost.csv", ScopeFixture::circleRecord(run))));
    MapView *map = m_page->map();
    QVERIFY(!map->world());
    QVERIFY2(map->worldProblem().contains(QStringLiteral("world \"nowhere\" not found")),
             qPrintable(map->worldProblem()));
    QVERIFY2(m_window->statusBar()->currentMessage().contains(map->worldProblem()),
             qPrintable(m_window->statusBar()->currentMessage()));
    // The robot and its path, on no floor: the circle's middle is the window's colour.
    m_page->slider()->setValue(5000);
    const QImage image = map->grab().toImage();
    QVERIFY(near(image.pixelColor(map->toWidget(insideBody(m_run, 5)).toPoint()),
                 MapView::robotColour()));
    QVERIFY(near(image.pixelColor(map->toWidget(QPointF(150, 100)).toPoint()),
                 map->palette().window().color(), 4));
}

void TestScopeReplay::plotsLoggedValues()
{
    ScopeFixture::CircleRun run = m_run;
    run.logStep = 0.5;
    ScopeFixture::CircleRun other = run;
    other.startAngle = 90;
    QVERIFY(m_page->openRecord(write("logged.csv", ScopeFixture::circleRecord(run))));
    QVERIFY(m_page->openGhost(write("other-seed.csv", ScopeFixture::circleRecord(other))));
    PlotPanel *plots = m_page->plots();
    QXYSeries *error = plots->logSeries(QStringLiteral("error"));
    QVERIFY(error);
    QVERIFY(error->chart()->isVisible());
    // One point a log row, 0.5 s apart over 12 s; a word logged is not plotted.
    QTRY_COMPARE(error->count(), 25);
    for (int i = 0; i < error->count(); ++i)
        QCOMPARE(float(error->at(i).y()), float(ScopeFixture::circleError(i * 0.5)));
    QVERIFY(!plots->logSeries(QStringLiteral("state")));
    // The value row has the latest logged value at the cursor, and the ghost's, named.
    m_page->setTime(7.7);
    const QString values = plots->valuesText();
    QVERIFY2(values.contains(QStringLiteral("error %1").arg(ScopeFixture::circleError(7.5))),
             qPrintable(values));
    const int ghostAt = values.indexOf(QStringLiteral("ghost other-seed.csv:"));
    QVERIFY2(ghostAt > 0, qPrintable(values));
    QVERIFY(values.mid(ghostAt).contains(
        QStringLiteral("sonar_cm %1").arg(ScopeFixture::circleSonar(7.7))));
    QVERIFY(values.mid(ghostAt).contains(QStringLiteral("error ")));
    // The ghost's file is named beside its button.
    QCOMPARE(m_page->ghostName(), QStringLiteral("other-seed.csv"));
    bool named = false;
    for (const QLabel *label : m_page->findChildren<QLabel *>())
        named = named || (label->isVisible() && label->text().contains("other-seed.csv"));
    QVERIFY(named);
    // A record without logs has no such chart.
    QVERIFY(m_page->openRecord(write("plain.csv", ScopeFixture::circleRecord(m_run))));
    QVERIFY(!plots->logSeries(QStringLiteral("error")));
}

void TestScopeReplay::wheelScrollsAndCtrlWheelZoomsWithinTheRecord()
{
    m_window->resize(1000, 600);
    QVERIFY(m_page->openRecord(write("circle.csv", ScopeFixture::circleRecord(m_run))));
    PlotPanel *plots = m_page->plots();
    QScrollBar *bar = plots->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    ChartView *first = plots->findChildren<ChartView *>().at(0);
    const QPointF middle = first->chart()->plotArea().center();
    auto turn = [&](int degrees, Qt::KeyboardModifiers modifiers) {
        QWheelEvent wheel(middle, first->mapToGlobal(middle.toPoint()), QPoint(),
                          QPoint(0, degrees), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(first->viewport(), &wheel);
    };
    // The wheel alone scrolls the page of charts and leaves the time shown.
    turn(-120, Qt::NoModifier);
    QVERIFY(bar->value() > 0);
    QCOMPARE(plots->timeFrom(), 0.0);
    QCOMPARE(plots->timeTo(), m_run.seconds);
    // Ctrl and the wheel zoom; zoomed out as far as it goes, the record's time is shown.
    const int scrolled = bar->value();
    turn(240, Qt::ControlModifier);
    QVERIFY(plots->timeTo() - plots->timeFrom() < m_run.seconds * 0.7);
    QCOMPARE(bar->value(), scrolled);
    for (int i = 0; i < 10; ++i)
        turn(-120, Qt::ControlModifier);
    QCOMPARE(plots->timeFrom(), 0.0);
    QCOMPARE(plots->timeTo(), m_run.seconds);
    // So does the chart's own zoom out (the right button).
    turn(240, Qt::ControlModifier);
    first->chart()->zoomOut();
    first->chart()->zoomOut();
    QVERIFY(plots->timeFrom() >= 0.0);
    QVERIFY(plots->timeTo() <= m_run.seconds);
}

void TestScopeReplay::followsARecordAsItGrows()
{
    const QByteArray whole = ScopeFixture::circleRecord(m_run);
    const QString path = m_dir.filePath("growing.csv");
    QFile::remove(path);
    QSignalSpy ended(m_page, &ReplayPage::followEnded);
    // Not there yet: the page waits for it.
    m_page->follow(path);
    QVERIFY(m_page->isFollowing());
    // Written as far as the middle of sample row 600: the row cut short is left out.
    const int cut = whole.indexOf("\n6.000000,sample,") + 20;
    QVERIFY(ScopeFixture::writeFile(path, whole.left(cut)));
    QTRY_COMPARE_WITH_TIMEOUT(m_page->record() ? m_page->record()->readings.size() : 0,
                              size_t(600), 20000);
    QCOMPARE(m_page->time(), 5.99);
    QCOMPARE(m_page->slider()->maximum(), 5990);
    QVERIFY(m_page->map()->world());
    QVERIFY(m_page->isFollowing());
    QCOMPARE(ended.count(), 0);
    // The rest, with the end row: the film is at its new end.
    QVERIFY(ScopeFixture::writeFile(path, whole));
    QVERIFY(ended.wait(20000));
    QCOMPARE(m_page->record()->readings.size(), size_t(1201));
    QCOMPARE(m_page->time(), m_run.seconds);
    QVERIFY2(ended.at(0).at(0).toString().contains(QStringLiteral("ended: exit 0")),
             qPrintable(ended.at(0).at(0).toString()));
    // The next run written into the same file is followed as well.
    QVERIFY(m_page->isFollowing());
    ScopeFixture::CircleRun next = m_run;
    next.seconds = 4;
    QVERIFY(ScopeFixture::writeFile(path, ScopeFixture::circleRecord(next)));
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.count(), 2);
    QCOMPARE(m_page->record()->readings.size(), size_t(401));
}

void TestScopeReplay::recordWithoutEndRowIsNoted()
{
    QByteArray text = ScopeFixture::circleRecord(m_run);
    text.truncate(text.lastIndexOf('\n', text.size() - 2) + 1);
    const QString path = write("crashed.csv", text);
    QVERIFY(m_page->openRecord(path));
    QVERIFY(m_page->record());
    QCOMPARE(m_window->statusBar()->currentMessage(),
             path + QStringLiteral(": the record ends without its end row: the run may have "
                                   "gone on after it"));
    QVERIFY(!m_window->findChild<QMessageBox *>());
}

QTEST_MAIN(TestScopeReplay)
#include "tst_scope_replay.moc"
