// SPDX-License-Identifier: GPL-3.0-or-later
// scope_screenshots OUTPUT_DIR: the README's pictures of rovanta-scope, taken from its
// real window: live mode reading robot-sim for a few seconds while the simulated robot
// drives a curve (scope-live.png), and
// replay mode on a run round the circle line with a second run as its ghost and the
// program's logged error (scope-replay.png), and a real lockstep run of the C++ line
// follower on the oval world followed as robot-sim writes its record
// (scope-follow.png), and a program's record on robot-sim's pseudo-terminal, as on a real
// robot, with its replay on the typical robot as the ghost (scope-ghost.png). Fails
// unless all were saved.
#include "livepage.h"
#include "plotpanel.h"
#include "recordfixture.h"
#include "replaypage.h"
#include "robotsimprocess.h"
#include "scopewindow.h"
#include "toolpaths.h"

#include "rovanta/common/textfile.h"
#include "rovanta/sim/replay.h"
#include "rovanta/sim/runrecord.h"

#include <rovanta/robot.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <iostream>

using namespace Scope;

namespace {

// Whether the sonar's chart has its plot area, which the chart's layout gives it.
bool laidOut(const PlotPanel *plots)
{
    return plots->series(SonarChannel)->chart()->plotArea().width() > 100;
}

// Lets the layouts and charts take in what was just set; true when the plots are laid
// out and show points.
bool settled(const PlotPanel *plots)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return laidOut(plots) && plots->series(SonarChannel)->count() > 0;
}

bool saveLive(ScopeWindow &window, const QString &folder)
{
    RobotSimProcess sim(toolPath("ROVANTA_TEST_ROBOT_SIM"));
    const QString port = sim.start({"--seed", "11", "--line-end", "lf"});
    if (port.isEmpty())
        return false;
    {
        // Set driving in a wide curve first, so that the readings change; close() leaves
        // the motors running, where the end of the Robot would brake them.
        rovanta::Robot robot(port.toStdString(), 57600);
        robot.motors(45, 28);
        robot.close();
    }
    LivePage *live = window.live();
    window.showLive();
    live->setPort(port, 57600);
    live->setGroups(groupBit(Group::Lines) | groupBit(Group::Sonar) | groupBit(Group::Compass)
                    | groupBit(Group::Battery));
    live->setRate(50);
    live->start();
    // Eight seconds of readings, as the scope times them.
    const auto readFor = [live](double seconds) {
        const SampleWindow &samples = live->samples();
        return samples.count() > 0 && samples.columns().time.back() >= seconds;
    };
    const bool read = QTest::qWaitFor([&] { return readFor(8) || !live->isReading(); }, 60000);
    if (!read || !live->isReading())
        return false;
    live->stop();
    // Zoomed to what was read, as with the rubber band.
    live->plots()->setTimeRange(0, live->samples().columns().time.back());
    live->plots()->refresh();
    live->plots()->setCursorTime(5);
    return settled(live->plots())
           && window.grab().save(folder + QStringLiteral("/scope-live.png"));
}

bool saveReplay(ScopeWindow &window, const QString &folder)
{
    ScopeFixture::CircleRun run;
    run.seconds = 40;
    run.logStep = 0.1;
    ScopeFixture::CircleRun ghost = run;
    ghost.lapSeconds = 26;
    ghost.startAngle = -30;
    const QString record = folder + QStringLiteral("/circle.csv");
    const QString second = folder + QStringLiteral("/circle-ghost.csv");
    if (!ScopeFixture::writeFile(record, ScopeFixture::circleRecord(run))
        || !ScopeFixture::writeFile(second, ScopeFixture::circleRecord(ghost)))
        return false;
    window.showReplay();
    ReplayPage *replay = window.replay();
    // The plots are reduced to the charts' width in pixels: laid out first.
    if (!QTest::qWaitFor([replay] { return laidOut(replay->plots()); }, 10000))
        return false;
    if (!replay->openRecord(record) || !replay->openGhost(second))
        return false;
    replay->setTime(13.5);
    return settled(replay->plots())
           && window.grab().save(folder + QStringLiteral("/scope-replay.png"));
}

