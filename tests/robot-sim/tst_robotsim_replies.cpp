// The simulated robot's reply texts with each line end, and what the simulator shows:
// its plain log lines and the LCD in its live view.
#include "commands.h"
#include "liveview.h"
#include "replies.h"
#include "robot.h"

#include <QtTest>

using namespace RobotSim;

Q_DECLARE_METATYPE(RobotSim::LineEnd)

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
    void liveViewShowsLcdAsRobotDoes();
};

void TestRobotSimReplies::formatsReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("sent");

    const std::array<int, LineSensorCount> line{100, 100, 271, 900, 735, 100, 100, 1023};
    QTest::newRow("battery, none") << batteryReply(7.406) << LineEnd::None << QByteArray("BV7.41");
    QTest::newRow("battery, lf") << batteryReply(8.2) << LineEnd::Lf << QByteArray("BV8.20\n");
    QTest::newRow("battery, crlf") << batteryReply(6.0) << LineEnd::CrLf
                                   << QByteArray("BV6.00\r\n");
    QTest::newRow("buttons") << buttonsReply(3) << LineEnd::None << QByteArray("BU3");
    QTest::newRow("obstacles, lf") << obstaclesReply(2) << LineEnd::Lf << QByteArray("OB2\n");
    QTest::newRow("compass, crlf") << compassReply({359, -3, 2}) << LineEnd::CrLf
                                   << QByteArray("CP359,-3,2\r\n");
    QTest::newRow("sonar") << sonarReply(142) << LineEnd::None << QByteArray("SN142");
    QTest::newRow("line sensors, lf") << lineSensorsReply(line) << LineEnd::Lf
                                      << QByteArray("AD100,100,271,900,735,100,100,1023\n");
    QTest::newRow("analog 3") << analogReply(3, 512) << LineEnd::None << QByteArray("AC3512");
    QTest::newRow("analog 0, crlf") << analogReply(0, 7) << LineEnd::CrLf
                                    << QByteArray("AC07\r\n");
}

void TestRobotSimReplies::formatsReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, sent);
    QCOMPARE(withLineEnd(reply, lineEnd), sent);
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

    const std::optional<LineEnd> found = lineEndFromName(name);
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

    QCOMPARE(plainLine({skipped, received, meaning, reply}), line);
}

// The LCD box holds exactly 16 cells per line, blanks included, as sent by the panel.
void TestRobotSimReplies::liveViewShowsLcdAsRobotDoes()
{
    Robot robot(1);
    const auto send = [&robot](const QByteArray &hex) {
        QByteArray bytes = QByteArray::fromHex(hex);
        bytes.append(QByteArray(FrameSize - bytes.size(), '\0'));
        (void)robot.handle(*decodeFrame(bytes));
    };
    send("AAFFFA" + QByteArray("Hello world").toHex());
    send("AAFFF9" + QByteArray("0123456789abcdef").toHex());

    const QStringList lines = liveView(robot, {}, ViewSettings{});
    QVERIFY2(lines.filter(QStringLiteral("|Hello world     |")).size() == 1,
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter(QStringLiteral("|0123456789abcdef|")).size() == 1,
             qPrintable(lines.join('\n')));
}

QTEST_GUILESS_MAIN(TestRobotSimReplies)
#include "tst_robotsim_replies.moc"
