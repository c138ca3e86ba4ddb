// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta::Robot against a robot on a pseudo-terminal: the frames it sends (byte for
// byte the panel's), the replies it reads (every tag, each line end, in pieces, after
// leftovers) and its errors (timeouts, wrong tags, bad values, values out of range, a
// line that goes away). The rovanta command and the Python module have suites of
// their own against robot-sim.
#include "portlock.h"
#include "ptyresponder.h"
#include "withoutrootrights.h"

#include "rovanta/protocol/frames.h"

#include <rovanta/ports.h>
#include <rovanta/robot.h>

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using rovanta::Error;
using rovanta::Robot;
using Call = std::function<void(Robot &)>;
// A read call whose value is given back as text, to compare with a table's column.
using Read = std::function<QString(Robot &)>;

Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(PtyResponder::Script)
Q_DECLARE_METATYPE(rovanta::LineEnd)
Q_DECLARE_METATYPE(rovanta::OpenOptions)

namespace {

// The timeout of calls that must time out; the others get a generous one, only a
// failure bound, so that a loaded machine does not make them time out.
constexpr int ShortTimeoutMs = 100;
constexpr double GenerousTimeoutS = 10.0;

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

// The value a read gives, or "error" when it throws.
QString resultOf(const Read &read, Robot &robot)
{
    try {
        return read(robot);
    } catch (const Error &) {
        return QStringLiteral("error");
    }
}

// The lock file of a device, named after it with links resolved.
QString lockPathOf(const QString &device)
{
    return QString::fromStdString(rovanta::detail::lockPathFor(device.toStdString()));
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

Read analogText(int channel)
{
    return [channel](Robot &robot) {
        const rovanta::Analog analog = robot.analog(channel);
        return QString("%1 %2").arg(analog.raw).arg(analog.volts, 0, 'f', 2);
    };
}

} // namespace

Q_DECLARE_METATYPE(std::vector<rovanta::PortInfo>)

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
    void findsThePort_data();
    void findsThePort();
    void opensTheFoundPort();
    void keepsRepliesInStep_data();
    void keepsRepliesInStep();
    void checksTheRobotAnswersOnOpen_data();
    void checksTheRobotAnswersOnOpen();
    void takesThePortLock_data();
    void takesThePortLock();
    void sharesOneRobotAmongThreads();
    void refusesCallsWhenMovedFrom();
    void callsTheInterruptCheckWhileWaiting();
    void stopsWhenDestroyed_data();
    void stopsWhenDestroyed();
    void writesWaitForTheWire();
    void callsGoOnWhileAnotherThreadSleeps();
    void waitingCallsAreServedInTurn();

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
    m_robot->setTimeout(GenerousTimeoutS);
    m_robot->open(m_robotSide->path().toStdString());
    QCOMPARE(m_robotSide->waitForBytes(2 * Frames::FrameSize),
             QByteArray::fromStdString(Frames::commandFrame(Frames::ReadBattery)
                                       + Frames::onOffFrame(Frames::SetIr, true)));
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
    const auto read = [](const char *name, Call call, const char *reply,
                         const std::string &frame) {
        QTest::newRow(name) << call << QByteArray(reply) << QByteArray::fromStdString(frame);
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
                                        << reply
                                        << QByteArray::fromStdString(
                                               commandFrame(analogReadCode(channel)));
    }
    const auto send = [](const char *name, Call call, const std::string &frame) {
        QTest::newRow(name) << call << QByteArray() << QByteArray::fromStdString(frame);
    };
    send("lcd 1", [](Robot &r) { r.lcd(1, "Hi"); }, textFrame(LcdLine1, "Hi"));
    send("lcd 2 latin-1", [](Robot &r) { r.lcd(2, "caf\u00e9 au lait 16"); },
         textFrame(LcdLine2, "caf\u00e9 au lait 16"));
    send("lcd empty", [](Robot &r) { r.lcd(1, ""); }, textFrame(LcdLine1, ""));
    send("led on", [](Robot &r) { r.led(true); }, onOffFrame(SetLed, true));
    send("led off", [](Robot &r) { r.led(false); }, onOffFrame(SetLed, false));
    send("ir on", [](Robot &r) { r.ir(true); }, onOffFrame(SetIr, true));
    send("ir off", [](Robot &r) { r.ir(false); }, onOffFrame(SetIr, false));
    send("motors", [](Robot &r) { r.motors(-100, 37); }, dutyFrame(MotorDuty, -100, 37));
    send("brake", [](Robot &r) { r.brake(); }, dutyFrame(Brake, 100, 100));
    send("buzzer", [](Robot &r) { r.buzzer(1000); }, digitsFrame(Buzzer, 1000));
    send("buzzer off", [](Robot &r) { r.buzzer(0); }, digitsFrame(Buzzer, 0));
    // drive() sends the drive pad's duties: the diagonals halve the inner wheel.
    const struct
    {
        rovanta::Direction direction;
        int speed;
        int left;
        int right;
    } drives[] = {
        {rovanta::Direction::Forward, 60, 60, 60},
        {rovanta::Direction::ForwardRight, 55, 55, 27},
        {rovanta::Direction::Right, 40, 40, -40},
        {rovanta::Direction::BackRight, 55, -55, -27},
        {rovanta::Direction::Back, 70, -70, -70},
        {rovanta::Direction::BackLeft, 100, -50, -100},
        {rovanta::Direction::Left, 30, -30, 30},
        {rovanta::Direction::ForwardLeft, 55, 27, 55},
    };
    for (const auto &drive : drives) {
        const std::string name = "drive " + rovanta::directionName(drive.direction);
        send(name.c_str(), [drive](Robot &r) { r.drive(drive.direction, drive.speed); },
             dutyFrame(MotorDuty, drive.left, drive.right));
    }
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
    // And what follows a line end stays behind until the next call discards it, once
    // its line end has come or the timeout has passed without.
    m_robot->setTimeout(1.0);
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
    // Strict values: only the tag, digits, a '-' where the value may be negative, one
    // point where it has decimals, single commas and the line end.
    const Call sonar = [](Robot &r) { r.sonar(); };
    const Call compass = [](Robot &r) { r.compass(); };
    const Call lines = [](Robot &r) { r.lines(); };
    const struct
    {
        const char *name;
        Call call;
        QByteArray reply;
        const char *quoted;
    } strict[] = {
        {"trailing space", sonar, "SN14 ", "SN14 "},
        {"space in a field", compass, "CP9 ,0,-1", "CP9 ,0,-1"},
        {"CR in a field", compass, "CP90,\r3,3", "CP90,\\r3,3"},
        {"space in a line value", lines, "AD900,10 ,1,2,3,4,5,6", "AD900,10 ,1,2,3,4,5,6"},
        {"exponent", sonar, "SN1e80", "SN1e80"},
        {"plus sign", sonar, "SN+14", "SN+14"},
        {"zero byte", sonar, QByteArray("SN1\0" "4", 5), "SN1\\x004"},
        {"negative distance", sonar, "SN-14", "SN-14"},
        {"negative bearing", compass, "CP-9,0,0", "CP-9,0,0"},
        {"decimal distance", sonar, "SN14.5", "SN14.5"},
        {"two points", battery, "BV8.2.0", "BV8.2.0"},
        {"point without decimals", battery, "BV8.", "BV8."},
        {"repeated tag", battery, "BVBV8.20", "BVBV8.20"},
        {"empty field", compass, "CP9,,1", "CP9,,1"},
        {"nine line values", lines, "AD1,2,3,4,5,6,7,8,9", "AD1,2,3,4,5,6,7,8,9"},
        {"too many digits", sonar, "SN1234567890", "SN1234567890"},
        {"more digits than a double holds", battery, "BV80803065.30657033", "BV80803065.30657033"},
    };
    for (const auto &row : strict) {
        QTest::newRow(row.name) << row.call << row.reply + '\n'
                                << QString("reply \"%1\" to ").arg(row.quoted);
    }
    QTest::newRow("cut, no line end") << Call([](Robot &r) { r.compass(); })
                                      << QByteArray("CP12,4")
                                      << "incomplete or wrong reply \"CP12,4\" to \"read compass\"";
}

