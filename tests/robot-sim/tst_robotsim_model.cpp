// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated robot's model under a profile: each fault, switched on alone in a profile
// file, against the ideal robot in the same place; the noise follows the seed and the
// moment, however the time up to it was stepped.
#include "rovanta/sim/profile.h"
#include "rovanta/sim/world.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <set>

using namespace RobotSim;

namespace {

// A floor far larger than the sonar's range, with nothing on it; the robot in the middle
// facing north, or `wallAhead` cm from a wall ahead.
WorldMap openFloor(double wallAhead = 0)
{
    WorldMap map = WorldMap::circle();
    map.width = map.depth = 5000;
    map.lines.clear();
    map.start = {2500, 2500, 0, 0, 0, 0};
    if (wallAhead > 0)
        map.start.y = map.depth - World::BodyRadius - wallAhead;
    return map;
}

// Measures something of a world; the test compares the ideal robot's with the faulty one's.
using Measure = std::function<double(World &)>;
using Expect = std::function<bool(double ideal, double faulty)>;

double travelled(World &world, int left, int right, double seconds)
{
    world.setDuties(left, right);
    world.step(seconds);
    return world.tally().distance;
}

} // namespace

Q_DECLARE_METATYPE(Measure)
Q_DECLARE_METATYPE(Expect)

class TestRobotSimModel : public QObject
{
    Q_OBJECT

private slots:
    void faultChangesTheRobot_data();
    void faultChangesTheRobot();
    void lagMakesTheSpeedRise();
    void noiseFollowsTheSeed_data();
    void noiseFollowsTheSeed();
    void compassDriftGrowsWithTime();

private:
    RobotProfile profileFile(const QByteArray &json);
    QTemporaryDir m_dir;
    int m_files = 0;
};

// The profile as a file, read as robot-sim reads --profile.
RobotProfile TestRobotSimModel::profileFile(const QByteArray &json)
{
    const QString path = m_dir.filePath(QString("profile%1.json").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    const ProfileLoad load = loadProfile(path.toStdString());
    if (!load.profile)
        qFatal("%s", load.error.c_str());
    return *load.profile;
}

void TestRobotSimModel::faultChangesTheRobot_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("wallAhead");
    QTest::addColumn<Measure>("measure");
    QTest::addColumn<Expect>("expect");

    const Measure bearingAfterFullSpeed = [](World &world) {
        travelled(world, 100, 100, 1);
        // From -180 to 180, so that a turn either way shows.
        return std::remainder(world.pose().bearing, 360.0);
    };
    const Expect turnedLeft = [](double ideal, double faulty) {
        return ideal == 0 && faulty < -5;
    };
    const Expect nearer = [](double ideal, double faulty) { return faulty < ideal; };

    QTest::newRow("dead band keeps the wheels still at a low duty")
        << QByteArray(R"({"motor_dead_band_percent": 20})") << 0.0
        << Measure([](World &world) { return travelled(world, 15, 15, 1); })
        << Expect([](double ideal, double faulty) { return ideal > 4 && faulty == 0; });
    QTest::newRow("dead band: above it the wheels turn")
        << QByteArray(R"({"motor_dead_band_percent": 20})") << 0.0
        << Measure([](World &world) { return travelled(world, 60, 60, 1); })
        << Expect([](double ideal, double faulty) { return faulty > 0 && faulty < ideal; });
    QTest::newRow("a weaker left wheel curves the path")
        << QByteArray(R"({"left_top_speed_cm_s": 22})") << 0.0 << bearingAfterFullSpeed
        << turnedLeft;
    QTest::newRow("a low battery slows the wheels")
        << QByteArray(R"({"battery_start_v": 6.6, "speed_battery_share": 1})") << 0.0
        << Measure([](World &world) { return travelled(world, 100, 100, 1); }) << nearer;
    QTest::newRow("the brake lets the wheels roll on")
        << QByteArray(R"({"brake_distance_cm": 4})") << 0.0
        << Measure([](World &world) {
               travelled(world, 100, 100, 1);
               const double before = world.tally().distance;
               world.brake();
               world.step(1);
               return world.tally().distance - before;
           })
        << Expect([](double ideal, double faulty) {
               return ideal == 0 && faulty > 1 && faulty <= 4.01;
           });
    QTest::newRow("friction holds the body against a wall")
        << QByteArray(R"({"wall_friction": 1})") << 1.0
        << Measure([](World &world) {
               // Turned 30 degrees off the wall's normal, the body slides along it.
               Pose pose = world.pose();
               pose.bearing = 30;
               world.setPose(pose);
               return travelled(world, 100, 100, 2);
           })
        << nearer;
    QTest::newRow("the sonar's beam sees a slanted wall nearer")
        << QByteArray(R"({"sonar_beam_width_deg": 30})") << 50.0
        << Measure([](World &world) {
               Pose pose = world.pose();
               pose.bearing = 40;
               world.setPose(pose);
               return double(world.sonarDistance());
           })
        << nearer;
    QTest::newRow("a missed echo reads the range's end")
        << QByteArray(R"({"sonar_miss_chance": 1, "sonar_range_cm": 300})") << 50.0
        << Measure([](World &world) { return double(world.sonarDistance()); })
        << Expect([](double ideal, double faulty) { return ideal == 50 && faulty == 300; });
    QTest::newRow("the compass's offset")
        << QByteArray(R"({"compass_offset_deg": -20})") << 0.0
        << Measure([](World &world) { return double(world.compass().bearing); })
        << Expect([](double ideal, double faulty) { return ideal == 0 && faulty == 340; });
    QTest::newRow("a longer obstacle reach sees the wall")
        << QByteArray(R"({"obstacle_reach_cm": 40})") << 25.0
        << Measure([](World &world) { return double(world.obstacleBits(true)); })
        << Expect([](double ideal, double faulty) { return ideal == 0 && faulty == 3; });
    QTest::newRow("the line sensors' offsets and gains move the floor's readings")
        << QByteArray(R"({"line_offset_spread_counts": 50, "line_gain_spread_percent": 20})")
        << 0.0
        << Measure([](World &world) {
               const auto readings = world.lineSensors();
               return double(std::set<int>(readings.begin(), readings.end()).size());
           })
        << Expect([](double ideal, double faulty) { return ideal == 1 && faulty > 4; });
    QTest::newRow("the floor's brightness varies from place to place")
        << QByteArray(R"({"floor_brightness_spread_counts": 40})") << 0.0
        << Measure([](World &world) {
               std::set<int> seen;
               for (int i = 0; i < 10; ++i) {
                   seen.insert(world.lineSensors()[0]);
                   travelled(world, 100, 100, 0.5);
               }
               return double(seen.size());
           })
        << Expect([](double ideal, double faulty) { return ideal == 1 && faulty > 3; });
}

