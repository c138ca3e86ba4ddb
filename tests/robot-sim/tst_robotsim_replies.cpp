// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated robot's reply texts with each line end, and what the simulator shows:
// its plain log lines (faults and speed notes included), the pose line and the LCD in
// its live view.
#include "rovanta/sim/commands.h"
#include "rovanta/sim/liveview.h"
#include "rovanta/sim/replies.h"
#include "rovanta/sim/robot.h"
#include "rovanta/sim/simulator.h"

#include "stdstrings.h"

#include <QtTest>

using namespace RobotSim;

Q_DECLARE_METATYPE(RobotSim::LineEnd)
Q_DECLARE_METATYPE(RobotSim::Pose)

class TestRobotSimReplies : public QObject
{
    Q_OBJECT

private slots:
    void formatsReplies_data();
    void formatsReplies();
    void namesLineEnds_data();
    void namesLineEnds();
    void printsPlainLines_data();
    void printsPlainLines();
    void marksFaultsInPlainLines_data();
    void marksFaultsInPlainLines();
    void printsPoseLines_data();
    void printsPoseLines();
    void liveViewShowsLcdAsRobotDoes();
};

void TestRobotSimReplies::formatsReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("sent");

    const std::array<int, LineSensorCount> line{100, 100, 271, 900, 735, 100, 100, 1023};
    QTest::newRow("battery, none") << qtBytes(batteryReply(7.406)) << LineEnd::None << QByteArray("BV7.41");
    QTest::newRow("battery, lf") << qtBytes(batteryReply(8.2)) << LineEnd::Lf << QByteArray("BV8.20\n");
    QTest::newRow("battery, crlf") << qtBytes(batteryReply(6.0)) << LineEnd::CrLf
                                   << QByteArray("BV6.00\r\n");
    QTest::newRow("buttons") << qtBytes(buttonsReply(3)) << LineEnd::None << QByteArray("BU3");
    QTest::newRow("obstacles, lf") << qtBytes(obstaclesReply(2)) << LineEnd::Lf << QByteArray("OB2\n");
    QTest::newRow("compass, crlf") << qtBytes(compassReply({359, -3, 2})) << LineEnd::CrLf
                                   << QByteArray("CP359,-3,2\r\n");
    QTest::newRow("sonar") << qtBytes(sonarReply(142)) << LineEnd::None << QByteArray("SN142");
    QTest::newRow("line sensors, lf") << qtBytes(lineSensorsReply(line)) << LineEnd::Lf
                                      << QByteArray("AD100,100,271,900,735,100,100,1023\n");
    QTest::newRow("analog 3") << qtBytes(analogReply(3, 512)) << LineEnd::None << QByteArray("AC3512");
    QTest::newRow("analog 0, crlf") << qtBytes(analogReply(0, 7)) << LineEnd::CrLf
                                    << QByteArray("AC07\r\n");
}

void TestRobotSimReplies::formatsReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, sent);
    QCOMPARE(withLineEnd(stdBytes(reply), lineEnd), sent);
}

void TestRobotSimReplies::namesLineEnds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<LineEnd>("lineEnd");

    QTest::newRow("none") << "none" << true << LineEnd::None;
    QTest::newRow("lf") << "lf" << true << LineEnd::Lf;
    QTest::newRow("crlf") << "crlf" << true << LineEnd::CrLf;
    QTest::newRow("upper case") << "LF" << false << LineEnd::None;
    QTest::newRow("cr") << "cr" << false << LineEnd::None;
    QTest::newRow("empty") << "" << false << LineEnd::None;
}

void TestRobotSimReplies::namesLineEnds()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(LineEnd, lineEnd);

    const std::optional<LineEnd> found = lineEndFromName(stdText(name));
    QCOMPARE(bool(found), known);
    if (known) {
        QCOMPARE(*found, lineEnd);
        QCOMPARE(lineEndName(*found), name);
    }
}

void TestRobotSimReplies::printsPlainLines_data()
{
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("meaning");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");

    const QByteArray battery = QByteArray::fromHex("AAFFD7") + QByteArray(16, '\0');
    const QByteArray ledOn = QByteArray::fromHex("AAFFFD01") + QByteArray(15, '\0');
    const QByteArray fullText = QByteArray::fromHex("AAFFFA") + QByteArray("0123456789abcdef");
    QTest::newRow("read") << false << battery << "read battery" << QByteArray("BV7.41")
                          << "rx AA FF D7 00.. | read battery | tx BV7.41";
    QTest::newRow("read, crlf") << false << battery << "read battery" << QByteArray("BV7.41\r\n")
                                << "rx AA FF D7 00.. | read battery | tx BV7.41\\r\\n";
    QTest::newRow("no reply") << false << ledOn << "LED on" << QByteArray()
                              << "rx AA FF FD 01 00.. | LED on | no reply";
    QTest::newRow("no zero fill")
        << false << fullText << "LCD line 1 \"0123456789abcdef\"" << QByteArray()
        << "rx AA FF FA 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 | "
           "LCD line 1 \"0123456789abcdef\" | no reply";
    QTest::newRow("one zero at the end")
        << false << fullText.left(18) + '\0' << "LCD line 1 \"0123456789abcde\"" << QByteArray()
        << "rx AA FF FA 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 00 | "
           "LCD line 1 \"0123456789abcde\" | no reply";
    QTest::newRow("skipped") << true << QByteArray::fromHex("01AAFF") << QString() << QByteArray()
                             << "skip 01 AA FF | not a frame (3 bytes)";
}

