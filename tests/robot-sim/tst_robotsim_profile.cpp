// SPDX-License-Identifier: GPL-3.0-or-later
// Robot profiles: the built-in ones load and match their files in profiles/; "ideal" is
// the robot the world simulates today; bad files are refused with the file, the key and
// the problem; a key left out keeps the ideal value; the canonical form reads back to
// the same profile and its bytes are fixed; docs/simulator.md lists every key.
#include "rovanta/sim/profile.h"
#include "rovanta/sim/world.h"
#include "rovanta/sim/worldmap.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <set>

using namespace RobotSim;

Q_DECLARE_METATYPE(RobotProfile)

namespace {

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

QString sourceFile(const QString &path)
{
    const QString found = QFINDTESTDATA(QStringLiteral("../../") + path);
    if (found.isEmpty())
        qFatal("%s not found beside the test's source", qPrintable(path));
    return found;
}

RobotProfile loaded(const std::string &nameOrPath)
{
    const ProfileLoad load = loadProfile(nameOrPath);
    if (!load.profile)
        qFatal("%s", load.error.c_str());
    return *load.profile;
}

// Values whose text is easily got wrong.
RobotProfile oddProfile()
{
    RobotProfile odd;
    odd.name = "a \"b\" \\ é \x01";
    odd.motorTimeConstantS = 1e-7;
    odd.brakeDistanceCm = 0.1 + 0.2;
    odd.lineGainSpreadPercent = 100.0 / 3;
    odd.compassOffsetDeg = -179.99999999999997;
    odd.compassDriftDegPerMin = -0.0;
    return odd;
}

} // namespace

class TestRobotSimProfile : public QObject
{
    Q_OBJECT

private slots:
    void builtInProfilesLoad();
    void idealIsTodaysRobot();
    void badFilesAreRefused_data();
    void badFilesAreRefused();
    void unreadableNamesAreRefused();
    void leftOutKeysKeepTheIdealValue();
    void canonicalFormReadsBack_data();
    void canonicalFormReadsBack();
    void canonicalFormIsFixed();
    void docsListEveryKey();
};

void TestRobotSimProfile::builtInProfilesLoad()
{
    QCOMPARE(builtInProfiles(), (std::vector<std::string>{"ideal", "typical", "worn"}));
    for (const std::string &name : builtInProfiles()) {
        const RobotProfile profile = loaded(name);
        QCOMPARE(text(profile.name), text(name));
        // Compiled in from the file in profiles/, which a teacher copies.
        const std::string file = sourceFile(QStringLiteral("profiles/%1.json").arg(text(name)))
                                     .toStdString();
        QCOMPARE(text(profileToJson(loaded(file))), text(profileToJson(profile)));
    }
    // The worn robot is the typical one with a weak left motor, a low battery and a
    // noisy sonar.
    const RobotProfile typical = loaded("typical");
    const RobotProfile worn = loaded("worn");
    QVERIFY(worn.leftTopSpeedCmS < typical.leftTopSpeedCmS);
    QCOMPARE(worn.rightTopSpeedCmS, typical.rightTopSpeedCmS);
    QVERIFY(worn.batteryStartV < typical.batteryStartV);
    QVERIFY(worn.sonarNoiseSdCm > typical.sonarNoiseSdCm);
    QVERIFY(worn.sonarMissChance > typical.sonarMissChance);
}

void TestRobotSimProfile::idealIsTodaysRobot()
{
    const RobotProfile ideal = loaded("ideal");
    QVERIFY(ideal == RobotProfile());

    // A floor far larger than the sonar's range, with nothing on it.
    WorldMap map = WorldMap::circle();
    map.width = map.depth = 5000;
    map.lines.clear();
    map.start = {2500, 2500, 0, 0, 0, 0};
    World world(1, map);
    QCOMPARE(world.batteryVolts(), ideal.batteryStartV);
    QCOMPARE(world.sonarDistance(), int(ideal.sonarRangeCm));
    QCOMPARE(World::ObstacleReach, ideal.obstacleReachCm);
    world.setDuties(100, 0);
    world.step(0.01);
    QCOMPARE(world.speed(), ideal.leftTopSpeedCmS / 2);
    world.setDuties(0, 100);
    world.step(0.01);
    QCOMPARE(world.speed(), ideal.rightTopSpeedCmS / 2);
    World underLoad(1, map);
    underLoad.setDuties(100, 100);
    QCOMPARE(underLoad.batteryVolts(), ideal.batteryStartV - ideal.batterySagV);
    // The top speeds hold at the full battery under full load.
    QCOMPARE(ideal.topSpeedAtBatteryV, underLoad.batteryVolts());

    // Every fault is off: the rest of the values are 0.
    const nlohmann::json values = nlohmann::json::parse(profileToJson(ideal));
    const std::set<std::string> notFaults{"name", "left_top_speed_cm_s", "right_top_speed_cm_s",
                                          "top_speed_at_battery_v", "battery_start_v",
                                          "battery_sag_v", "sonar_range_cm", "obstacle_reach_cm"};
    for (const auto &[key, value] : values.items()) {
        if (!notFaults.count(key))
            QVERIFY2(value == 0, key.c_str());
    }
}