void TestClientRobot::refusesWrongReplies()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);

    // Only the cut reply waits for the timeout; the others end at their line end.
    m_robot->setTimeout(2.0);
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
    m_robot->setTimeout(ShortTimeoutMs / 1000.0);
    m_robotSide->answer(PtyResponder::Script{});
    QElapsedTimer clock;
    clock.start();
    const auto error = errorOf([](Robot &r) { r.sonar(); }, *m_robot);
    QVERIFY(clock.elapsed() >= ShortTimeoutMs);
    QVERIFY2(error, "no error");
    QCOMPARE(error->kind(), Error::Kind::NoReply);
    QCOMPARE(QString::fromStdString(error->what()),
             QString("no reply to \"read sonar\" within 0.1 s on %1 at 57600 baud")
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
                                << "\"buzzer\": frequency 30 is out of range 31..12000 "
                                   "(0 stops the buzzer)";
    QTest::newRow("buzzer high") << Call([](Robot &r) { r.buzzer(12001); })
                                 << "\"buzzer\": frequency 12001 is out of range 31..12000 "
                                   "(0 stops the buzzer)";
    QTest::newRow("lcd line") << Call([](Robot &r) { r.lcd(3, "x"); })
                              << "\"LCD\": line 3 is out of range 1..2";
    QTest::newRow("lcd long") << Call([](Robot &r) { r.lcd(1, "12345678901234567"); })
                              << "\"LCD line 1\": text of 17 characters is longer than "
                                 "the display's 16";
    QTest::newRow("lcd euro") << Call([](Robot &r) { r.lcd(2, "5 \u20ac"); })
                              << "\"LCD line 2\": character \"\u20ac\" is not Latin-1, "
                                 "which is all the display shows";
    QTest::newRow("drive speed") << Call([](Robot &r) { r.drive(rovanta::Direction::Back, 101); })
                                 << "\"drive\": speed 101 is out of range 0..100";
    QTest::newRow("timeout zero") << Call([](Robot &r) { r.setTimeout(0); })
                                  << "\"set timeout\": timeout 0 s is out of range 0.001..3600 s";
    QTest::newRow("quiet gap nan") << Call([](Robot &r) { r.setQuietGap(std::nan("")); })
                                   << "\"set quiet gap\": gap nan s is out of range 0..10 s";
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
    QCOMPARE(m_robotSide->receivedBeforeMark().toHex(' '), QByteArray()); // nothing was sent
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
    QVERIFY(error->osError() != 0);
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
    QCOMPARE(missing->osError(), ENOENT);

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
    QCOMPARE(denied->osError(), EACCES);
}

