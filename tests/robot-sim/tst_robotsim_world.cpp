// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated world and robot: motion from the motor duties, the brake, turning,
// the sensors (sonar, obstacle bits, line sensors), the battery, the buttons, the
// actuators' state, and repeatable runs from a seed. Then the worlds: bad world files
// refused with the file, the place and the problem; each built-in world; the sensors
// over arcs, segments and polylines, against inner walls and turned boxes; and the
// circle, whose numbers stay as they were.
#include "rovanta/sim/commands.h"
#include "rovanta/sim/robot.h"
#include "rovanta/sim/world.h"
#include "rovanta/sim/worldmap.h"

#include <QtMath>
#include "stdstrings.h"

#include <QtTest>

using namespace RobotSim;

namespace {

Command command(const QByteArray &hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.append(QByteArray(FrameSize - bytes.size(), '\0'));
    const std::optional<Command> decoded = decodeFrame(view(bytes));
    Q_ASSERT(decoded);
    return *decoded;
}

Command duty(int left, int right)
{
    Command c = command("AA FF F6");
    c.left = left;
    c.right = right;
    return c;
}

QString poseText(const World &world)
{
    const Pose pose = world.pose();
    return QStringLiteral("at %1, %2 bearing %3").arg(pose.x).arg(pose.y).arg(pose.bearing);
}

// Bearing difference b - a in -180..180.
double turnBetween(double a, double b)
{
    return std::remainder(b - a, 360.0);
}

} // namespace

class TestRobotSimWorld : public QObject
{
    Q_OBJECT

private slots:
    void forwardAdvancesAlongHeading_data();
    void forwardAdvancesAlongHeading();
    void brakeHaltsUntilNextDuty();
    void dutiesTurnTheRobot_data();
    void dutiesTurnTheRobot();
    void sonarShrinksTowardWall();
    void obstacleBitsSeeNearWalls_data();
    void obstacleBitsSeeNearWalls();
    void lineSensorsSeeLine_data();
    void lineSensorsSeeLine();
    void batterySagsUnderLoadAndDrains();
    void buttonsAndActuatorsFollowCommands();
    void analogInputsWander();
    void sameSeedRepeatsRun();

    void badWorldFileRefused_data();
    void badWorldFileRefused();
    void builtInWorldLoads_data();
    void builtInWorldLoads();
    void circleFileIsTheDefault();
    void lineSensorsFollowShape_data();
    void lineSensorsFollowShape();
    void wallsAndBoxesStopAndAreSeen_data();
    void wallsAndBoxesStopAndAreSeen();
    void startSpreadDrawnFromSeed();
};

void TestRobotSimWorld::forwardAdvancesAlongHeading_data()
{
    QTest::addColumn<double>("bearing");
    QTest::addColumn<int>("dutyValue");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");

    // One second at 50 % is 15 cm.
    QTest::newRow("north") << 0.0 << 50 << 0.0 << 15.0;
    QTest::newRow("east") << 90.0 << 50 << 15.0 << 0.0;
    QTest::newRow("south") << 180.0 << 50 << 0.0 << -15.0;
    QTest::newRow("west") << 270.0 << 50 << -15.0 << 0.0;
    QTest::newRow("north-east") << 45.0 << 50 << 15 / M_SQRT2 << 15 / M_SQRT2;
    QTest::newRow("reverse facing north") << 0.0 << -50 << 0.0 << -15.0;
}

void TestRobotSimWorld::forwardAdvancesAlongHeading()
{
    QFETCH(double, bearing);
    QFETCH(int, dutyValue);
    QFETCH(double, dx);
    QFETCH(double, dy);

    Robot robot(1);
    robot.world().setPose({150, 100, bearing});
    QVERIFY(robot.handle(duty(dutyValue, dutyValue)).empty());
    robot.step(1.0);

    const Pose pose = robot.world().pose();
    QVERIFY2(qAbs(pose.x - (150 + dx)) < 0.01 && qAbs(pose.y - (100 + dy)) < 0.01,
             qPrintable(QStringLiteral("at %1, %2").arg(pose.x).arg(pose.y)));
    QCOMPARE(pose.bearing, bearing);
}