void TestRobotSimProfile::badFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("problem");

    QTest::newRow("not JSON") << QByteArray("{\n    \"motor_time_constant_s\": x\n}")
                              << "not valid JSON at line 2, column 30";
    QTest::newRow("cut short") << QByteArray("{\"sonar_range_cm\": 400")
                               << "not valid JSON at line 1, column 23";
    QTest::newRow("empty") << QByteArray() << "not valid JSON at line 1, column 1";
    QTest::newRow("number too large") << QByteArray("{\"sonar_range_cm\": 1e400}")
                                      << "not valid JSON: number overflow parsing '1e400'";
    QTest::newRow("a list") << QByteArray("[1, 2]") << "must hold one JSON object { ... }";
    QTest::newRow("misspelt key")
        << QByteArray("{\"left_top_speed_cms\": 30}")
        << "left_top_speed_cms: unknown key (did you mean left_top_speed_cm_s?)";
    QTest::newRow("misspelt name") << QByteArray("{\"nmae\": \"lab\"}")
                                   << "nmae: unknown key (did you mean name?)";
    QTest::newRow("unknown key") << QByteArray("{\"wheel_colour\": 3}")
                                 << "wheel_colour: unknown key (docs/simulator.md lists the keys)";
    QTest::newRow("negative time constant")
        << QByteArray("{\"motor_time_constant_s\": -0.5}")
        << "motor_time_constant_s: -0.5 is out of range: must be from 0 to 2";
    QTest::newRow("dead band of 100")
        << QByteArray("{\"motor_dead_band_percent\": 100}")
        << "motor_dead_band_percent: 100 is out of range: must be from 0 to less than 100";
    QTest::newRow("noise below 0")
        << QByteArray("{\"line_noise_sd_counts\": -1}")
        << "line_noise_sd_counts: -1 is out of range: must be from 0 to 200";
    QTest::newRow("chance above 1")
        << QByteArray("{\"sonar_miss_chance\": 1.5}")
        << "sonar_miss_chance: 1.5 is out of range: must be from 0 to 1";
    QTest::newRow("battery above a full charge")
        << QByteArray("{\"battery_start_v\": 9}")
        << "battery_start_v: 9 is out of range: must be from 6 to 8.4";
    QTest::newRow("number as text") << QByteArray("{\"compass_offset_deg\": \"3\"}")
                                    << "compass_offset_deg: must be a number";
    QTest::newRow("true") << QByteArray("{\"wall_friction\": true}")
                          << "wall_friction: must be a number";
    QTest::newRow("empty name") << QByteArray("{\"name\": \" \"}") << "name: must be a text";
    QTest::newRow("number as name") << QByteArray("{\"name\": 3}") << "name: must be a text";
}

void TestRobotSimProfile::badFilesAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, problem);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("robot.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();

    const ProfileLoad load = loadProfile(path.toStdString());
    QVERIFY(!load.profile);
    QCOMPARE(text(load.error), path + QStringLiteral(": ") + problem);
}

void TestRobotSimProfile::unreadableNamesAreRefused()
{
    QCOMPARE(text(loadProfile("shiny").error),
             QStringLiteral("shiny: no such built-in profile (the built-in profiles are ideal, "
                            "typical, worn; a file's name ends in .json)"));
    QTemporaryDir folder;
    const std::string missing = folder.filePath(QStringLiteral("missing.json")).toStdString();
    QCOMPARE(text(loadProfile(missing).error),
             text(missing) + QStringLiteral(": cannot read: No such file or directory"));
    const std::string directory = folder.path().toStdString() + "/";
    QCOMPARE(text(loadProfile(directory).error),
             text(directory) + QStringLiteral(": cannot read: Is a directory"));
}