void TestClientRobot::findsThePort_data()
{
    using Ports = std::vector<rovanta::PortInfo>;
    QTest::addColumn<QString>("variable");
    QTest::addColumn<Ports>("ports");
    QTest::addColumn<QString>("found"); // or the error's text

    const rovanta::PortInfo usb0{"/dev/ttyUSB0", "USB serial", "Maker", true};
    const rovanta::PortInfo usb1{"/dev/ttyUSB1", "", "", true};
    const rovanta::PortInfo builtIn{"/dev/ttyS0", "", "", false};
    QTest::newRow("variable wins") << "sim:/tmp/x" << Ports{usb0} << "sim:/tmp/x";
    QTest::newRow("one adapter") << "" << Ports{builtIn, usb0} << "/dev/ttyUSB0";
    QTest::newRow("no adapter")
        << "" << Ports{builtIn}
        << "no port given (ROVANTA_PORT is not set) and no USB serial adapter found; "
           "ports: /dev/ttyS0";
    QTest::newRow("two adapters")
        << "" << Ports{usb0, builtIn, usb1}
        << "no port given (ROVANTA_PORT is not set) and 2 USB serial adapters found; "
           "ports: /dev/ttyUSB0, /dev/ttyS0, /dev/ttyUSB1";
    QTest::newRow("no ports") << "" << Ports{}
                              << "no port given (ROVANTA_PORT is not set) and no USB serial "
                                 "adapter found; ports: none";
}