void TestRobotSimWorld::brakeHaltsUntilNextDuty()
{
    Robot robot(1);
    robot.world().setPose({150, 100, 0});
    (void)robot.handle(duty(80, 80));
    robot.step(0.5);
    (void)robot.handle(command("AA FF F5 64 64"));
    QVERIFY(robot.actuators().braked);
    const Pose braked = robot.world().pose();
    QVERIFY(braked.y > 100);

    robot.step(2.0);
    QCOMPARE(robot.world().pose().y, braked.y);
    QCOMPARE(robot.world().speed(), 0.0);

    (void)robot.handle(duty(80, 80));
    QVERIFY(!robot.actuators().braked);
    robot.step(0.5);
    QVERIFY(robot.world().pose().y > braked.y);
}

void TestRobotSimWorld::dutiesTurnTheRobot_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("turnSign"); // +1 clockwise (bearing grows), -1 the other way

    QTest::newRow("spin clockwise") << 50 << -50 << 1;
    QTest::newRow("spin anticlockwise") << -50 << 50 << -1;
    QTest::newRow("curve right") << 60 << 30 << 1;
    QTest::newRow("curve left") << 30 << 60 << -1;
    QTest::newRow("straight") << 40 << 40 << 0;
}

void TestRobotSimWorld::dutiesTurnTheRobot()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, turnSign);

    Robot robot(1);
    robot.world().setPose({150, 100, 10});
    const QByteArray before = qtBytes(robot.handle(command("AA FF AC")));
    (void)robot.handle(duty(left, right));
    robot.step(0.25);
    const QByteArray after = qtBytes(robot.handle(command("AA FF AC")));

    const double turn = turnBetween(before.mid(2).split(',').first().toDouble(),
                                    after.mid(2).split(',').first().toDouble());
    QVERIFY2(turnSign == 0 ? turn == 0 : turn * turnSign > 5,
             qPrintable(QString::fromLatin1(before + " -> " + after)));
}

void TestRobotSimWorld::sonarShrinksTowardWall()
{
    Robot robot(1);
    robot.world().setPose({100, 100, 90}); // facing the east wall at x = 300
    QCOMPARE(robot.handle(command("AA FF AB")), QByteArray("SN192"));

    (void)robot.handle(duty(100, 100));
    int last = robot.world().sonarDistance();
    for (int i = 0; i < 8 && last > 0; ++i) {
        robot.step(1.0);
        const int now = robot.world().sonarDistance();
        QVERIFY2(now < last, qPrintable(QStringLiteral("%1 then %2").arg(last).arg(now)));
        last = now;
    }
    QCOMPARE(last, 0);
    QVERIFY(robot.world().bumped());
    QCOMPARE(robot.world().pose().x, robot.world().map().width - World::BodyRadius);
}

void TestRobotSimWorld::obstacleBitsSeeNearWalls_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("bearing");
    QTest::addColumn<bool>("emitters");
    QTest::addColumn<int>("bits");

    QTest::newRow("open floor") << 150.0 << 100.0 << 0.0 << true << 0;
    QTest::newRow("wall on the left") << 15.0 << 100.0 << 0.0 << true << 1;
    QTest::newRow("wall on the right") << 285.0 << 100.0 << 0.0 << true << 2;
    QTest::newRow("wall ahead") << 150.0 << 190.0 << 0.0 << true << 3;
    QTest::newRow("wall ahead, facing west") << 12.0 << 100.0 << 270.0 << true << 3;
    QTest::newRow("wall behind") << 150.0 << 10.0 << 0.0 << true << 0;
    QTest::newRow("wall ahead, emitters off") << 150.0 << 190.0 << 0.0 << false << 0;
}

