// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta::Robot against a robot on a pseudo-terminal: the frames it sends (byte for
// byte the panel's), the replies it reads (every tag, each line end, in pieces, after
// leftovers) and its errors (timeouts, wrong tags, bad values, values out of range, a
// line that goes away). The rovanta command and the Python module have suites of
// their own against robot-sim.
#include "ptyresponder.h"
#include "withoutrootrights.h"

#include "frames.h"

#include <rovanta/robot.h>

#include <QtTest>

#include <functional>
#include <optional>
#include <sys/stat.h>

using rovanta::Error;
using rovanta::Robot;
using Call = std::function<void(Robot &)>;
// A read call whose value is given back as text, to compare with a table's column.
using Read = std::function<QString(Robot &)>;

Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Read)

namespace {

constexpr int ShortTimeoutMs = 100;

// Runs the call and returns the error it throws, if any.
std::optional<Error> errorOf(const Call &call, Robot &robot)
{
    try {
        call(robot);
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

QString obstaclesText(Robot &robot)
{
    const rovanta::Obstacles obstacles = robot.obstacles();
    return QString("%1%2").arg(int(obstacles.left)).arg(int(obstacles.right));
}

QString compassText(Robot &robot)
{
    const rovanta::Compass compass = robot.compass();
    return QString("%1 %2 %3").arg(compass.bearing).arg(compass.roll).arg(compass.pitch);
}

QString linesText(Robot &robot)
{
    QStringList values;
    for (int value : robot.lines())
        values << QString::number(value);
    return values.join(' ');
}

Read analogText(int channel)
{
    return [channel](Robot &robot) {
        const rovanta::Analog analog = robot.analog(channel);
        return QString("%1 %2").arg(analog.raw).arg(analog.volts, 0, 'f', 2);
    };
}

} // namespace

class TestClientRobot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void framesAreThePanels_data();
    void framesAreThePanels();
    void readsEveryReply_data();
    void readsEveryReply();
    void readsRepliesInPieces_data();
    void readsRepliesInPieces();
    void discardsLeftovers();
    void refusesWrongReplies_data();
    void refusesWrongReplies();
    void timesOutWithoutReply();
    void refusesValuesOutOfRange_data();
    void refusesValuesOutOfRange();
    void takesTheRangesEnds();
    void reportsALostLine();
    void reportsOpenFailures();
    void stopsWhenDestroyed_data();
    void stopsWhenDestroyed();

private:
    std::unique_ptr<PtyResponder> m_robotSide;
    std::unique_ptr<Robot> m_robot;
};

void TestClientRobot::init()
{
    m_robotSide = std::make_unique<PtyResponder>();
    if (!m_robotSide->isValid())
        QSKIP("no pseudo-terminal can be had here");
    // Opening reads the battery once and switches the IR emitters on.
    m_robotSide->answer("BV7.40");
    m_robot = std::make_unique<Robot>();
    m_robot->setTimeout(1000); // generous: the machine may be loaded
    m_robot->open(m_robotSide->path().toStdString());
    QCOMPARE(m_robotSide->waitForBytes(2 * Frames::FrameSize),
             Frames::commandFrame(Frames::ReadBattery) + Frames::onOffFrame(Frames::SetIr, true));
    m_robotSide->forget();
}

void TestClientRobot::cleanup()
{
    if (m_robot)
        m_robot->close();
    m_robot.reset();
    m_robotSide.reset();
}

void TestClientRobot::framesAreThePanels_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("frame");

