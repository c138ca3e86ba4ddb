// SPDX-License-Identifier: GPL-3.0-or-later
// Live mode against the real robot-sim on its pseudo-terminal: the plots hold exactly
// the values robot-sim sent, in order; pausing freezes them while reading goes on;
// the export reads back as a run record; a port that cannot be opened, and one that
// vanishes, give the client library's own message in the window; Start after Stop
// goes on after the samples kept.
#include "livepage.h"
#include "plotpanel.h"
#include "robotsimprocess.h"
#include "runrecord.h"
#include "scopewindow.h"
#include "toolpaths.h"

#include <rovanta/robot.h>

#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Scope;

class TestScopeLive : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void plotsWhatRobotSimSent_data();
    void plotsWhatRobotSimSent();
    void portThatFailsGivesLibrarysMessage();
    void vanishedPortEndsReading();
    void startAfterStopKeepsTheSamples();

private:
    ScopeWindow *m_window = nullptr;
    LivePage *m_page = nullptr;
};

void TestScopeLive::init()
{
    m_window = new ScopeWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_page = m_window->live();
}

void TestScopeLive::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void TestScopeLive::plotsWhatRobotSimSent_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("seed");
    QTest::newRow("clean line") << QStringList() << "3";
    // A lost reply leaves its reading out of its sample, with a line in the status bar.
    // At this seed the reply to the library's check on opening is not among them.
    // Which of the others are lost, the test leaves to robot-sim's output.
    QTest::newRow("a fifth of the replies lost") << QStringList{"--drop", "0.2"} << "4";
}

void TestScopeLive::plotsWhatRobotSimSent()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, seed);
    RobotSimProcess sim(toolPath("ROVANTA_TEST_ROBOT_SIM"));
    const QString port = sim.start(QStringList{"--seed", seed, "--line-end", "lf"} + faults);
    QVERIFY2(!port.isEmpty(), sim.output().constData());
    m_page->setPort(port, 57600);
    m_page->setGroups(groupBit(Group::Lines) | groupBit(Group::Sonar) | groupBit(Group::Battery)
                      | groupBit(Group::Compass));
    m_page->setRate(50);
    const auto lost = [&sim] {
        return sim.lostReplies("SN") + sim.lostReplies("AD") + sim.lostReplies("BV")
               + sim.lostReplies("CP");
    };
    QSignalSpy failures(m_page, &LivePage::readingFailed);
    m_page->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->samples().count() >= 10, 20000);

    // Paused, the plots stand still while the samples keep coming and redraws pass.
    auto redraw = m_page->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(redraw && redraw->isActive());
    m_page->setPaused(true);
    const int frozen = m_page->plots()->series(SonarChannel)->count();
    const size_t before = m_page->samples().count();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->samples().count() >= before + 10, 20000);
    QSignalSpy redraws(redraw, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(redraws.count() >= 2, 10000);
    QCOMPARE(m_page->plots()->series(SonarChannel)->count(), frozen);
    m_page->setPaused(false);
    if (!faults.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(lost() > 0, 20000);
    m_page->stop();

    const int count = static_cast<int>(m_page->samples().count());
    const PlotPanel *plots = m_page->plots();
    const QStringList sonar = sim.sentReplies("SN");
    const QStringList lines = sim.sentReplies("AD");
    // The first battery reply answered the library's check on opening.
    const QStringList battery = sim.sentReplies("BV").mid(1);
    const QStringList compass = sim.sentReplies("CP");
    QCOMPARE(plots->series(SonarChannel)->count(), sonar.size());
    QCOMPARE(plots->series(BatteryChannel)->count(), battery.size());
    QCOMPARE(plots->series(FirstLineChannel + 7)->count(), lines.size());
    QCOMPARE(plots->series(CompassChannel + 1)->count(), compass.size());
    for (int i = 0; i < sonar.size(); ++i)
        QCOMPARE(plots->series(SonarChannel)->at(i).y(), sonar[i].toDouble());
    for (int i = 0; i < battery.size(); ++i)
        QCOMPARE(float(plots->series(BatteryChannel)->at(i).y()), battery[i].toFloat());
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList eight = lines[i].split(QLatin1Char(','));
        for (int s = 0; s < 8; ++s)
            QCOMPARE(plots->series(FirstLineChannel + s)->at(i).y(), eight[s].toDouble());
    }
    for (int i = 0; i < compass.size(); ++i)
        QCOMPARE(plots->series(CompassChannel + 1)->at(i).y(),
                 compass[i].section(QLatin1Char(','), 1, 1).toDouble());
    QVERIFY(m_window->findChild<QMessageBox *>() == nullptr);
    // Each sample asked once for each group: what was not sent was lost, and each loss
    // was told.
    QCOMPARE(sonar.size() + sim.lostReplies("SN"), count);
    QCOMPARE(battery.size() + sim.lostReplies("BV"), count);
    QCOMPARE(lines.size() + sim.lostReplies("AD"), count);
    QCOMPARE(compass.size() + sim.lostReplies("CP"), count);
    QCOMPARE(failures.count(), lost());
    if (faults.isEmpty()) {
        QCOMPARE(lost(), 0);
        QVERIFY(m_window->lastProblem().isEmpty());
    } else {
        QVERIFY2(m_window->lastProblem().contains(port), qPrintable(m_window->lastProblem()));
    }
    if (!faults.isEmpty())
        return;

    // The export is a real robot's record of the same readings, one reply row each
    // (battery, compass, sonar, line sensors per sample).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.csv"));
    QVERIFY(m_page->exportCsv(path));
    const Outcome<RunRecord> read = readRunRecord(path);
    QVERIFY2(read, read.error().c_str());
    const RunRecord &record = *read;
    QCOMPARE(record.source, QStringLiteral("robot"));
    QCOMPARE(record.readings.size(), size_t(4 * count));
    QCOMPARE(record.readings.values[SonarChannel][2 + 4 * (count - 1)], sonar.last().toFloat());
}