void TestRobotSimWorld::obstacleBitsSeeNearWalls()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, bearing);
    QFETCH(bool, emitters);
    QFETCH(int, bits);

    Robot robot(1);
    robot.world().setPose({x, y, bearing});
    (void)robot.handle(command(emitters ? "AA FF F8 01" : "AA FF F8 00"));
    QCOMPARE(robot.handle(command("AA FF D5")), "OB" + QByteArray::number(bits));
}

void TestRobotSimWorld::lineSensorsSeeLine_data()
{
    QTest::addColumn<double>("leftShift"); // cm to the robot's left of the start pose
    QTest::addColumn<int>("darkest");      // sensor under the line, -1 for none

    QTest::newRow("on the line") << 0.0 << 3;
    QTest::newRow("line on the right") << 2.5 << 6;
    QTest::newRow("line on the left") << -2.5 << 1;
    QTest::newRow("off the line") << 10.0 << -1;
}

void TestRobotSimWorld::lineSensorsSeeLine()
{
    QFETCH(double, leftShift);
    QFETCH(int, darkest);

    // The start pose stands on the line, facing east along it; left is north.
    Robot robot(1);
    Pose pose = robot.world().pose();
    pose.y += leftShift;
    robot.world().setPose(pose);

    const QByteArray reply = qtBytes(robot.handle(command("AA FF D8")));
    QVERIFY(reply.startsWith("AD"));
    const QList<QByteArray> fields = reply.mid(2).split(',');
    QCOMPARE(fields.size(), LineSensorCount);
    for (int i = 0; i < LineSensorCount; ++i) {
        const int reading = fields.at(i).toInt();
        const bool nearLine = darkest >= 0 && qAbs(i - darkest) <= 1;
        QVERIFY2(i == darkest ? reading >= 800 : (nearLine || reading <= 150),
                 qPrintable(QStringLiteral("sensor %1 in %2").arg(i).arg(QString(reply))));
    }
}

void TestRobotSimWorld::batterySagsUnderLoadAndDrains()
{
    Robot robot(1);
    const double full = robot.world().batteryVolts();
    QCOMPARE(robot.handle(command("AA FF D7")), QByteArray("BV8.20"));

    (void)robot.handle(duty(100, -100)); // spinning on the spot: full load, no walls
    const double loaded = robot.world().batteryVolts();
    QVERIFY2(full - loaded > 0.4, qPrintable(QStringLiteral("%1 -> %2").arg(full).arg(loaded)));

    robot.step(600);
    (void)robot.handle(command("AA FF F5 64 64"));
    const double rested = robot.world().batteryVolts();
    QVERIFY2(rested > loaded && rested < full - 0.1,
             qPrintable(QStringLiteral("full %1, after 10 min of work %2").arg(full).arg(rested)));

    robot.step(600);
    const double idle = robot.world().batteryVolts();
    QVERIFY(idle < rested && rested - idle < 0.1);
}

void TestRobotSimWorld::buttonsAndActuatorsFollowCommands()
{
    Robot robot(1);
    QCOMPARE(robot.handle(command("AA FF D6")), QByteArray("BU0"));
    robot.holdButton(2);
    QCOMPARE(robot.handle(command("AA FF D6")), QByteArray("BU2"));
    robot.holdButton(0);
    QCOMPARE(robot.handle(command("AA FF D6")), QByteArray("BU0"));

    (void)robot.handle(command("AA FF FA 48 69"));
    (void)robot.handle(command("AA FF F9 41 00 42"));
    (void)robot.handle(command("AA FF FD 01"));
    (void)robot.handle(command("AA FF AA 32"));
    (void)robot.handle(command("AA FF AD 31 30 30 30"));
    const Actuators &act = robot.actuators();
    QCOMPARE(lcdCells(act.lcd[0]), QStringLiteral("Hi              "));
    QCOMPARE(lcdCells(act.lcd[1]), QStringLiteral("A B             "));
    QVERIFY(act.led);
    QCOMPARE(act.servos[GripServo], 50);
    QCOMPARE(act.servos[PanServo], -1);
    QCOMPARE(act.buzzerHz, 1000);
    QVERIFY(robot.buzzerSounding());
    robot.step(Robot::ToneLength + 0.1);
    QVERIFY(!robot.buzzerSounding());
}