    using namespace Frames;
    const auto read = [](const char *name, Call call, const char *reply, QByteArray frame) {
        QTest::newRow(name) << call << QByteArray(reply) << frame;
    };
    read("battery", [](Robot &r) { r.battery(); }, "BV8.2", commandFrame(ReadBattery));
    read("obstacles", [](Robot &r) { r.obstacles(); }, "OB0", commandFrame(ReadObstacles));
    read("buttons", [](Robot &r) { r.button(); }, "BU0", commandFrame(ReadButtons));
    read("compass", [](Robot &r) { r.compass(); }, "CP1,2,3", commandFrame(ReadCompass));
    read("sonar", [](Robot &r) { r.sonar(); }, "SN42", commandFrame(ReadSonar));
    read("lines", [](Robot &r) { r.lines(); }, "AD1,2,3,4,5,6,7,8",
         commandFrame(ReadLineSensors));
    for (int channel = 0; channel < 6; ++channel) {
        const QByteArray name = "analog " + QByteArray::number(channel);
        const QByteArray reply = "AC" + QByteArray::number(channel) + "512";
        QTest::newRow(name.constData()) << Call([channel](Robot &r) { r.analog(channel); })
                                        << reply << commandFrame(analogReadCode(channel));
    }
    const auto send = [](const char *name, Call call, QByteArray frame) {
        QTest::newRow(name) << call << QByteArray() << frame;
    };
    send("lcd 1", [](Robot &r) { r.lcd(1, "Hi"); }, textFrame(LcdLine1, "Hi"));
    send("lcd 2 latin-1", [](Robot &r) { r.lcd(2, "caf\u00e9 au lait 16"); },
         textFrame(LcdLine2, QString::fromUtf8("caf\u00e9 au lait 16")));
    send("lcd empty", [](Robot &r) { r.lcd(1, ""); }, textFrame(LcdLine1, QString()));
    send("led on", [](Robot &r) { r.led(true); }, onOffFrame(SetLed, true));
    send("led off", [](Robot &r) { r.led(false); }, onOffFrame(SetLed, false));
    send("ir on", [](Robot &r) { r.ir(true); }, onOffFrame(SetIr, true));
    send("ir off", [](Robot &r) { r.ir(false); }, onOffFrame(SetIr, false));
    send("motors", [](Robot &r) { r.motors(-100, 37); }, dutyFrame(MotorDuty, -100, 37));
    send("brake", [](Robot &r) { r.brake(); }, dutyFrame(Brake, 100, 100));
    send("stop", [](Robot &r) { r.stop(); }, dutyFrame(Brake, 100, 100));
    send("buzzer", [](Robot &r) { r.buzzer(1000); }, digitsFrame(Buzzer, 1000));
    send("pan", [](Robot &r) { r.servo(rovanta::Servo::Pan, 145); },
         positionFrame(PanServo, 145));
    send("tilt", [](Robot &r) { r.servo(rovanta::Servo::Tilt, 0); },
         positionFrame(TiltServo, 0));
    send("lift", [](Robot &r) { r.servo(rovanta::Servo::Lift, 255); },
         positionFrame(LiftServo, 255));
    send("grip", [](Robot &r) { r.servo(rovanta::Servo::Grip, 90); },
         positionFrame(GripServo, 90));
}

void TestClientRobot::framesAreThePanels()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, frame);

    m_robotSide->answer(reply + '\n');
    call(*m_robot);
    const QByteArray sent = m_robotSide->waitForBytes(Frames::FrameSize);
    QVERIFY2(sent == frame, qPrintable("sent " + sent.toHex(' ') + ", panel " + frame.toHex(' ')));
}

void TestClientRobot::readsEveryReply_data()
{
    QTest::addColumn<Read>("read");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");

    const struct
    {
        const char *tag;
        Read read;
        const char *reply;
        const char *expected;
    } rows[] = {
        {"BV", [](Robot &r) { return QString::number(r.battery()); }, "BV7.40", "7.4"},
        {"OB left", obstaclesText, "OB1", "10"},
        {"OB both", obstaclesText, "OB3", "11"},
        {"BU", [](Robot &r) { return QString::number(r.button()); }, "BU2", "2"},
        {"CP", compassText, "CP123,4,-5", "123 4 -5"},
        {"SN", [](Robot &r) { return QString::number(r.sonar()); }, "SN35", "35"},
        {"AD", linesText, "AD100,900,1,2,3,4,5,1023", "100 900 1 2 3 4 5 1023"},
        {"AC0", analogText(0), "AC01023", "1023 5.00"},
        {"AC3", analogText(3), "AC3512", "512 2.50"},
        {"AC5", analogText(5), "AC50", "0 0.00"},
    };
    const struct
    {
        const char *name;
        const char *bytes;
    } lineEnds[] = {{"none", ""}, {"LF", "\n"}, {"CR LF", "\r\n"}};
    for (const auto &row : rows) {
        for (const auto &end : lineEnds) {
            QTest::addRow("%s, %s", row.tag, end.name)
                << row.read << QByteArray(row.reply) + end.bytes << QString(row.expected);
        }
    }
}

