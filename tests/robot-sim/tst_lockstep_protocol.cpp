// SPDX-License-Identifier: GPL-3.0-or-later
// robot-sim's answers to the lockstep requests, against a real simulator and a real
// record file, without a program or a socket: each session is its request lines and the
// exact answers they get, times in simulated nanoseconds. The program, the socket and
// the limits of the wall clock around them are test_lockstep's.
#include "rovanta/sim/lockstepprotocol.h"
#include "rovanta/sim/runrecord.h"
#include "rovanta/sim/simulator.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace RobotSim;

namespace {

// The battery read from the start: its 19 bytes cross the wire in 3298611 ns at 57600
// baud, and the robot's "BV8.20" comes 1 ms and 6 bytes' time (1041666 ns) later.
const QByteArray Battery = "SEND 0 aaffd7" + QByteArray(32, '0');

SimulatorSettings lockstepSettings()
{
    SimulatorSettings settings;
    settings.plainLines = false;
    return settings;
}

QStringList answersTo(LockstepProtocol &protocol, const QByteArrayList &requests)
{
    QStringList answers;
    for (const QByteArray &request : requests) {
        answers << QString::fromStdString(
            protocol.answer(std::string_view(request.constData(), size_t(request.size()))));
    }
    return answers;
}

// An event row of the record at `time` seconds, the sample's columns empty.
QByteArray row(const char *time, const char *event, const QByteArray &nameAndValue)
{
    return time + QByteArray(",") + event + QByteArray(31, ',') + nameAndValue;
}

} // namespace

class TestLockstepProtocol : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void runEnds();
    void recordRows();
    void poseLines();
};

void TestLockstepProtocol::answers_data()
{
    QTest::addColumn<double>("limitS");
    QTest::addColumn<bool>("wireTiming");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QStringList>("answers");

    const QString badHello = QStringLiteral("ERR HELLO needs protocol version 1 and a speed");
    QTest::newRow("hello") << 60.0 << true << QByteArrayList{"HELLO 1 57600"}
                           << QStringList{"OK 0 60000000000 1"};
    QTest::newRow("hello without wire timing")
        << 2.5 << false << QByteArrayList{"HELLO 1 57600", Battery}
        << QStringList{"OK 0 2500000000 0", "OK 0"};
    QTest::newRow("hello, bad") << 60.0 << true
                                << QByteArrayList{"HELLO", "HELLO 2 57600", "HELLO 1",
                                                  "HELLO 1 fast", "HELLO one 57600"}
                                << QStringList{badHello, badHello, badHello, badHello, badHello};
    QTest::newRow("send, then receive the reply")
        << 60.0 << true << QByteArrayList{"HELLO 1 57600", Battery, "RECV 3298611 1000000000"}
        << QStringList{"OK 0 60000000000 1", "OK 3298611", "DATA 5340277 4256382e3230 -"};
    QTest::newRow("receive until the deadline")
        << 60.0 << true << QByteArrayList{"HELLO 1 57600", "RECV 0 2000000"}
        << QStringList{"OK 0 60000000000 1", "DATA 2000000 - -"};
    QTest::newRow("another speed than the robot's")
        << 60.0 << true << QByteArrayList{"HELLO 1 9600", Battery, "RECV 0 50000000"}
        << QStringList{"OK 0 60000000000 1", "OK 19791666", "DATA 50000000 - -"};
    QTest::newRow("drop what is due")
        << 60.0 << true << QByteArrayList{"HELLO 1 57600", Battery, "DROP 6000000",
                                          "RECV 6000000 7000000"}
        << QStringList{"OK 0 60000000000 1", "OK 3298611", "OK 6000000", "DATA 7000000 - -"};
    QTest::newRow("sleep, never back") << 60.0 << true
                                       << QByteArrayList{"SLEEP 5000", "SLEEP 10", "BYE 20"}
                                       << QStringList{"OK 5000", "OK 5000", "OK 5000"};
    QTest::newRow("sleep past the time limit")
        << 1.0 << true
        << QByteArrayList{"HELLO 1 57600", "SLEEP 999999999", "SLEEP 1000000001", "SLEEP 10",
                          "HELLO 1 57600"}
        << QStringList{"OK 0 1000000000 1", "OK 999999999", "END time limit of 1 s reached",
                       "END time limit of 1 s reached", "END time limit of 1 s reached"};
    QTest::newRow("a frame that would cross the time limit")
        << 0.002 << true << QByteArrayList{"HELLO 1 57600", Battery}
        << QStringList{"OK 0 2000000 1", "END time limit of 0.002 s reached"};
    QTest::newRow("numbers as strtoll reads them")
        << 60.0 << true
        << QByteArrayList{"SLEEP +7", "SLEEP 8\r", "SLEEP \t9", QByteArray("SLEEP 10\0x", 10),
                          "SLEEP -5", "SLEEP 99999999999999999999", "SLEEP 1+1", "SLEEP  11"}
        << QStringList{"OK 7", "OK 8", "OK 9", "OK 10", "OK 10", "ERR SLEEP needs a time",
                       "ERR SLEEP needs a time", "ERR SLEEP needs a time"};
    QTest::newRow("malformed and unknown")
        << 60.0 << true
        << QByteArrayList{"", "SLEEP", "RECV 5", "SEND 5", "LOG 5 61", "JUMP", "JUMP 5",
                          "WHATEVERVERB soon", QByteArray(50, 'x') + " 1"}
        << QStringList{"ERR  needs the client's time", "ERR SLEEP needs a time",
                       "ERR RECV needs a deadline", "ERR unknown request: SEND 5",
                       "ERR unknown request: LOG 5 61", "ERR JUMP needs the client's time",
                       "ERR unknown request: JUMP 5", "ERR WHATEVERVE needs the client's time",
                       "ERR unknown request: " + QString(40, 'x')};
}

