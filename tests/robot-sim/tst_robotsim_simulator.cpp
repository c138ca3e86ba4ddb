// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator driven by a clock of the test's own, in simulated time, so every time
// is exact: replies leave at their wire times, frames are read only at the firmware's
// speed with a note once per change, faults at a fixed seed, the unplugging, and the
// pose lines of a robot driving along the floor and into a wall, and what the run
// record is told, in the order of time. The real program on a real serial port is
// tst_robotsim_program's; the record's file, test_lockstep's.
#include "rovanta/sim/faults.h"
#include "rovanta/sim/simulator.h"
#include "rovanta/sim/wire.h"

#include "stdstrings.h"

#include <QtTest>

using namespace RobotSim;

namespace {

constexpr qint64 Ms = 1000000;
constexpr qint64 Second = 1000 * Ms;

QByteArray frame(const QByteArray &hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.append(QByteArray(FrameSize - bytes.size(), '\0'));
    return bytes;
}

const QByteArray readBattery = frame("AAFFD7");

SimulatorSettings settingsAt(int firmwareBaud)
{
    SimulatorSettings settings;
    settings.seed = 3;
    settings.firmwareBaud = firmwareBaud;
    return settings;
}

// A simulator that prints the pose every `poseEvery` ns and serves frames at once.
SimulatorSettings poseSettings(qint64 poseEvery)
{
    SimulatorSettings settings = settingsAt(57600);
    settings.poseEveryNs = poseEvery;
    settings.wireTiming = false;
    return settings;
}

// The pose lines among the simulator's output, keyed by their time "t=...".
QMap<QString, QString> poseLines(const QStringList &output)
{
    QMap<QString, QString> poses;
    for (const QString &line : output) {
        if (line.startsWith(QLatin1String("pose ")))
            poses.insert(line.section(QLatin1Char(' '), 1, 1), line);
    }
    return poses;
}

double field(const QString &poseLine, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString &part : poseLine.split(QLatin1Char(' '))) {
        if (part.startsWith(prefix))
            return part.mid(prefix.size()).toDouble();
    }
    return qQNaN();
}

// What the run record would be told: "time kind text" lines.
class Observer : public SimulatorObserver
{
public:
    QStringList events;

    void sampled(std::int64_t time, const Robot &robot) override
    {
        events << QStringLiteral("%1 sample x=%2").arg(qint64(time)).arg(robot.world().pose().x, 0, 'f',
                                                                  2);
    }
    void served(std::int64_t time, const LogEntry &entry) override
    {
        events << QStringLiteral("%1 command %2").arg(qint64(time)).arg(qtText(entry.meaning));
    }
    void replied(std::int64_t time, const LogEntry &entry) override
    {
        events << QStringLiteral("%1 reply %2%3")
                      .arg(qint64(time))
                      .arg(QString::fromLatin1(qtBytes(entry.reply)))
                      .arg(entry.lost ? QStringLiteral(" lost") : QString());
    }
};

} // namespace

class TestRobotSimSimulator : public QObject
{
    Q_OBJECT

private slots:
    void replyLeavesAtWireTime_data();
    void replyLeavesAtWireTime();
    void framesQueueOnTheWire();
    void answersOnlyAtFirmwareSpeed_data();
    void answersOnlyAtFirmwareSpeed();
    void tellsSpeedOncePerChange();
    void withoutWireTimingAnswersAtOnce();
    void faultsRepeatWithSeed_data();
    void faultsRepeatWithSeed();
    void noiseFlipsOneBitPerByte();
    void splitRepliesComeInTwoWrites();
    void unplugsAtItsTime();
    void forwardForOneSecondMovesThirtyCm();
    void drivingIntoWallShowsWall();
    void observerIsToldInTimeOrder();
};

void TestRobotSimSimulator::replyLeavesAtWireTime_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<qint64>("delay");

    QTest::newRow("9600") << 9600 << 1 * Ms;
    QTest::newRow("57600") << 57600 << 1 * Ms;
    QTest::newRow("115200, no delay") << 115200 << qint64(0);
    QTest::newRow("14400, long delay") << 14400 << 20 * Ms;
}