void TestRobotSimWorld::analogInputsWander()
{
    Robot robot(7);
    QByteArray first[AnalogChannelCount];
    for (int channel = 0; channel < AnalogChannelCount; ++channel)
        first[channel] = qtBytes(robot.handle(command(QByteArray::number(0xAAFFDF - channel, 16))));
    robot.step(30);
    int changed = 0;
    for (int channel = 0; channel < AnalogChannelCount; ++channel) {
        const QByteArray reply = qtBytes(robot.handle(command(QByteArray::number(0xAAFFDF - channel, 16))));
        const QByteArray tag = "AC" + QByteArray::number(channel);
        QVERIFY2(reply.startsWith(tag), reply.constData());
        const int reading = reply.mid(tag.size()).toInt();
        QVERIFY(reading >= 0 && reading <= 1023);
        changed += reply != first[channel] ? 1 : 0;
    }
    QVERIFY(changed >= AnalogChannelCount - 1);
}

void TestRobotSimWorld::sameSeedRepeatsRun()
{
    const auto run = [](quint64 seed) {
        Robot robot(seed);
        QByteArrayList replies;
        (void)robot.handle(command("AA FF F8 01"));
        (void)robot.handle(duty(70, 40));
        for (int i = 0; i < 20; ++i) {
            robot.step(0.37);
            for (const char *read : {"AA FF D7", "AA FF AC", "AA FF AB", "AA FF D8", "AA FF D5",
                                     "AA FF DF", "AA FF DA"})
                replies << qtBytes(robot.handle(command(read)));
        }
        return replies;
    };
    QCOMPARE(run(42), run(42));
    QVERIFY(run(42) != run(43));
}

namespace {

const QByteArray floorAndStart =
    R"("floor": {"width": 300, "depth": 200}, "start": {"at": [150, 40], "bearing": 90})";

QByteArray worldWith(const QByteArray &fields)
{
    return "{" + floorAndStart + (fields.isEmpty() ? "" : ", " + fields) + "}";
}

// A world of one line (given as JSON) and no walls, to put the robot over.
WorldMap worldOfLine(const QByteArray &line)
{
    const WorldLoad load = parseWorld(stdBytes(worldWith("\"lines\": [" + line + "]")), "line.json");
    Q_ASSERT_X(load, "worldOfLine", qPrintable(load.error()));
    return *load;
}

// The index of the darkest line sensor, or -1 when none is over a line.
int darkestSensor(const World &world)
{
    const std::array<int, LineSensorCount> readings = world.lineSensors();
    const auto darkest = std::max_element(readings.begin(), readings.end());
    return *darkest >= 800 ? int(darkest - readings.begin()) : -1;
}

} // namespace