void TestRobotSimReplies::printsPlainLines()
{
    QFETCH(bool, skipped);
    QFETCH(QByteArray, received);
    QFETCH(QString, meaning);
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);

    LogEntry entry;
    entry.skipped = skipped;
    entry.received = stdBytes(received);
    entry.meaning = stdText(meaning);
    entry.reply = stdBytes(reply);
    QCOMPARE(plainLine(entry), line);
}

void TestRobotSimReplies::marksFaultsInPlainLines_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<int>("damaged");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<QString>("end");

    QTest::newRow("lost") << QByteArray("SN142") << true << 0 << 0 << "| lost SN142";
    QTest::newRow("noise") << QByteArray("SN1\xb3" "2") << false << 1 << 0
                           << "| tx SN1\\xb32 (noise in 1 byte)";
    QTest::newRow("split") << QByteArray("SN142\n") << false << 0 << 2
                           << "| tx SN142\\n (split 2+4)";
    QTest::newRow("noise and split") << QByteArray("SN\xb1\xb4" "2") << false << 2 << 4
                                     << "| tx SN\\xb1\\xb42 (noise in 2 bytes, split 4+1)";
}

void TestRobotSimReplies::marksFaultsInPlainLines()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, lost);
    QFETCH(int, damaged);
    QFETCH(int, splitAt);
    QFETCH(QString, end);

    LogEntry entry;
    entry.received = stdBytes(QByteArray::fromHex("AAFFAB") + QByteArray(16, '\0'));
    entry.meaning = "read sonar";
    entry.reply = stdBytes(reply);
    entry.lost = lost;
    entry.damaged = damaged;
    entry.splitAt = splitAt;
    QCOMPARE(plainLine(entry), QStringLiteral("rx AA FF AB 00.. | read sonar ") + end);
}

void TestRobotSimReplies::printsPoseLines_data()
{
    QTest::addColumn<Pose>("pose");
    QTest::addColumn<int>("dutyValue");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("line");

    const Pose start{150, 40, 90};
    QTest::newRow("at the start") << start << 0 << 0.0
                                  << "pose t=0.000 x=150.0 y=40.0 bearing=90.0 left=0 right=0 "
                                     "wall=0 line=1";
    QTest::newRow("off the line, rounding up")
        << Pose{20.04, 100.06, 359.96} << 0 << 0.25
        << "pose t=0.250 x=20.0 y=100.1 bearing=0.0 left=0 right=0 wall=0 line=0";
    QTest::newRow("driving") << start << -40 << 1.5
                             << "pose t=1.500 x=132.0 y=40.0 bearing=90.0 left=-40 right=-40 "
                                "wall=0 line=0";
    QTest::newRow("against the west wall")
        << Pose{10, 100, 270} << 50 << 1.0
        << "pose t=1.000 x=8.0 y=100.0 bearing=270.0 left=50 right=50 wall=1 line=0";
    QTest::newRow("standing at the north wall")
        << Pose{100, 192, 0} << 0 << 0.0
        << "pose t=0.000 x=100.0 y=192.0 bearing=0.0 left=0 right=0 wall=1 line=0";
}

void TestRobotSimReplies::printsPoseLines()
{
    QFETCH(Pose, pose);
    QFETCH(int, dutyValue);
    QFETCH(double, seconds);
    QFETCH(QString, line);

    World world(1);
    world.setPose(pose);
    world.setDuties(dutyValue, dutyValue);
    world.step(seconds);
    QCOMPARE(poseLine(world), line);
}

// The LCD box holds exactly 16 cells per line, blanks included, as sent by the panel.
void TestRobotSimReplies::liveViewShowsLcdAsRobotDoes()
{
    Simulator simulator(SimulatorSettings{});
    Robot &robot = simulator.robot();
    const auto send = [&robot](const QByteArray &hex) {
        QByteArray bytes = QByteArray::fromHex(hex);
        bytes.append(QByteArray(FrameSize - bytes.size(), '\0'));
        (void)robot.handle(*decodeFrame(view(bytes)));
    };
    send("AAFFFA" + QByteArray("Hello world").toHex());
    send("AAFFF9" + QByteArray("0123456789abcdef").toHex());

    const QStringList lines = qtLines(liveView(simulator, ViewSettings{}));
    QVERIFY2(lines.filter(QStringLiteral("|Hello world     |")).size() == 1,
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter(QStringLiteral("|0123456789abcdef|")).size() == 1,
             qPrintable(lines.join('\n')));
}

QTEST_GUILESS_MAIN(TestRobotSimReplies)
#include "tst_robotsim_replies.moc"