// The reply to a frame written at t=0 leaves once the frame, the firmware's delay and
// the reply's own bytes have had their time on the wire, and not a nanosecond before.
void TestRobotSimSimulator::replyLeavesAtWireTime()
{
    QFETCH(int, baud);
    QFETCH(qint64, delay);

    SimulatorSettings settings = settingsAt(baud);
    settings.replyDelayNs = delay;
    Simulator simulator(settings);
    simulator.setLineSpeed(baud);
    simulator.receive(0, view(readBattery));
    const qint64 due = wireTimeNs(FrameSize, baud) + delay + wireTimeNs(6, baud);
    QCOMPARE(simulator.nextEvent(), due);
    QVERIFY(qtWrites(simulator.takeDueWrites(due - 1)).isEmpty());
    QCOMPARE(qtWrites(simulator.takeDueWrites(due)), QVector<QByteArray>{"BV8.20"});
    QCOMPARE(simulator.nextEvent(), qint64(-1));
}

// Two requests in one write: the second is received one frame time after the first,
// and its reply follows the first one's on the robot's side of the wire.
void TestRobotSimSimulator::framesQueueOnTheWire()
{
    Simulator simulator(settingsAt(9600));
    simulator.setLineSpeed(9600);
    simulator.receive(0, view(readBattery + frame("AAFFD6")));
    const qint64 frameTime = wireTimeNs(FrameSize, 9600);
    const qint64 first = frameTime + Ms + wireTimeNs(6, 9600);
    const qint64 second = wireTimeNs(2 * FrameSize, 9600) + Ms + wireTimeNs(3, 9600);
    QCOMPARE(qtWrites(simulator.takeDueWrites(first)), QVector<QByteArray>{"BV8.20"});
    QVERIFY(qtWrites(simulator.takeDueWrites(second - 1)).isEmpty());
    QCOMPARE(qtWrites(simulator.takeDueWrites(second)), QVector<QByteArray>{"BU0"});

    // A frame written while the line is still busy waits for it.
    simulator.receive(second, view(readBattery));
    simulator.receive(second, view(readBattery));
    const qint64 third = second + 2 * frameTime + Ms + wireTimeNs(6, 9600);
    QCOMPARE(qtWrites(simulator.takeDueWrites(third)).size(), 2);
}

void TestRobotSimSimulator::answersOnlyAtFirmwareSpeed_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("answered");

    for (int firmware : {9600, 57600, 115200}) {
        for (int line : {9600, 14400, 57600, 115200}) {
            QTest::addRow("line %d, firmware %d", line, firmware)
                << line << firmware << (line == firmware);
        }
    }
    QTest::newRow("line 0 (hung up)") << 0 << 57600 << false;
    QTest::newRow("odd line speed") << 56000 << 57600 << false;
}

void TestRobotSimSimulator::answersOnlyAtFirmwareSpeed()
{
    QFETCH(int, line);
    QFETCH(int, firmware);
    QFETCH(bool, answered);

    Simulator simulator(settingsAt(firmware));
    simulator.setLineSpeed(line);
    simulator.receive(0, view(readBattery + frame("AAFFFD01")));
    simulator.advance(Second);
    QCOMPARE(qtWrites(simulator.takeDueWrites(Second)).size(), answered ? 1 : 0);
    QCOMPARE(simulator.robot().actuators().led, answered);
    const QStringList output = qtLines(simulator.takeOutput());
    QCOMPARE(output.filter(QStringLiteral("unreadable")).size(), answered ? 0 : 1);
}

void TestRobotSimSimulator::tellsSpeedOncePerChange()
{
    Simulator simulator(settingsAt(57600));
    const auto sendAt = [&simulator](int baud) {
        simulator.setLineSpeed(baud);
        simulator.receive(simulator.time(), view(readBattery));
        simulator.receive(simulator.time(), view(readBattery));
        simulator.advance(simulator.time() + Second);
        return qtLines(simulator.takeOutput()).filter(QStringLiteral("line "));
    };
    QCOMPARE(sendAt(57600), QStringList());
    QCOMPARE(sendAt(9600),
             QStringList{"line 9600 baud, robot listens at 57600: frames unreadable"});
    QCOMPARE(sendAt(9600), QStringList());
    QCOMPARE(sendAt(19200),
             QStringList{"line 19200 baud, robot listens at 57600: frames unreadable"});
    QCOMPARE(sendAt(57600),
             QStringList{"line 57600 baud, robot listens at 57600: frames readable"});
    QCOMPARE(sendAt(57600), QStringList());
}