void TestScopeLive::portThatFailsGivesLibrarysMessage()
{
    const QString port = QStringLiteral("/nonexistent/ttyUSB9");
    std::string expected;
    try {
        rovanta::Robot robot(port.toStdString(), 57600);
    } catch (const rovanta::Error &error) {
        expected = error.what();
    }
    QVERIFY(!expected.empty());
    m_page->setPort(port, 57600);
    m_page->start();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->isReading(), 10000);
    QCOMPARE(m_window->lastProblem(), QString::fromStdString(expected));
    QCOMPARE(m_window->statusBar()->currentMessage(), m_window->lastProblem());
}

void TestScopeLive::vanishedPortEndsReading()
{
    RobotSimProcess sim(toolPath("ROVANTA_TEST_ROBOT_SIM"));
    const QString port = sim.start({"--seed", "4"});
    QVERIFY2(!port.isEmpty(), sim.output().constData());
    m_page->setPort(port, 57600);
    m_page->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->samples().count() > 0, 10000);
    sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->isReading(), 20000);
    QVERIFY2(m_window->lastProblem().contains(port), qPrintable(m_window->lastProblem()));
}

void TestScopeLive::startAfterStopKeepsTheSamples()
{
    RobotSimProcess sim(toolPath("ROVANTA_TEST_ROBOT_SIM"));
    const QString port = sim.start({"--seed", "5"});
    QVERIFY2(!port.isEmpty(), sim.output().constData());
    m_page->setPort(port, 57600);
    m_page->setRate(50);
    m_page->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->samples().count() >= 10, 20000);
    m_page->stop();
    const size_t first = m_page->samples().count();
    const std::vector<double> times(m_page->samples().columns().time.begin()
                                        + long(m_page->samples().begin()),
                                    m_page->samples().columns().time.end());
    m_page->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->samples().count() >= first + 10, 20000);
    m_page->stop();
    // The first reading's samples are all there, in their places, and the second's
    // come after them in one time line.
    const SampleWindow &samples = m_page->samples();
    const std::vector<double> &now = samples.columns().time;
    for (size_t i = 0; i < first; ++i)
        QCOMPARE(now[samples.begin() + i], times[i]);
    for (size_t i = samples.begin() + 1; i < samples.end(); ++i)
        QVERIFY(now[i] > now[i - 1]);
    QCOMPARE(m_page->plots()->series(SonarChannel)->count(), int(samples.count()));
    // Clear throws them away.
    m_page->clear();
    QCOMPARE(m_page->samples().count(), size_t(0));
    QCOMPARE(m_page->plots()->series(SonarChannel)->count(), 0);
}

QTEST_MAIN(TestScopeLive)
#include "tst_scope_live.moc"