void TestRobotSimModel::faultChangesTheRobot()
{
    QFETCH(QByteArray, json);
    QFETCH(double, wallAhead);
    QFETCH(Measure, measure);
    QFETCH(Expect, expect);

    World ideal(3, openFloor(wallAhead));
    World faulty(3, openFloor(wallAhead), profileFile(json));
    const double idealValue = measure(ideal);
    const double faultyValue = measure(faulty);
    QVERIFY2(expect(idealValue, faultyValue),
             qPrintable(QString("ideal %1, with the fault %2").arg(idealValue).arg(faultyValue)));
}

void TestRobotSimModel::lagMakesTheSpeedRise()
{
    World world(1, openFloor(), profileFile(R"({"motor_time_constant_s": 0.5})"));
    world.setDuties(100, 100);
    double last = 0;
    for (int i = 0; i < 10; ++i) {
        world.step(0.1);
        QVERIFY2(world.speed() > last && world.speed() < 30,
                 qPrintable(QString::number(world.speed())));
        last = world.speed();
    }
    world.step(5);
    QVERIFY(std::abs(world.speed() - 30) < 0.01);
}

void TestRobotSimModel::noiseFollowsTheSeed_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("sensor"); // 0: sonar, 1: compass, 2: line sensor 3

    QTest::newRow("sonar")
        << QByteArray(R"({"sonar_noise_sd_cm": 2, "sonar_noise_sd_per_m_cm": 1})") << 0;
    QTest::newRow("compass") << QByteArray(R"({"compass_noise_sd_deg": 3})") << 1;
    QTest::newRow("line sensors") << QByteArray(R"({"line_noise_sd_counts": 10})") << 2;
}

void TestRobotSimModel::noiseFollowsTheSeed()
{
    QFETCH(QByteArray, json);
    QFETCH(int, sensor);
    const RobotProfile profile = profileFile(json);
    // Standing 100 cm from a wall, read every 50 ms for 2 s; the 50 ms stepped in `cuts`
    // steps, as a record's samples or other events between two readings cut them.
    const auto readings = [&](std::uint64_t seed, int cuts = 1) {
        World world(seed, openFloor(100), profile);
        std::vector<int> values;
        for (int i = 0; i < 40; ++i) {
            for (int cut = 0; cut < cuts; ++cut)
                world.step(0.05 / cuts);
            values.push_back(sensor == 0 ? world.sonarDistance()
                             : sensor == 1 ? world.compass().bearing
                                           : world.lineSensors()[3]);
        }
        return values;
    };
    const std::vector<int> first = readings(5);
    QVERIFY(std::set<int>(first.begin(), first.end()).size() > 2);
    QCOMPARE(readings(5), first);
    QCOMPARE(readings(5, 7), first);
    QVERIFY(readings(6) != first);
}

void TestRobotSimModel::compassDriftGrowsWithTime()
{
    World world(1, openFloor(), profileFile(R"({"compass_drift_deg_per_min": 10})"));
    QCOMPARE(world.compass().bearing, 0);
    world.step(60);
    QCOMPARE(world.compass().bearing, 10);
    world.step(120);
    QCOMPARE(world.compass().bearing, 30);
}

QTEST_GUILESS_MAIN(TestRobotSimModel)
#include "tst_robotsim_model.moc"