void TestRobotSimSimulator::withoutWireTimingAnswersAtOnce()
{
    SimulatorSettings settings = settingsAt(57600);
    settings.wireTiming = false;
    Simulator simulator(settings);
    simulator.setLineSpeed(9600);
    simulator.receive(5 * Ms, view(readBattery));
    QCOMPARE(qtWrites(simulator.takeDueWrites(5 * Ms)), QVector<QByteArray>{"BV8.20"});
    QVERIFY(qtLines(simulator.takeOutput()).filter(QStringLiteral("unreadable")).isEmpty());
}

void TestRobotSimSimulator::faultsRepeatWithSeed_data()
{
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    QTest::newRow("none lost") << 0.0 << 0.0 << 0.0;
    QTest::newRow("a quarter lost") << 0.25 << 0.22 << 0.28;
    QTest::newRow("all lost") << 1.0 << 1.0 << 1.0;
}

// The share of replies lost is the one asked for, the same seed loses the same
// replies, and another seed loses others.
void TestRobotSimSimulator::faultsRepeatWithSeed()
{
    QFETCH(double, drop);
    QFETCH(double, low);
    QFETCH(double, high);

    const auto lostPattern = [drop](quint64 seed) {
        FaultInjector faults(seed, FaultSettings{drop, 0, false});
        QString pattern;
        for (int i = 0; i < 2000; ++i)
            pattern += faults.apply("BV8.20").lost ? QLatin1Char('x') : QLatin1Char('.');
        return pattern;
    };
    const QString pattern = lostPattern(11);
    const double share = pattern.count(QLatin1Char('x')) / double(pattern.size());
    QVERIFY2(share >= low && share <= high, qPrintable(QString::number(share)));
    QCOMPARE(lostPattern(11), pattern);
    if (drop > 0 && drop < 1)
        QVERIFY(lostPattern(12) != pattern);
}

void TestRobotSimSimulator::noiseFlipsOneBitPerByte()
{
    FaultInjector faults(5, FaultSettings{0, 0.3, false});
    const QByteArray reply = "AD100,100,900,900,100,100,100,100\r\n";
    int damagedBytes = 0;
    for (int i = 0; i < 200; ++i) {
        const Delivery delivery = faults.apply(stdBytes(reply));
        QCOMPARE(int(delivery.bytes.size()), reply.size());
        int changed = 0;
        for (int b = 0; b < reply.size(); ++b) {
            const uint flipped = uchar(reply.at(b)) ^ uchar(delivery.bytes.at(size_t(b)));
            QVERIFY2(flipped == 0 || qPopulationCount(flipped) == 1,
                     qPrintable(QString::number(flipped, 2)));
            changed += flipped ? 1 : 0;
        }
        QCOMPARE(delivery.damaged, changed);
        damagedBytes += changed;
    }
    const double share = damagedBytes / (200.0 * reply.size());
    QVERIFY2(share > 0.27 && share < 0.33, qPrintable(QString::number(share)));
}

// A split reply arrives in two writes, the second a few character times after the
// first, and together they are the whole reply.
void TestRobotSimSimulator::splitRepliesComeInTwoWrites()
{
    SimulatorSettings settings = settingsAt(57600);
    settings.faults.split = true;
    Simulator simulator(settings);
    simulator.setLineSpeed(57600);
    for (int i = 0; i < 20; ++i) {
        const qint64 start = simulator.time();
        simulator.receive(start, view(readBattery));
        const qint64 end = start + wireTimeNs(FrameSize, 57600) + Ms + wireTimeNs(6, 57600);
        const QVector<QByteArray> first = qtWrites(simulator.takeDueWrites(end));
        QCOMPARE(first.size(), 1);
        const qint64 secondDue = simulator.nextEvent();
        QVERIFY2(secondDue >= end + wireTimeNs(3, 57600), qPrintable(QString::number(secondDue)));
        const QVector<QByteArray> second = qtWrites(simulator.takeDueWrites(secondDue));
        QCOMPARE(second.size(), 1);
        QCOMPARE(first.first() + second.first(), QByteArray("BV8.20"));
        QCOMPARE(simulator.recent().back().splitAt, first.first().size());
        simulator.advance(secondDue);
    }
}