void TestRobotSimWorld::badWorldFileRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("not JSON") << QByteArray("{\n  \"floor\": ,\n}")
                              << "w.json: not valid JSON at line 2, column 13: illegal value";
    QTest::newRow("a list") << QByteArray("[1, 2]") << "w.json: must hold one JSON object { ... }";
    QTest::newRow("no floor") << QByteArray("{}") << "w.json: floor: missing";
    QTest::newRow("floor too small")
        << QByteArray(R"({"floor": {"width": 10, "depth": 200}})")
        << "w.json: floor.width: 10 is out of range: must be from 50 to 10000";
    QTest::newRow("misspelt field") << worldWith(R"("lines": [{"shape": "arc",
        "centre": [150, 100], "radius": 60, "widht": 2}])")
                                    << "w.json: lines[0].widht: unknown field (expected one of: "
                                       "shape, centre, radius, from, sweep, width)";
    QTest::newRow("unknown shape") << worldWith(R"("lines": [{"shape": "spline"}])")
                                   << "w.json: lines[0].shape: must be \"arc\", \"segment\" "
                                      "or \"polyline\"";
    QTest::newRow("bad point in polyline")
        << worldWith(R"("lines": [{"shape": "segment", "from": [0, 0], "to": [9, 9]},
            {"shape": "polyline", "points": [[10, 10], [20]]}])")
        << "w.json: lines[1].points[1]: must be a point [x, y] in cm";
    QTest::newRow("point off the floor")
        << worldWith(R"("walls": [{"from": [10, 10], "to": [350, 10]}])")
        << "w.json: walls[0].to: [350, 10] lies outside the 300 x 200 floor";
    QTest::newRow("radius missing")
        << worldWith(R"("lines": [{"shape": "arc", "centre": [150, 100]}])")
        << "w.json: lines[0].radius: missing";
    QTest::newRow("width a text")
        << worldWith(R"("lines": [{"shape": "segment", "from": [0, 0], "to": [9, 9],
            "width": "2"}])")
        << "w.json: lines[0].width: must be a number";
    QTest::newRow("box without depth")
        << worldWith(R"("boxes": [{"centre": [50, 50], "width": 10}])")
        << "w.json: boxes[0].depth: missing";
    QTest::newRow("walls not a list") << worldWith(R"("walls": {"from": [0, 0]})")
                                      << "w.json: walls: must be a list [ ... ]";
    QTest::newRow("spread too wide")
        << QByteArray(R"({"floor": {"width": 300, "depth": 200},
            "start": {"at": [150, 40], "bearing": 90, "spread": {"bearing": 200}}})")
        << "w.json: start.spread.bearing: 200 is out of range: must be from 0 to 180";
    QTest::newRow("no start") << QByteArray(R"({"floor": {"width": 300, "depth": 200}})")
                              << "w.json: start: missing";
    // How the text is read, where JSON readers differ: a number beyond a double's range,
    // a leading '+' or zero, text after the object, a comma before '}' and bytes that are
    // not UTF-8 are refused; "300." and ".5" are numbers, an unknown escape is its letter,
    // and of a key given twice the last counts.
    QTest::newRow("garbage after") << worldWith(QByteArray()) + " x"
                                   << "w.json: not valid JSON at line 1, column 84: garbage at "
                                      "the end of the document";
    QTest::newRow("huge number") << QByteArray(R"({"floor": {"width": 1e400, "depth": 200}})")
                                 << "w.json: not valid JSON at line 1, column 26: illegal number";
    QTest::newRow("tiny number") << QByteArray(R"({"floor": {"width": 2e-400, "depth": 200}})")
                                 << "w.json: not valid JSON at line 1, column 27: illegal number";
    QTest::newRow("NaN") << QByteArray(R"({"floor": {"width": NaN, "depth": 200}})")
                         << "w.json: not valid JSON at line 1, column 21: illegal number";
    QTest::newRow("plus sign") << QByteArray(R"({"floor": {"width": +300, "depth": 200}})")
                               << "w.json: not valid JSON at line 1, column 21: illegal number";
    QTest::newRow("leading zero") << QByteArray(R"({"floor": {"width": 0300, "depth": 200}})")
                                  << "w.json: not valid JSON at line 1, column 23: unterminated "
                                     "object";
    QTest::newRow("comma before }")
        << QByteArray(R"({"floor": {"width": 300, "depth": 200,}})")
        << "w.json: not valid JSON at line 1, column 40: object is missing after a comma";
    QTest::newRow("not UTF-8") << QByteArray("{\"name\": \"bad\xff\"}")
                               << "w.json: not valid JSON at line 1, column 14: invalid UTF8 "
                                  "string";
    QTest::newRow("point without decimals")
        << QByteArray(R"({"floor": {"width": 300., "depth": 200}})") << "w.json: start: missing";
    QTest::newRow("decimals without a digit before")
        << QByteArray(R"({"floor": {"width": .5, "depth": 200}})")
        << "w.json: floor.width: 0.5 is out of range: must be from 50 to 10000";
    QTest::newRow("unknown escape")
        << QByteArray(R"({"a\qb": 1})")
        << "w.json: aqb: unknown field (expected one of: name, description, floor, walls, "
           "boxes, lines, start)";
    QTest::newRow("key twice")
        << QByteArray(R"({"floor": {"width": 300, "depth": 200},
                         "floor": {"width": 10, "depth": 200}})")
        << "w.json: floor.width: 10 is out of range: must be from 50 to 10000";
}