void TestClientRobot::readsEveryReply()
{
    QFETCH(Read, read);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);

    m_robotSide->answer(reply);
    QCOMPARE(read(*m_robot), expected);
}

void TestClientRobot::readsRepliesInPieces_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("pauseMs");

    // Pauses shorter than the quiet gap (3 ms at 57600 baud) inside a reply without a
    // line end; with a line end the pause may be long where the text so far is not yet
    // a whole reply.
    QTest::newRow("two, no line end") << QList<QByteArray>{"AD100,900,1,", "2,3,4,5,1023"} << 0;
    QTest::newRow("three, no line end")
        << QList<QByteArray>{"A", "D100,900,1,2,3,4,", "5,1023"} << 0;
    QTest::newRow("two, LF, long pause")
        << QList<QByteArray>{"AD100,900,1,2", ",3,4,5,1023\n"} << 50;
    QTest::newRow("line end alone, CR LF")
        << QList<QByteArray>{"AD100,900,1,2,3,4,5,1023\r", "\n"} << 1;
}

void TestClientRobot::readsRepliesInPieces()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, pauseMs);

    m_robotSide->answer(PtyResponder::Script{pieces, pauseMs, false});
    QCOMPARE(linesText(*m_robot), QString("100 900 1 2 3 4 5 1023"));
}

void TestClientRobot::discardsLeftovers()
{
    // A late reply to an earlier request lies on the line before the call.
    m_robotSide->send("SN99\nBV");
    m_robotSide->answer("BV8.20");
    QCOMPARE(m_robot->battery(), 8.2);
    // And what follows a line end stays behind until the next call discards it.
    m_robotSide->answer("SN35\nAD1,2");
    QCOMPARE(m_robot->sonar(), 35.0);
    m_robotSide->answer("BU1\n");
    QCOMPARE(m_robot->button(), 1);
}

void TestClientRobot::refusesWrongReplies_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");

    const Call battery = [](Robot &r) { r.battery(); };
    QTest::newRow("other tag") << battery << QByteArray("SN35\n")
                               << "wrong reply \"SN35\" to \"read battery\"";
    QTest::newRow("other channel") << Call([](Robot &r) { r.analog(0); })
                                   << QByteArray("AC1512\n")
                                   << "wrong reply \"AC1512\" to \"read analog 0\"";
    QTest::newRow("no tag") << battery << QByteArray("hello\n")
                            << "wrong reply \"hello\" to \"read battery\"";
    QTest::newRow("not a number") << battery << QByteArray("BVx.y\r\n")
                                  << "reply \"BVx.y\" to \"read battery\"";
    QTest::newRow("button 4") << Call([](Robot &r) { r.button(); }) << QByteArray("BU4\n")
                              << "reply \"BU4\" to \"read buttons\"";
    QTest::newRow("seven lines") << Call([](Robot &r) { r.lines(); })
                                 << QByteArray("AD1,2,3,4,5,6,7\n")
                                 << "reply \"AD1,2,3,4,5,6,7\" to \"read line sensors\"";
    QTest::newRow("analog beyond 10 bits") << Call([](Robot &r) { r.analog(2); })
                                           << QByteArray("AC21024\n")
                                           << "reply \"AC21024\" to \"read analog 2\"";
    QTest::newRow("cut, no line end") << Call([](Robot &r) { r.compass(); })
                                      << QByteArray("CP12,4")
                                      << "incomplete or wrong reply \"CP12,4\" to \"read compass\"";
}