void TestRobotSimProfile::leftOutKeysKeepTheIdealValue()
{
    const ProfileLoad load =
        parseProfile(R"({"sonar_noise_sd_cm": 2, "description": "A noisy sonar."})",
                     "lab/noisy-sonar.json");
    QVERIFY2(load.profile, load.error.c_str());
    RobotProfile expected;
    expected.name = "noisy-sonar"; // the file's name without its folder and .json
    expected.sonarNoiseSdCm = 2;
    QVERIFY(*load.profile == expected);
    QVERIFY(*parseProfile(R"({"name": "lab robot 3"})", "x.json").profile
            != *parseProfile("{}", "x.json").profile);
}

void TestRobotSimProfile::canonicalFormReadsBack_data()
{
    QTest::addColumn<RobotProfile>("profile");
    for (const std::string &name : builtInProfiles())
        QTest::newRow(name.c_str()) << loaded(name);
    QTest::newRow("odd") << oddProfile();
}

void TestRobotSimProfile::canonicalFormReadsBack()
{
    QFETCH(RobotProfile, profile);
    const std::string json = profileToJson(profile);
    const ProfileLoad load = parseProfile(json, "record.json");
    QVERIFY2(load.profile, load.error.c_str());
    QVERIFY(*load.profile == profile);
    QCOMPARE(text(profileToJson(*load.profile)), text(json));
}

void TestRobotSimProfile::canonicalFormIsFixed()
{
    QCOMPARE(text(profileToJson(loaded("ideal"))),
             QStringLiteral(
                 "{\"battery_sag_v\":0.6,\"battery_start_v\":8.2,\"brake_distance_cm\":0,"
                 "\"compass_drift_deg_per_min\":0,\"compass_noise_sd_deg\":0,"
                 "\"compass_offset_deg\":0,\"floor_brightness_spread_counts\":0,"
                 "\"left_top_speed_cm_s\":30,\"line_gain_spread_percent\":0,"
                 "\"line_noise_sd_counts\":0,\"line_offset_spread_counts\":0,"
                 "\"motor_dead_band_percent\":0,\"motor_time_constant_s\":0,\"name\":\"ideal\","
                 "\"obstacle_reach_cm\":20,\"obstacle_reach_spread_cm\":0,"
                 "\"right_top_speed_cm_s\":30,\"sonar_beam_width_deg\":0,"
                 "\"sonar_miss_chance\":0,\"sonar_noise_sd_cm\":0,"
                 "\"sonar_noise_sd_per_m_cm\":0,\"sonar_range_cm\":400,"
                 "\"speed_battery_share\":0,\"top_speed_at_battery_v\":7.6,"
                 "\"wall_friction\":0}"));
    // Numbers in their shortest form that reads back the same; -0 as 0; the name
    // escaped as JSON, other text as it is.
    const QString json = text(profileToJson(oddProfile()));
    QVERIFY2(json.contains(QStringLiteral("\"motor_time_constant_s\":1e-07,")), qPrintable(json));
    QVERIFY2(json.contains(QStringLiteral("\"brake_distance_cm\":0.30000000000000004,")),
             qPrintable(json));
    QVERIFY2(json.contains(QStringLiteral("\"line_gain_spread_percent\":33.333333333333336,")),
             qPrintable(json));
    QVERIFY2(json.contains(QStringLiteral("\"compass_drift_deg_per_min\":0,")), qPrintable(json));
    QVERIFY2(json.contains(QStringLiteral("\"compass_offset_deg\":-179.99999999999997,")),
             qPrintable(json));
    QVERIFY2(json.contains(QStringLiteral("\"name\":\"a \\\"b\\\" \\\\ é \\u0001\",")),
             qPrintable(json));
}

void TestRobotSimProfile::docsListEveryKey()
{
    QFile file(sourceFile(QStringLiteral("docs/simulator.md")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString docs = QString::fromUtf8(file.readAll());
    const nlohmann::json keys = nlohmann::json::parse(profileToJson(RobotProfile()));
    for (const auto &[key, value] : keys.items()) {
        if (key != "name")
            QVERIFY2(docs.contains(QStringLiteral("| `%1` |").arg(text(key))), key.c_str());
    }
}

QTEST_GUILESS_MAIN(TestRobotSimProfile)
#include "tst_robotsim_profile.moc"