void TestRobotSimSimulator::unplugsAtItsTime()
{
    SimulatorSettings settings = settingsAt(57600);
    settings.unplugAfterNs = 2 * Second;
    Simulator simulator(settings);
    simulator.advance(Second);
    QVERIFY(!simulator.unplugged());
    QCOMPARE(simulator.nextEvent(), 2 * Second);
    simulator.advance(3 * Second);
    QVERIFY(simulator.unplugged());
    QCOMPARE(simulator.time(), 2 * Second);
    QCOMPARE(simulator.nextEvent(), qint64(-1));
}

// The robot starts facing east: a second at full duty takes it 30 cm east, and the pose
// lines come every 100 ms of simulated time, from t=0.
void TestRobotSimSimulator::forwardForOneSecondMovesThirtyCm()
{
    Simulator simulator(poseSettings(100 * Ms));
    simulator.receive(0, view(frame("AAFFF66464")));
    simulator.advance(Second);
    const QMap<QString, QString> poses = poseLines(qtLines(simulator.takeOutput()));
    QCOMPARE(poses.size(), 11);
    const QString start = poses.value(QStringLiteral("t=0.000"));
    const QString end = poses.value(QStringLiteral("t=1.000"));
    QVERIFY2(end.endsWith(QLatin1String("left=100 right=100 wall=0 line=0")), qPrintable(end));
    QCOMPARE(field(end, QStringLiteral("bearing")), 90.0);
    QCOMPARE(field(end, QStringLiteral("y")), field(start, QStringLiteral("y")));
    const double moved = field(end, QStringLiteral("x")) - field(start, QStringLiteral("x"));
    QVERIFY2(qAbs(moved - 30) <= 1, qPrintable(start + QLatin1Char('\n') + end));
}

void TestRobotSimSimulator::drivingIntoWallShowsWall()
{
    Simulator simulator(poseSettings(500 * Ms));
    // From (150, 40) facing east, the east wall's contact is 142 cm away: under 5 s.
    simulator.receive(0, view(frame("AAFFF66464")));
    simulator.advance(4 * Second);
    QVERIFY(poseLines(qtLines(simulator.takeOutput())).last().endsWith(QLatin1String("wall=0 line=0")));
    simulator.advance(6 * Second);
    const QString against = poseLines(qtLines(simulator.takeOutput())).last();
    QVERIFY2(against.contains(QLatin1String(" x=292.0 ")) && against.endsWith("wall=1 line=0"),
             qPrintable(against));
    // Braked against the wall, it still touches it.
    simulator.receive(6 * Second, view(frame("AAFFF56464")));
    simulator.advance(7 * Second);
    const QString braked = poseLines(qtLines(simulator.takeOutput())).last();
    QVERIFY2(braked.contains(QLatin1String("left=0 right=0 wall=1")), qPrintable(braked));
}

// Samples come at their exact steps with the world moved to them, a frame when its last
// byte is in, a reply when its last byte reaches the computer, each in the order of time.
void TestRobotSimSimulator::observerIsToldInTimeOrder()
{
    Simulator simulator(settingsAt(57600));
    Observer observer;
    simulator.setObserver(&observer, 2 * Ms);
    simulator.setLineSpeed(57600);
    simulator.receive(0, view(frame("AAFFF66464") + readBattery));
    simulator.advance(10 * Ms);
    const qint64 frameNs = wireTimeNs(FrameSize, 57600);
    const qint64 replyNs = 2 * frameNs + 1 * Ms + wireTimeNs(6, 57600);
    const QStringList expected{
        QStringLiteral("0 sample x=150.00"),
        QStringLiteral("2000000 sample x=150.00"),
        QStringLiteral("%1 command motor duty left 100 right 100").arg(frameNs),
        QStringLiteral("4000000 sample x=150.02"), // 30 cm/s since the command
        QStringLiteral("%1 sample x=150.08").arg(6 * Ms),
        QStringLiteral("%1 command read battery").arg(2 * frameNs),
        QStringLiteral("%1 sample x=150.14").arg(8 * Ms),
        QStringLiteral("%1 reply BV7.60").arg(replyNs), // sagging under the motors
        QStringLiteral("%1 sample x=150.20").arg(10 * Ms)};
    QCOMPARE(observer.events, expected);
}

QTEST_GUILESS_MAIN(TestRobotSimSimulator)
#include "tst_robotsim_simulator.moc"