void TestClientRobot::findsThePort()
{
    QFETCH(QString, variable);
    QFETCH(std::vector<rovanta::PortInfo>, ports);
    QFETCH(QString, found);

    try {
        QCOMPARE(QString::fromStdString(rovanta::findPort(variable.toStdString(), ports)), found);
    } catch (const Error &error) {
        QCOMPARE(error.kind(), Error::Kind::OpenFailed);
        QCOMPARE(QString::fromUtf8(error.what()), found);
    }
}

// A Robot given no port opens the one ROVANTA_PORT names.
void TestClientRobot::opensTheFoundPort()
{
    m_robot.reset();
    qputenv("ROVANTA_PORT", m_robotSide->path().toLocal8Bit());
    m_robotSide->answer("BV7.50");
    Robot robot("");
    qunsetenv("ROVANTA_PORT");
    QCOMPARE(QString::fromStdString(robot.port()), m_robotSide->path());
}

void TestClientRobot::stopsWhenDestroyed_data()
{
    QTest::addColumn<Call>("calls");
    QTest::addColumn<QByteArray>("sent");

    using namespace Frames;
    const QByteArray duty = QByteArray::fromStdString(dutyFrame(MotorDuty, 10, 10));
    const QByteArray brake = QByteArray::fromStdString(dutyFrame(Brake, 100, 100));
    QTest::newRow("never driven") << Call([](Robot &r) { r.led(true); })
                                  << QByteArray::fromStdString(onOffFrame(SetLed, true));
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
    const std::string duty = Frames::dutyFrame(Frames::MotorDuty, 10, 10);
    QCOMPARE(m_robot->hasDriven(), sent.contains(QByteArray::fromStdString(duty)));
    m_robot.reset();
    QCOMPARE(m_robotSide->receivedBeforeMark().toHex(' '), sent.toHex(' '));
}

// A pseudo-terminal takes any number of frames at once; a write returns only once its
// frame can have crossed the wire, so that frames never queue behind each other. Only a
// lower bound on the time: a loaded machine takes longer, never shorter.
void TestClientRobot::writesWaitForTheWire()
{
    constexpr int Baud = 9600;
    constexpr int Count = 40;
    m_robot->open(m_robotSide->path().toStdString(), Baud, {false, false});
    QElapsedTimer writing;
    writing.start();
    for (int i = 0; i < Count; ++i)
        m_robot->motors(i % 100, 0);
    QVERIFY(writing.elapsed() >= qint64(Count) * 1000 * 10 * Frames::FrameSize / Baud);
    m_robot->close();
    QCOMPARE(m_robotSide->waitForBytes(Count * Frames::FrameSize).size(),
             Count * Frames::FrameSize);
}

namespace {

// Whether the thread is blocked in a futex wait: waiting for a lock or a condition.
bool waitsOnAFutex(pid_t thread)
{
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    int number = -1;
    return syscall >> number && number == 202;
}

} // namespace