void TestRobotSimWorld::badWorldFileRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);

    const WorldLoad load = parseWorld(view(json), "w.json");
    QVERIFY(!load);
    QCOMPARE(load.error(), error);
}

void TestRobotSimWorld::builtInWorldLoads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("solids"); // wall segments and box sides
    QTest::addColumn<bool>("onLine"); // the robot starts on the line

    QTest::newRow("circle") << "circle" << 1 << 0 << true;
    QTest::newRow("oval") << "oval" << 4 << 0 << true;
    QTest::newRow("figure-eight") << "figure-eight" << 4 << 0 << true;
    QTest::newRow("gap") << "gap" << 5 << 0 << true;
    QTest::newRow("boxes") << "boxes" << 0 << 20 << false;
    QTest::newRow("parking") << "parking" << 0 << 1 << false;
    // The calibration's line lies ahead of the start, to be crossed.
    QTest::newRow("calibration") << "calibration" << 1 << 1 << false;
}

void TestRobotSimWorld::builtInWorldLoads()
{
    QFETCH(QString, name);
    QFETCH(int, lines);
    QFETCH(int, solids);
    QFETCH(bool, onLine);

    QVERIFY(isBuiltInWorld(stdText(name)));
    const WorldLoad load = loadWorld(stdText(name));
    QVERIFY2(load, qPrintable(load.error()));
    QCOMPARE(load->name, name);
    QCOMPARE(load->lines.size(), lines);
    QCOMPARE(load->solidSegments().size(), solids);
    // Written out as a world file (as the grading does for each variant), it reads back
    // as the same world.
    const WorldLoad again = parseWorld(worldToJson(*load), "again.json");
    QVERIFY2(again, qPrintable(again.error()));
    QCOMPARE(worldToJson(*again), worldToJson(*load));
    // Whatever the seed, the robot starts clear of the walls, and on the line if it should.
    for (quint64 seed : {1, 2, 3, 99}) {
        const World world(seed, *load);
        QVERIFY2(!world.touchesWall(), qPrintable(poseText(world)));
        QCOMPARE(world.centreOverLine(), onLine);
        if (onLine)
            QCOMPARE(darkestSensor(world) >= 3 && darkestSensor(world) <= 4, true);
    }
}

void TestRobotSimWorld::circleFileIsTheDefault()
{
    const WorldLoad load = loadWorld("circle");
    QVERIFY2(load, qPrintable(load.error()));
    const auto run = [](Robot &robot) {
        QByteArrayList replies;
        (void)robot.handle(command("AA FF F8 01"));
        (void)robot.handle(duty(70, 40));
        for (int i = 0; i < 40; ++i) {
            robot.step(0.37);
            for (const char *read : {"AA FF AB", "AA FF D8", "AA FF D5", "AA FF AC"})
                replies << qtBytes(robot.handle(command(read)));
            replies << QByteArray::number(robot.world().pose().x, 'g', 17)
                    << QByteArray::number(robot.world().centreOverLine());
        }
        return replies;
    };
    Robot fromFile(5, *load);
    Robot byDefault(5);
    QCOMPARE(run(fromFile), run(byDefault));
    // Today's numbers: on the line at its southern point, facing east, the line curving
    // away under the row's middle, the east wall 142 cm ahead of the front.
    QCOMPARE(byDefault.world().map().name, QStringLiteral("circle"));
    Robot fresh(5, *load);
    QCOMPARE(fresh.world().pose().x, 150.0);
    QCOMPARE(fresh.world().pose().y, 40.0);
    QCOMPARE(fresh.handle(command("AA FF D8")), QByteArray("AD100,100,271,900,735,100,100,100"));
    QCOMPARE(fresh.handle(command("AA FF AB")), QByteArray("SN142"));
}

