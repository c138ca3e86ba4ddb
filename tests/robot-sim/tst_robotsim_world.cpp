// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated world and robot: motion from the motor duties, the brake, turning,
// the sensors (sonar, obstacle bits, line sensors), the battery, the buttons, the
// actuators' state, and repeatable runs from a seed.
#include "commands.h"
#include "robot.h"
#include "world.h"

#include <QtMath>
#include <QtTest>

using namespace RobotSim;

namespace {

Command command(const QByteArray &hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.append(QByteArray(FrameSize - bytes.size(), '\0'));
    const std::optional<Command> decoded = decodeFrame(bytes);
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
    QVERIFY(robot.handle(duty(dutyValue, dutyValue)).isEmpty());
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
    const QByteArray before = robot.handle(command("AA FF AC"));
    (void)robot.handle(duty(left, right));
    robot.step(0.25);
    const QByteArray after = robot.handle(command("AA FF AC"));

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
    QCOMPARE(robot.world().pose().x, World::Width - World::BodyRadius);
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

    const QByteArray reply = robot.handle(command("AA FF D8"));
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
        first[channel] = robot.handle(command(QByteArray::number(0xAAFFDF - channel, 16)));
    robot.step(30);
    int changed = 0;
    for (int channel = 0; channel < AnalogChannelCount; ++channel) {
        const QByteArray reply = robot.handle(command(QByteArray::number(0xAAFFDF - channel, 16)));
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
                replies << robot.handle(command(read));
        }
        return replies;
    };
    QCOMPARE(run(42), run(42));
    QVERIFY(run(42) != run(43));
}

QTEST_GUILESS_MAIN(TestRobotSimWorld)
#include "tst_robotsim_world.moc"