// A thread in sleep() does not hold the Robot: another thread's calls go on meanwhile.
// The sleeper is woken by its interrupt check, once the other thread's calls are done
// (or, when they never come, after the failure bound).
void TestClientRobot::callsGoOnWhileAnotherThreadSleeps()
{
    constexpr int Calls = 5;
    m_robotSide->answer("SN35\n");
    std::atomic<bool> wake{false};
    std::atomic<bool> asleep{false};
    std::atomic<int> done{0};
    struct Woken
    {
    };
    std::thread::id sleeperId;
    m_robot->setInterruptCheck([&] {
        if (std::this_thread::get_id() == sleeperId && (asleep = true, wake.load()))
            throw Woken();
    });
    // The sleeper waits until its id is known to the interrupt check.
    std::atomic<bool> started{false};
    std::thread sleeper([&] {
        while (!started) {
        }
        try {
            m_robot->sleep(3600);
        } catch (const Woken &) {
        }
    });
    sleeperId = sleeper.get_id();
    started = true;
    QTRY_VERIFY_WITH_TIMEOUT(asleep.load(), PtyResponder::WaitMs);
    std::thread caller([&] {
        for (int i = 0; i < Calls; ++i) {
            if (m_robot->sonar() == 35)
                ++done;
        }
    });
    (void)QTest::qWaitFor([&] { return done.load() == Calls; }, 30000);
    const int doneWhileAsleep = done;
    wake = true;
    sleeper.join();
    caller.join();
    QCOMPARE(doneWhileAsleep, Calls);
}

// Calls that wait for the Robot are served in the order they asked: a thread that
// calls again at once waits behind the one that was waiting already.
void TestClientRobot::waitingCallsAreServedInTurn()
{
    using namespace Frames;
    m_robotSide->answer(ReadSonar, "SN35\n");
    m_robotSide->answer(ReadCompass, "CP90,1,-2\n");
    m_robotSide->answer(ReadBattery, "BV7.40\n");
    std::atomic<pid_t> waiter{0};
    std::thread::id holderId;
    std::atomic<bool> held{false};
    // The holder's first call keeps the Robot until the other thread waits for it.
    m_robot->setInterruptCheck([&] {
        if (std::this_thread::get_id() != holderId || held)
            return;
        held = true;
        QElapsedTimer bound;
        bound.start();
        while ((waiter == 0 || !waitsOnAFutex(waiter)) && bound.elapsed() < 30000)
            std::this_thread::yield();
    });
    std::atomic<bool> started{false};
    std::thread holder([&] {
        while (!started) {
        }
        m_robot->sonar();
        m_robot->compass();
    });
    holderId = holder.get_id();
    started = true;
    // The other thread asks only once the holder has the Robot, however the two are
    // scheduled.
    std::thread other([&] {
        waiter = pid_t(::gettid());
        while (!held)
            std::this_thread::yield();
        m_robot->battery();
    });
    holder.join();
    other.join();
    QCOMPARE(m_robotSide->receivedBeforeMark().toHex(' '),
             QByteArray::fromStdString(commandFrame(ReadSonar) + commandFrame(ReadBattery)
                                       + commandFrame(ReadCompass))
                 .toHex(' '));
}