bool saveFollow(const QString &folder)
{
    ScopeWindow window;
    window.resize(1280, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    const QString record = folder + QStringLiteral("/follow.csv");
    QFile::remove(record);
    window.showReplay();
    ReplayPage *replay = window.replay();
    QSignalSpy ended(replay, &ReplayPage::followEnded);
    replay->follow(record);
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(toolPath("ROVANTA_TEST_ROBOT_SIM"),
              {"--lockstep", "--world", "oval", "--for", "20", "--record", record, "--",
               toolPath("ROVANTA_TEST_LINE_FOLLOWER")});
    if (!run.waitForStarted() || !ended.wait(60000))
        return false;
    run.waitForFinished(60000);
    replay->setTime(replay->record()->duration * 0.6);
    return settled(replay->plots())
           && window.grab().save(folder + QStringLiteral("/scope-follow.png"));
}

// A program follows the circle line for a few seconds on robot-sim's pseudo-terminal,
// its record written by the client library; the record is replayed in this process.
bool saveGhost(const QString &folder)
{
    RobotSimProcess sim(toolPath("ROVANTA_TEST_ROBOT_SIM"));
    const QString port = sim.start({"--seed", "4"});
    if (port.isEmpty())
        return false;
    const std::string real = (folder + QStringLiteral("/real.csv")).toStdString();
    const std::string replayed = (folder + QStringLiteral("/replayed.csv")).toStdString();
    {
        rovanta::Robot robot(port.toStdString(), 57600);
        robot.record(real);
        const double start = robot.time();
        while (robot.time() - start < 8) {
            const rovanta::LineValues lines = robot.lines();
            const int steer = (lines[5] + lines[6] + lines[7] - lines[0] - lines[1] - lines[2]) / 60;
            robot.motors(50 + steer, 50 - steer);
            robot.sonar();
            robot.sleep(0.03);
        }
        robot.brake();
    }
    const Outcome<std::string> text = readTextFile(real);
    const Outcome<RobotSim::ReplaySource> source =
        text ? RobotSim::readReplaySource(*text) : Outcome<RobotSim::ReplaySource>::failure("");
    const RobotSim::ProfileLoad typical = RobotSim::loadProfile("typical");
    if (!source || !typical.profile)
        return false;
    RobotSim::ReplaySettings settings;
    settings.simulator.seed = 1;
    settings.simulator.profile = *typical.profile;
    settings.simulator.plainLines = false;
    settings.worldName = settings.simulator.world.name;
    RobotSim::RunRecord record;
    std::string error;
    if (!record.open(replayed, error))
        return false;
    RobotSim::replay(*source, settings, record);
    record.close();

    ScopeWindow window;
    window.resize(1280, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.showReplay();
    ReplayPage *replay = window.replay();
    if (!QTest::qWaitFor([replay] { return laidOut(replay->plots()); }, 10000))
        return false;
    if (!replay->openRecord(QString::fromStdString(real))
        || !replay->openGhost(QString::fromStdString(replayed)))
        return false;
    replay->setTime(6.5);
    return settled(replay->plots())
           && window.grab().save(folder + QStringLiteral("/scope-ghost.png"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: scope_screenshots OUTPUT_DIR\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    ScopeWindow window;
    window.resize(1280, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const bool live = saveLive(window, folder);
    const bool replay = saveReplay(window, folder);
    const bool follow = saveFollow(folder);
    const bool ghost = saveGhost(folder);
    std::cout << "scope-live.png " << (live ? "saved" : "FAILED") << "\nscope-replay.png "
              << (replay ? "saved" : "FAILED") << "\nscope-follow.png "
              << (follow ? "saved" : "FAILED") << "\nscope-ghost.png "
              << (ghost ? "saved" : "FAILED") << std::endl;
    return live && replay && follow && ghost ? 0 : 1;
}