void TestClientRobot::refusesWrongReplies()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);

    m_robot->setTimeout(ShortTimeoutMs * 3);
    m_robotSide->answer(reply);
    const auto error = errorOf(call, *m_robot);
    QVERIFY2(error, "no error");
    QCOMPARE(error->kind(), Error::Kind::BadReply);
    const QString text = QString::fromStdString(error->what());
    QVERIFY2(text.startsWith(message), qPrintable(text));
    QVERIFY2(text.contains(" on " + m_robotSide->path() + " at 57600 baud"), qPrintable(text));
}

void TestClientRobot::timesOutWithoutReply()
{
    m_robot->setTimeout(ShortTimeoutMs);
    m_robotSide->answer(PtyResponder::Script{});
    QElapsedTimer clock;
    clock.start();
    const auto error = errorOf([](Robot &r) { r.sonar(); }, *m_robot);
    QVERIFY(clock.elapsed() >= ShortTimeoutMs);
    QVERIFY2(error, "no error");
    QCOMPARE(error->kind(), Error::Kind::NoReply);
    QCOMPARE(QString::fromStdString(error->what()),
             QString("no reply to \"read sonar\" within 100 ms on %1 at 57600 baud")
                 .arg(m_robotSide->path()));
}

void TestClientRobot::refusesValuesOutOfRange_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("message");

    QTest::newRow("left duty") << Call([](Robot &r) { r.motors(101, 0); })
                               << "\"motor duty\": left duty 101 is out of range -100..100";
    QTest::newRow("right duty") << Call([](Robot &r) { r.motors(0, -101); })
                                << "\"motor duty\": right duty -101 is out of range -100..100";
    QTest::newRow("servo high") << Call([](Robot &r) { r.servo(rovanta::Servo::Grip, 256); })
                                << "\"grip servo\": position 256 is out of range 0..255";
    QTest::newRow("servo low") << Call([](Robot &r) { r.servo(rovanta::Servo::Pan, -1); })
                               << "\"pan servo\": position -1 is out of range 0..255";
    QTest::newRow("buzzer low") << Call([](Robot &r) { r.buzzer(30); })
                                << "\"buzzer\": frequency 30 is out of range 31..12000";
    QTest::newRow("buzzer high") << Call([](Robot &r) { r.buzzer(12001); })
                                 << "\"buzzer\": frequency 12001 is out of range 31..12000";
    QTest::newRow("lcd line") << Call([](Robot &r) { r.lcd(3, "x"); })
                              << "\"LCD\": line 3 is out of range 1..2";
    QTest::newRow("lcd long") << Call([](Robot &r) { r.lcd(1, "12345678901234567"); })
                              << "\"LCD line 1\": text of 17 characters is longer than "
                                 "the display's 16";
    QTest::newRow("lcd euro") << Call([](Robot &r) { r.lcd(2, "5 \u20ac"); })
                              << "\"LCD line 2\": character \"\u20ac\" is not Latin-1, "
                                 "which is all the display shows";
    QTest::newRow("analog channel") << Call([](Robot &r) { r.analog(6); })
                                    << "\"read analog\": channel 6 is out of range 0..5";
}

void TestClientRobot::refusesValuesOutOfRange()
{
    QFETCH(Call, call);
    QFETCH(QString, message);

    const auto error = errorOf(call, *m_robot);
    QVERIFY2(error, "no error");
    QCOMPARE(error->kind(), Error::Kind::OutOfRange);
    QCOMPARE(QString::fromUtf8(error->what()), message);
    QTest::qWait(20);
    QCOMPARE(m_robotSide->received().toHex(' '), QByteArray()); // nothing was sent
}