void TestClientRobot::keepsRepliesInStep_data()
{
    QTest::addColumn<rovanta::LineEnd>("lineEnd");
    QTest::addColumn<Read>("read");
    QTest::addColumn<PtyResponder::Script>("first");
    QTest::addColumn<QString>("firstResult");
    QTest::addColumn<QByteArray>("late"); // sent once the second call waits
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("secondResult");

    using rovanta::LineEnd;
    const Read sonar = [](Robot &r) { return QString::number(r.sonar()); };
    const Read battery = [](Robot &r) { return QString::number(r.battery(), 'f', 2); };
    const PtyResponder::Script silent{};
    // An answer later than the timeout must not answer the next request.
    QTest::newRow("late answer, no line end")
        << LineEnd::None << sonar << silent << "error" << QByteArray("SN142")
        << QByteArray("SN35") << "35";
    QTest::newRow("late answer, LF")
        << LineEnd::Lf << sonar << silent << "error" << QByteArray("SN142\n")
        << QByteArray("SN35\n") << "35";
    QTest::newRow("late answer, auto")
        << LineEnd::Auto << sonar << silent << "error" << QByteArray("SN142")
        << QByteArray("SN35") << "35";
    // A reply cut by a pause longer than the quiet gap: where replies end with a line
    // end it is whole only at its line end; without, a cut that leaves no well-formed
    // value waits for the rest.
    QTest::newRow("cut, LF")
        << LineEnd::Lf << sonar << PtyResponder::Script{{"SN14", "2\n"}, 40, false} << "142"
        << QByteArray() << QByteArray("SN35\n") << "35";
    QTest::newRow("cut, CR LF")
        << LineEnd::CrLf << sonar << PtyResponder::Script{{"SN14", "2\r\n"}, 40, false}
        << "142" << QByteArray() << QByteArray("SN35\r\n") << "35";
    QTest::newRow("cut at the point, no line end")
        << LineEnd::None << battery << PtyResponder::Script{{"BV8.", "20"}, 40, false}
        << "8.20" << QByteArray() << QByteArray("BV7.40") << "7.40";
    // A reply cut past the timeout fails, and its rest is not the next reply.
    QTest::newRow("cut past the timeout, LF")
        << LineEnd::Lf << sonar << PtyResponder::Script{{"SN14"}, 0, false} << "error"
        << QByteArray("2\n") << QByteArray("SN35\n") << "35";
    QTest::newRow("bytes after the line end")
        << LineEnd::Lf << sonar << PtyResponder::Script{{"SN14\nSN"}, 0, false} << "14"
        << QByteArray("99\n") << QByteArray("SN35\n") << "35";
}

void TestClientRobot::keepsRepliesInStep()
{
    QFETCH(rovanta::LineEnd, lineEnd);
    QFETCH(Read, read);
    QFETCH(PtyResponder::Script, first);
    QFETCH(QString, firstResult);
    QFETCH(QByteArray, late);
    QFETCH(QByteArray, second);
    QFETCH(QString, secondResult);

    m_robot->setLineEnd(lineEnd);
    m_robot->setTimeout(firstResult == "error" ? ShortTimeoutMs / 1000.0 : GenerousTimeoutS);
    m_robotSide->answer(first);
    QCOMPARE(resultOf(read, *m_robot), firstResult);
    m_robotSide->answer(second);
    m_robot->setTimeout(GenerousTimeoutS);
    // The late bytes come when the second call first waits: before its request, if it
    // waits for the line to settle; else after the request, as if they answered it.
    bool lateSent = late.isEmpty();
    m_robot->setInterruptCheck([&] {
        if (!lateSent)
            m_robotSide->send(late);
        lateSent = true;
    });
    QCOMPARE(resultOf(read, *m_robot), secondResult);
    m_robot->setInterruptCheck({});
    QVERIFY(lateSent);
}

void TestClientRobot::checksTheRobotAnswersOnOpen_data()
{
    QTest::addColumn<PtyResponder::Script>("answer");
    QTest::addColumn<rovanta::OpenOptions>("options");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("opens");

    using namespace Frames;
    const QByteArray check = QByteArray::fromStdString(commandFrame(ReadBattery));
    const QByteArray irOn = QByteArray::fromStdString(onOffFrame(SetIr, true));
    const PtyResponder::Script answers{{"BV8.20"}, 0, false};
    const PtyResponder::Script silent{};
    QTest::newRow("answers") << answers << rovanta::OpenOptions{} << check + irOn << true;
    QTest::newRow("silent") << silent << rovanta::OpenOptions{} << check << false;
    QTest::newRow("garbled") << PtyResponder::Script{{"\xf0\x0f\n"}, 0, false}
                             << rovanta::OpenOptions{} << check << false;
    QTest::newRow("silent, not checked")
        << silent << rovanta::OpenOptions{false, true} << irOn << true;
    QTest::newRow("answers, IR left off")
        << answers << rovanta::OpenOptions{true, false} << check << true;
}