void TestRobotSimWorld::lineSensorsFollowShape_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("bearing");
    QTest::addColumn<int>("darkest"); // a sensor over the line, -1 for none
    QTest::addColumn<bool>("centreOver");

    // The sensor row lies 5 cm ahead of the centre, 1 cm between sensors, 0 on the left.
    const QByteArray segment = R"({"shape": "segment", "from": [50, 100], "to": [250, 100]})";
    QTest::newRow("segment under the row's middle") << segment << 150.0 << 100.0 << 90.0 << 3
                                                    << true;
    QTest::newRow("segment 2.5 cm to the right") << segment << 150.0 << 102.5 << 90.0 << 6
                                                 << false;
    QTest::newRow("past the segment's end") << segment << 260.0 << 100.0 << 90.0 << -1
                                            << false;
    const QByteArray arc =
        R"({"shape": "arc", "centre": [150, 100], "radius": 50, "from": 0, "sweep": 90})";
    QTest::newRow("on the arc, facing along it") << arc << 150.0 + 50 / M_SQRT2
                                                 << 100.0 + 50 / M_SQRT2 << 135.0 << 3 << true;
    QTest::newRow("where the arc is not") << arc << 100.0 << 100.0 << 180.0 << -1 << false;
    const QByteArray wide =
        R"({"shape": "arc", "centre": [150, 100], "radius": 50, "from": 90, "sweep": -90,
            "width": 6})";
    QTest::newRow("wide arc covers the row") << wide << 150.0 + 50 / M_SQRT2
                                             << 100.0 + 50 / M_SQRT2 << 135.0 << 3 << true;
    const QByteArray polyline =
        R"({"shape": "polyline", "points": [[50, 50], [150, 50], [150, 150]], "width": 2})";
    QTest::newRow("polyline's second leg") << polyline << 150.0 << 100.0 << 0.0 << 3 << true;
    QTest::newRow("polyline's corner under the left end") << polyline << 153.0 << 50.0 << 0.0
                                                          << 0 << false;
    const QByteArray closed =
        R"({"shape": "polyline", "points": [[50, 50], [150, 50], [150, 150]], "closed": true})";
    QTest::newRow("closing leg of a closed polyline") << closed << 100.0 << 100.0 << 45.0 << 3
                                                      << true;
    QTest::newRow("open polyline has no closing leg") << polyline << 100.0 << 100.0 << 45.0
                                                      << -1 << false;
}

void TestRobotSimWorld::lineSensorsFollowShape()
{
    QFETCH(QByteArray, line);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, bearing);
    QFETCH(int, darkest);
    QFETCH(bool, centreOver);

    // Seen from the sensor row 5 cm ahead: move the centre back along the heading.
    const double heading = qDegreesToRadians(bearing);
    World world(1, worldOfLine(line));
    world.setPose({x - 5 * std::sin(heading), y - 5 * std::cos(heading), bearing});
    const std::array<int, LineSensorCount> readings = world.lineSensors();
    QByteArray text;
    for (int reading : readings)
        text += QByteArray::number(reading) + ' ';
    const bool seen = darkest < 0 ? darkestSensor(world) < 0
                                  : readings[size_t(darkest)] >= 800;
    QVERIFY2(seen, text.constData());
    world.setPose({x, y, bearing});
    QCOMPARE(world.centreOverLine(), centreOver);
}