void TestClientRobot::takesTheRangesEnds()
{
    m_robot->motors(-100, 100);
    m_robot->servo(rovanta::Servo::Lift, 0);
    m_robot->servo(rovanta::Servo::Lift, 255);
    m_robot->buzzer(31);
    m_robot->buzzer(12000);
    m_robot->lcd(1, "1234567890123456");
    QCOMPARE(m_robotSide->waitForBytes(6 * Frames::FrameSize).size(), 6 * Frames::FrameSize);
}

void TestClientRobot::reportsALostLine()
{
    m_robotSide->answer(PtyResponder::Script{{}, 0, true});
    const auto error = errorOf([](Robot &r) { r.battery(); }, *m_robot);
    QVERIFY2(error, "no error");
    QCOMPARE(error->kind(), Error::Kind::LinkLost);
    const QString text = QString::fromUtf8(error->what());
    QVERIFY2(text.startsWith("link lost during \"read battery\" on " + m_robotSide->path()),
             qPrintable(text));
    QVERIFY(!m_robot->isOpen());
    const auto next = errorOf([](Robot &r) { r.battery(); }, *m_robot);
    QVERIFY(next);
    QCOMPARE(QString::fromUtf8(next->what()), QString("\"read battery\": no port is open"));
}

void TestClientRobot::reportsOpenFailures()
{
    const auto missing = errorOf([](Robot &r) { r.open("/dev/no-such-robot", 38400); },
                                 *m_robot);
    QVERIFY(missing);
    QCOMPARE(missing->kind(), Error::Kind::OpenFailed);
    const QString missingText = QString::fromUtf8(missing->what());
    QVERIFY2(missingText.startsWith("cannot open /dev/no-such-robot at 38400 baud: "),
             qPrintable(missingText));
    QVERIFY(!missingText.contains("rovanta-port-doctor"));

    // A port that this user may not open: the doctor is named.
    Robot other;
    const QByteArray path = m_robotSide->path().toLocal8Bit();
    QVERIFY(::chmod(path.constData(), 0600) == 0);
    WithoutRootRights nobody;
    if (!nobody.isOk())
        QSKIP("cannot run without root rights here");
    const auto denied = errorOf([&](Robot &r) { r.open(path.toStdString()); }, other);
    QVERIFY(denied);
    QCOMPARE(denied->kind(), Error::Kind::OpenFailed);
    QVERIFY2(QString::fromUtf8(denied->what()).contains("run rovanta-port-doctor"),
             denied->what());
}

void TestClientRobot::stopsWhenDestroyed_data()
{
    QTest::addColumn<Call>("calls");
    QTest::addColumn<QByteArray>("sent");

    using namespace Frames;
    const QByteArray duty = dutyFrame(MotorDuty, 10, 10);
    const QByteArray brake = dutyFrame(Brake, 100, 100);
    QTest::newRow("never driven") << Call([](Robot &r) { r.led(true); })
                                  << onOffFrame(SetLed, true);
    QTest::newRow("driven") << Call([](Robot &r) { r.motors(10, 10); }) << duty + brake;
    QTest::newRow("driven, braked") << Call([](Robot &r) {
        r.motors(10, 10);
        r.brake();
    }) << duty + brake + brake;
    QTest::newRow("braked, never driven") << Call([](Robot &r) { r.brake(); }) << brake;
}

// A program that never drove the motors sends no brake when it ends.
void TestClientRobot::stopsWhenDestroyed()
{
    QFETCH(Call, calls);
    QFETCH(QByteArray, sent);

    calls(*m_robot);
    QCOMPARE(m_robot->hasDriven(), sent.contains(Frames::dutyFrame(Frames::MotorDuty, 10, 10)));
    m_robot.reset();
    QTest::qWait(50);
    QCOMPARE(m_robotSide->waitForBytes(sent.size()).toHex(' '), sent.toHex(' '));
}

QTEST_GUILESS_MAIN(TestClientRobot)
#include "tst_client_robot.moc"
