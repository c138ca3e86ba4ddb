// SPDX-License-Identifier: GPL-3.0-or-later
// Replay mode on the offscreen platform: the robot drawn where the record puts it at
// the slider's time (and no longer where it was), the ghost run beside it, the plots'
// cursor in step with the slider, long series reduced to the plot's width, playing to
// the end, a real robot's record, exports, damaged records that give their message in
// the window and leave the open record alone, and a record without its end row, noted.
#include "livepage.h"
#include "mapview.h"
#include "plotpanel.h"
#include "recordfixture.h"
#include "replaypage.h"
#include "scopewindow.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace Scope;

namespace {

bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A point inside the robot's body, behind the heading mark.
QPointF insideBody(const ScopeFixture::CircleRun &run, double seconds)
{
    const double bearing = ScopeFixture::circleBearing(run, seconds) * M_PI / 180;
    return ScopeFixture::circlePosition(run, seconds)
           - 4 * QPointF(std::sin(bearing), std::cos(bearing));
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
    void longSeriesReducedToTheWidth();
    void playsToTheEnd();
    void zoomsWithWheelAndRubberBand();
    void realRobotRecordPlotsItsReplies();
    void exportsShownRangeAndPicture();
    void damagedRecordGivesMessage_data();
    void damagedRecordGivesMessage();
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
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_page = m_window->replay();
}

void TestScopeReplay::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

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
    m_page->slider()->setValue(2000);
    QImage image = map->grab().toImage();
    QVERIFY(near(image.pixelColor(map->toWidget(insideBody(m_run, 2)).toPoint()), robot));

    m_page->slider()->setValue(7500);
    QCOMPARE(m_page->time(), 7.5);
    image = map->grab().toImage();
    QVERIFY(near(image.pixelColor(map->toWidget(insideBody(m_run, 7.5)).toPoint()), robot));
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
}

void TestScopeReplay::longSeriesReducedToTheWidth()
{
    ScopeFixture::CircleRun longRun;
    longRun.seconds = 300;
    QVERIFY(m_page->openRecord(write("long.csv", ScopeFixture::circleRecord(longRun))));
    QCOMPARE(m_page->record()->readings.size(), size_t(30001));
    const int width = m_page->plots()->width();
    const int points = m_page->plots()->series(SonarChannel)->count();
    QVERIFY2(points > 100 && points <= 2 * width + 4, qPrintable(QString::number(points)));
    // Zoomed to one second, every sample is there.
    m_page->plots()->setTimeRange(100, 101);
    m_page->plots()->refresh();
    const QVector<QPointF> shown =
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        m_page->plots()->series(SonarChannel)->pointsVector();
#else
        m_page->plots()->series(SonarChannel)->points();
#endif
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

    // The wheel zooms in around the time under the mouse, on every chart at once.
    QSignalSpy zoomed(plots, &PlotPanel::userZoomed);
    const QPointF middle(area.left() + area.width() / 4, area.center().y());
    const double under = timeAt(middle.x());
    QWheelEvent wheel(middle, sonar->mapToGlobal(middle.toPoint()), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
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
    QCOMPARE(sonar->count(), 30);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(sonar->at(i).y(), double(ScopeFixture::circleSonar(i * 0.05)));
    QCOMPARE(m_page->plots()->series(FirstLineChannel + 7)->at(29).y(), 29.0);
    // No robot is drawn where no pose is known.
    m_page->slider()->setValue(1000);
    const QImage map = m_page->map()->grab().toImage();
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
    RunRecord part;
    QString error;
    QVERIFY2(readRunRecord(csv, part, error), qPrintable(error));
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
    badNumber.replace("\n0.010000,sample,", "\n0.010000,sample,x,");
    QTest::newRow("empty file") << QByteArray() << "line 1: the file is empty";
    QTest::newRow("bad version") << QByteArray(good).replace("\"version\":1", "\"version\":\"1b\"")
                                 << "line 1: unknown record version 1b";
    QTest::newRow("bad number") << badNumber << "line 5: bad number \"x\" in column x_cm";
}

void TestScopeReplay::damagedRecordGivesMessage()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QVERIFY(m_page->openRecord(write("circle.csv", ScopeFixture::circleRecord(m_run))));
    const RunRecord *shown = m_page->record();
    const QString path = write("damaged.csv", text);
    QVERIFY(!m_page->openRecord(path));
    QCOMPARE(m_page->record(), shown);
    const QString expected = path + QStringLiteral(": ") + message;
    QVERIFY2(m_window->lastProblem().startsWith(expected), qPrintable(m_window->lastProblem()));
    QCOMPARE(m_window->statusBar()->currentMessage(), m_window->lastProblem());
    auto *box = m_window->findChild<QMessageBox *>();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->text(), m_window->lastProblem());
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