void TestRobotSimWorld::wallsAndBoxesStopAndAreSeen_data()
{
    QTest::addColumn<QByteArray>("solids");
    QTest::addColumn<double>("bearing");
    QTest::addColumn<int>("sonar");     // cm at the start, (100, 100)
    QTest::addColumn<int>("obstacles"); // bits once it has driven into it
    QTest::addColumn<double>("stopX");  // where the centre stops; -1 for any
    QTest::addColumn<double>("stopY");

    QTest::newRow("inner wall ahead") << QByteArray(R"("walls": [{"from": [150, 50],
        "to": [150, 150]}])") << 90.0 << 42 << 3 << 142.0 << 100.0;
    QTest::newRow("box ahead") << QByteArray(R"("boxes": [{"centre": [180, 100], "width": 20,
        "depth": 40}])") << 90.0 << 62 << 3 << 162.0 << 100.0;
    // A box turned by 45 degrees, corner first, a little north of the robot's path: the
    // body slides off its face to the south-east and keeps going to the floor's edge.
    QTest::newRow("turned box deflects") << QByteArray(R"("boxes": [{"centre": [180, 105],
        "width": 20, "depth": 20, "angle": 45}])") << 90.0 << 63 << 0 << 292.0 << -1.0;
    QTest::newRow("wall beside the path is missed") << QByteArray(R"("walls": [{"from": [150,
        120], "to": [250, 120]}])") << 90.0 << 192 << 0 << 292.0 << 100.0;
}

void TestRobotSimWorld::wallsAndBoxesStopAndAreSeen()
{
    QFETCH(QByteArray, solids);
    QFETCH(double, bearing);
    QFETCH(int, sonar);
    QFETCH(int, obstacles);
    QFETCH(double, stopX);
    QFETCH(double, stopY);

    const WorldLoad load = parseWorld(
        R"({"floor": {"width": 300, "depth": 200}, "start": {"at": [100, 100], "bearing": )"
            + stdBytes(QByteArray::number(bearing)) + "}, " + stdBytes(solids) + "}",
        "solids.json");
    QVERIFY2(load, qPrintable(load.error()));
    Robot robot(1, *load);
    QCOMPARE(robot.handle(command("AA FF AB")), "SN" + QByteArray::number(sonar));
    (void)robot.handle(command("AA FF F8 01"));
    (void)robot.handle(duty(100, 100));
    robot.step(12);
    const Pose pose = robot.world().pose();
    QVERIFY2(qAbs(pose.x - stopX) < 0.01 && (stopY < 0 || qAbs(pose.y - stopY) < 0.01),
             qPrintable(poseText(robot.world())));
    QVERIFY(robot.world().touchesWall());
    QVERIFY(robot.world().bumped());
    if (obstacles != 0) {
        QCOMPARE(robot.handle(command("AA FF AB")), QByteArray("SN0"));
        QCOMPARE(robot.handle(command("AA FF D5")), "OB" + QByteArray::number(obstacles));
    }
}

void TestRobotSimWorld::startSpreadDrawnFromSeed()
{
    const WorldLoad load = loadWorld("parking");
    QVERIFY2(load, qPrintable(load.error()));
    const StartPose start = load->start;
    QSet<QString> poses;
    for (quint64 seed = 0; seed < 20; ++seed) {
        const World world(seed, *load);
        const Pose pose = world.pose();
        QVERIFY(qAbs(pose.x - start.x) <= start.spreadX);
        QVERIFY(qAbs(pose.y - start.y) <= start.spreadY);
        QVERIFY(qAbs(turnBetween(start.bearing, pose.bearing)) <= start.spreadBearing);
        QCOMPARE(poseText(World(seed, *load)), poseText(world));
        poses << poseText(world);
    }
    QCOMPARE(poses.size(), 20);
    // The spread draws from a generator of its own: the other random parts are those of
    // the same seed without a spread.
    WorldMap still = *load;
    still.start.spreadY = still.start.spreadBearing = 0;
    QCOMPARE(World(7, still).analogInput(3), World(7, *load).analogInput(3));
}

QTEST_GUILESS_MAIN(TestRobotSimWorld)
#include "tst_robotsim_world.moc"