void TestClientRobot::checksTheRobotAnswersOnOpen()
{
    QFETCH(PtyResponder::Script, answer);
    QFETCH(rovanta::OpenOptions, options);
    QFETCH(QByteArray, sent);
    QFETCH(bool, opens);

    m_robot->close();
    m_robotSide->answer(answer);
    Robot robot;
    // Only a silent robot waits for the timeout.
    robot.setTimeout(answer.pieces.isEmpty() ? ShortTimeoutMs / 1000.0 : GenerousTimeoutS);
    const auto error = errorOf([&](Robot &r) { r.open(m_robotSide->path().toStdString(),
                                                      Robot::DefaultBaud, options); }, robot);
    QCOMPARE(robot.isOpen(), opens);
    QCOMPARE(m_robotSide->receivedBeforeMark().toHex(' '), sent.toHex(' '));
    if (opens)
        return;
    QVERIFY(error);
    QCOMPARE(error->kind(), Error::Kind::OpenFailed);
    const QString text = QString::fromUtf8(error->what());
    QVERIFY2(text.startsWith("no answer from the robot on " + m_robotSide->path()
                             + " at 57600 baud: the robot listens at 57600 unless its firmware "
                               "was built otherwise; check the speed, the cable and the power, "
                               "or run rovanta-port-doctor"),
             qPrintable(text));
}

void TestClientRobot::takesThePortLock_data()
{
    QTest::addColumn<QString>("plant"); // what lies at the lock path before opening
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("message"); // empty: it opens

    QTest::newRow("free") << "" << false << "";
    QTest::newRow("stale") << "stale" << false << "";
    QTest::newRow("held") << "held" << false
                          << "port {port} is busy: held by {holder} (pid 1, user ";
    QTest::newRow("held, opened through a link")
        << "ours" << true << "port {port} is busy: held by {holder} (pid {pid}, user ";
    QTest::newRow("a FIFO")
        << "fifo" << false
        << "cannot open {port} at 57600 baud: its lock {lock} is not a readable file";
}

void TestClientRobot::takesThePortLock()
{
    QFETCH(QString, plant);
    QFETCH(bool, throughLink);
    QFETCH(QString, message);

    m_robot->close();
    const QString lockPath = lockPathOf(m_robotSide->path());
    if (::access("/var/lock", W_OK) != 0)
        QSKIP("the lock folder is not writable here");
    QVERIFY(!QFileInfo::exists(lockPath));
    QTemporaryDir folder;
    const QString port = throughLink ? folder.filePath("robot") : m_robotSide->path();
    QVERIFY(QFile::link(m_robotSide->path(), folder.filePath("robot")));
    const QByteArray lock = lockPath.toLocal8Bit();
    if (plant == "stale") {
        pid_t gone = 4000000;
        while (::kill(gone, 0) == 0 || errno == EPERM)
            ++gone;
        QVERIFY(writeFile(lockPath, QByteArray::number(gone).rightJustified(10) + '\n'));
    } else if (plant == "held") {
        QVERIFY(writeFile(lockPath, "         1\n"));
    } else if (plant == "ours") {
        m_robot->open(m_robotSide->path().toStdString());
    } else if (plant == "fifo") {
        QVERIFY(::mkfifo(lock.constData(), 0644) == 0);
    }
    std::string holder;
    std::ifstream comm(plant == "ours" ? "/proc/self/comm" : "/proc/1/comm");
    std::getline(comm, holder);

    Robot robot;
    const auto error =
        errorOf([&](Robot &r) { r.open(port.toStdString(), 57600, {false, false}); }, robot);
    const QString expected = QString(message)
                                 .replace("{port}", port)
                                 .replace("{holder}", QString::fromStdString(holder))
                                 .replace("{pid}", QString::number(::getpid()))
                                 .replace("{lock}", lockPath);
    if (plant == "held" || plant == "fifo")
        QFile::remove(lockPath);
    if (message.isEmpty()) {
        QVERIFY2(!error, error ? error->what() : "");
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readLine(), QByteArray::number(::getpid()).rightJustified(10) + '\n');
        robot.close();
        QVERIFY(!QFileInfo::exists(lockPath));
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->kind(), Error::Kind::OpenFailed);
    QVERIFY2(QString::fromUtf8(error->what()).startsWith(expected), error->what());
}