void TestLockstepProtocol::answers()
{
    QFETCH(double, limitS);
    QFETCH(bool, wireTiming);
    QFETCH(QByteArrayList, requests);
    QFETCH(QStringList, answers);
    SimulatorSettings settings = lockstepSettings();
    settings.wireTiming = wireTiming;
    Simulator simulator(settings);
    RunRecord record;
    LockstepProtocol protocol(simulator, record, limitS);
    QCOMPARE(answersTo(protocol, requests), answers);
}

// What the runner asks and tells: the time limit reached, BYE, and an end of its own,
// after which the time limit no longer ends the run.
void TestLockstepProtocol::runEnds()
{
    Simulator simulator(lockstepSettings());
    RunRecord record;
    LockstepProtocol protocol(simulator, record, 1.0);
    QCOMPARE(answersTo(protocol, {"HELLO 1 57600", "BYE 5"}),
             QStringList({"OK 0 1000000000 1", "OK 5"}));
    QVERIFY(protocol.byeSeen());
    protocol.connectionClosed();
    QVERIFY(!protocol.byeSeen());

    protocol.runEnded();
    QCOMPARE(answersTo(protocol, {"SLEEP 2000000000", "SLEEP 7"}),
             QStringList({"END time limit of 1 s reached", "OK 1000000000"}));
    QVERIFY(!protocol.timeLimitReached());

    Simulator other(lockstepSettings());
    LockstepProtocol limited(other, record, 1.0);
    QCOMPARE(answersTo(limited, {"SLEEP 2000000000"}),
             QStringList({"END time limit of 1 s reached"}));
    QVERIFY(limited.timeLimitReached());
    QCOMPARE(other.time(), qint64(1000000000));
}

// LOG and WALLSLEEP rows, and the speed of the first HELLO in the header, read back
// from the file.
void TestLockstepProtocol::recordRows()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("run.csv"));
    Simulator simulator(lockstepSettings());
    RunRecord record;
    std::string error;
    QVERIFY2(record.open(path.toStdString(), error), error.c_str());
    LockstepProtocol protocol(simulator, record, 60.0);
    QCOMPARE(answersTo(protocol, {"HELLO 1 9600", "LOG 1000 6e616d65 76616c7565",
                                  "LOG 2000 - e282ac", "WALLSLEEP 3000", "HELLO 1 57600"}),
             QStringList({"OK 0 60000000000 1", "OK 1000", "OK 2000", "OK 3000",
                          "OK 3000 60000000000 1"}));
    QCOMPARE(protocol.sleepCalls(), 1);
    record.close();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArrayList lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines.at(0).contains("\"baud\":9600"), lines.at(0).constData());
    QCOMPARE(lines.mid(2), QByteArrayList({row("0.000001", "log", "name,value"),
                                           row("0.000002", "log", ",\u20ac"),
                                           row("0.000003", "note", "time.sleep,"), ""}));
}

void TestLockstepProtocol::poseLines()
{
    SimulatorSettings settings = lockstepSettings();
    settings.poseEveryNs = 500000000;
    Simulator simulator(settings);
    RunRecord record;
    LockstepProtocol protocol(simulator, record, 60.0);
    QCOMPARE(answersTo(protocol, {"HELLO 1 57600", "SLEEP 1000000000"}),
             QStringList({"OK 0 60000000000 1", "OK 1000000000"}));
    const char *rest = " x=150.0 y=40.0 bearing=90.0 left=0 right=0 wall=0 line=1\n";
    QCOMPARE(QString::fromStdString(protocol.takePoseLines()),
             QString("pose t=0.000" + QString(rest) + "pose t=0.500" + rest + "pose t=1.000"
                     + rest));
    QVERIFY(protocol.takePoseLines().empty());

    Simulator quiet(lockstepSettings());
    LockstepProtocol without(quiet, record, 60.0);
    QCOMPARE(answersTo(without, {"SLEEP 1000000000"}), QStringList({"OK 1000000000"}));
    QVERIFY(without.takePoseLines().empty());
}

QTEST_GUILESS_MAIN(TestLockstepProtocol)
#include "tst_lockstep_protocol.moc"