namespace {

std::atomic<int> qtMessages{0};

void countMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++qtMessages;
}

} // namespace

// One Robot shared by threads: each call is whole, and no thread gets a Qt warning.
void TestClientRobot::sharesOneRobotAmongThreads()
{
    using namespace Frames;
    m_robotSide->answer(ReadBattery, "BV7.40\n");
    m_robotSide->answer(ReadSonar, "SN142\n");
    m_robotSide->answer(ReadCompass, "CP90,1,-2\n");
    m_robotSide->answer(ReadLineSensors, "AD100,900,1,2,3,4,5,1023\n");
    const QVector<QPair<Read, QString>> calls = {
        {[](Robot &r) { return QString::number(r.battery()); }, "7.4"},
        {[](Robot &r) { return QString::number(r.sonar()); }, "142"},
        {compassText, "90 1 -2"},
        {linesText, "100 900 1 2 3 4 5 1023"},
        {[](Robot &r) {
             r.motors(10, -10);
             return QString("sent");
         },
         "sent"},
    };
    constexpr int Threads = 8;
    constexpr int CallsEach = 500;
    std::atomic<int> wrong{0};
    std::atomic<int> errors{0};
    qtMessages = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countMessage);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < CallsEach; ++i) {
                const auto &call = calls.at((t + i) % calls.size());
                const QString result = resultOf(call.first, *m_robot);
                if (result == "error")
                    ++errors;
                else if (result != call.second)
                    ++wrong;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    qInstallMessageHandler(previous);
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(qtMessages.load(), 0);
    qInfo("%d of %d calls ended in an error", errors.load(), Threads * CallsEach);
}

void TestClientRobot::refusesCallsWhenMovedFrom()
{
    Robot moved(std::move(*m_robot));
    QCOMPARE(moved.battery(), 7.4);
    const Call calls[] = {[](Robot &r) { r.battery(); }, [](Robot &r) { r.motors(0, 0); },
                          [](Robot &r) { r.setTimeout(10); },
                          [](Robot &r) { r.open("/dev/null"); }};
    for (const Call &call : calls) {
        const auto error = errorOf(call, *m_robot);
        QVERIFY(error);
        QCOMPARE(error->kind(), Error::Kind::OpenFailed);
        QVERIFY2(QString::fromUtf8(error->what()).startsWith("this Robot was moved from"),
                 error->what());
    }
    QVERIFY(!m_robot->isOpen());
    Robot assigned;
    assigned = std::move(moved);
    QCOMPARE(assigned.battery(), 7.4);
}

void TestClientRobot::callsTheInterruptCheckWhileWaiting()
{
    struct Interrupted
    {
    };
    int checks = 0;
    m_robot->setTimeout(5.0);
    m_robot->setInterruptCheck([&] {
        if (++checks == 3)
            throw Interrupted();
    });
    m_robotSide->answer(PtyResponder::Script{});
    bool interrupted = false;
    try {
        m_robot->sonar();
    } catch (const Interrupted &) {
        interrupted = true;
    }
    QVERIFY(interrupted);
    QCOMPARE(checks, 3);
    m_robot->setInterruptCheck({});
    m_robotSide->answer("SN35\n");
    QCOMPARE(m_robot->sonar(), 35.0);
}

QTEST_GUILESS_MAIN(TestClientRobot)
#include "tst_client_robot.moc"
