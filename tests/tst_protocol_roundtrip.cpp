// SPDX-License-Identifier: GPL-3.0-or-later
// One protocol check across the panel and the simulator: every command the panel can
// send, built by the panel's frame builders, is decoded by robot-sim's decoder and
// compared with what the control means; every reply robot-sim can give is read by the
// panel's reply reader into the values the panel should show. The byte layouts on each
// side alone are left to tst_frames, tst_replies and the robot-sim suites.
#include "rovanta/protocol/frames.h"
#include "rovanta/protocol/replies.h"

#include "rovanta/sim/commands.h"
#include "rovanta/sim/replies.h"
#include "rovanta/sim/robot.h"

#include "stdstrings.h"

#include <QtTest>

using RobotSim::CommandKind;
using RobotSim::LineEnd;
using Replies::Target;

namespace {

// The sixteen bytes of an LCD line: the given bytes, then the zero fill.
QByteArray lcdField(const QByteArray &bytes)
{
    return bytes + QByteArray(RobotSim::ParameterSize - bytes.size(), '\0');
}

// "101" for the check states true, false, true.
QByteArray bytes(const std::string &frame)
{
    return QByteArray::fromStdString(frame);
}

QString checksText(const std::vector<bool> &checks)
{
    QString text;
    for (bool check : checks)
        text += check ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

const struct
{
    LineEnd lineEnd;
    const char *name;
} lineEnds[] = {{LineEnd::None, "none"}, {LineEnd::Lf, "LF"}, {LineEnd::CrLf, "CR LF"}};

} // namespace

class TestProtocolRoundtrip : public QObject
{
    Q_OBJECT

private slots:
    void commandMeaning_data();
    void commandMeaning();
    void replyValues_data();
    void replyValues();
};

// The columns hold the intended meaning: the command the robot should take, its
// parameters, and the display group that the robot's answer fills (None: no answer).
void TestProtocolRoundtrip::commandMeaning_data()
{
    using namespace Frames;
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("answer");

    auto row = [](const char *tag, const std::string &frame, CommandKind kind, int index,
                  int value, Target answer) -> QTestData & {
        return QTest::newRow(tag) << bytes(frame) << int(kind) << index << value << 0 << 0
                                  << QByteArray() << int(answer);
    };
    row("read battery", commandFrame(ReadBattery), CommandKind::ReadBattery, 0, 0,
        Target::Battery);
    row("read obstacles", commandFrame(ReadObstacles), CommandKind::ReadObstacles, 0, 0,
        Target::Obstacles);
    row("read buttons", commandFrame(ReadButtons), CommandKind::ReadButtons, 0, 0,
        Target::Buttons);
    row("read compass", commandFrame(ReadCompass), CommandKind::ReadCompass, 0, 0,
        Target::Compass);
    row("read sonar", commandFrame(ReadSonar), CommandKind::ReadSonar, 0, 0, Target::Sonar);
    row("read line sensors", commandFrame(ReadLineSensors), CommandKind::ReadLineSensors, 0, 0,
        Target::LineSensors);
    for (int channel = 0; channel < Replies::AnalogChannels; ++channel) {
        QTest::addRow("read analog %d", channel)
            << bytes(commandFrame(analogReadCode(channel))) << int(CommandKind::ReadAnalog)
            << channel << 0 << 0 << 0 << QByteArray() << int(Target::Analog);
    }

    row("LED on", onOffFrame(SetLed, true), CommandKind::SetLed, 0, 1, Target::None);
    row("LED off", onOffFrame(SetLed, false), CommandKind::SetLed, 0, 0, Target::None);
    row("IR on (also sent by Open)", onOffFrame(SetIr, true), CommandKind::SetIr, 0, 1,
        Target::None);
    row("IR off", onOffFrame(SetIr, false), CommandKind::SetIr, 0, 0, Target::None);

    const int duties[][2] = {{-100, 100}, {100, -100}, {0, 0}, {-1, 1}, {-100, -100}};
    for (const auto &duty : duties) {
        QTest::addRow("motor duty %d %d", duty[0], duty[1])
            << bytes(dutyFrame(MotorDuty, duty[0], duty[1])) << int(CommandKind::MotorDuty) << 0
            << 0
            << duty[0] << duty[1] << QByteArray() << int(Target::None);
    }
    QTest::newRow("brake") << bytes(dutyFrame(Brake, 100, 100)) << int(CommandKind::Brake) << 0 << 0
                           << 100 << 100 << QByteArray() << int(Target::None);

    for (int hertz : {31, 1000, 12000}) {
        QTest::addRow("buzzer %d", hertz) << bytes(digitsFrame(Buzzer, hertz))
                                          << int(CommandKind::Buzzer) << 0 << hertz << 0 << 0
                                          << QByteArray() << int(Target::None);
    }

    const struct
    {
        const char *tag;
        QString text;
        QByteArray field;
    } texts[] = {
        {"empty", QString(), lcdField("")},
        {"one character", QStringLiteral("H"), lcdField("H")},
        {"16 characters", QStringLiteral("Rovanta Explorer"), "Rovanta Explorer"},
        {"17 characters, the last cut", QStringLiteral("Rovanta Explorers"),
         "Rovanta Explorer"},
        {"Latin-1", QStringLiteral("caf\u00e9"), lcdField("caf\xe9")},
        {"euro sign keeps its place", QStringLiteral("1\u20ac2"),
         lcdField(QByteArray("1\0" "2", 3))},
        {"emoji, two UTF-16 units", QStringLiteral("a\U0001F600b"),
         lcdField(QByteArray("a\0\0b", 4))},
    };
    const struct
    {
        unsigned char code;
        int index;
    } lines[] = {{LcdLine1, 0}, {LcdLine2, 1}};
    for (const auto &line : lines) {
        for (const auto &text : texts) {
            QTest::addRow("LCD line %d, %s", line.index + 1, text.tag)
                << bytes(textFrame(line.code, text.text.toStdString()))
                << int(CommandKind::LcdLine) << line.index
                << 0 << 0 << 0 << text.field << int(Target::None);
        }
    }

    const struct
    {
        const char *name;
        unsigned char code;
        RobotSim::ServoIndex index;
    } servos[] = {{"pan", PanServo, RobotSim::PanServo},
                  {"tilt", TiltServo, RobotSim::TiltServo},
                  {"lift", LiftServo, RobotSim::LiftServo},
                  {"grip", GripServo, RobotSim::GripServo}};
    // Positions past one byte come from a servo limits file; they are held at the ends.
    const int positions[][2] = {{0, 0}, {255, 255}, {300, 255}, {-5, 0}};
    for (const auto &servo : servos) {
        for (const auto &position : positions) {
            QTest::addRow("%s servo %d", servo.name, position[0])
                << bytes(positionFrame(servo.code, position[0])) << int(CommandKind::Servo)
                << int(servo.index) << position[1] << 0 << 0 << QByteArray()
                << int(Target::None);
        }
    }
}

void TestProtocolRoundtrip::commandMeaning()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(int, value);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(QByteArray, text);
    QFETCH(int, answer);

    QCOMPARE(frame.size(), RobotSim::FrameSize);
    const std::optional<RobotSim::Command> command = RobotSim::decodeFrame(view(frame));
    QVERIFY2(command, qPrintable("robot-sim refuses " + frame.toHex(' ')));
    const QString meaning = qtText(RobotSim::describeCommand(*command));
    QVERIFY2(int(command->kind) == kind,
             qPrintable(frame.toHex(' ') + " is read as " + meaning));
    QVERIFY2(command->index == index && command->value == value && command->left == left
                 && command->right == right,
             qPrintable(frame.toHex(' ') + " is read as " + meaning));
    if (command->kind == CommandKind::LcdLine)
        QCOMPARE(qtBytes(command->text).toHex(' '), text.toHex(' '));

    // The simulated robot answers a read with the tag that fills the control's own group.
    RobotSim::Robot robot(1);
    const std::string reply = robot.handle(*command);
    const Replies::Reply read = Replies::readReply(reply);
    QVERIFY2(int(read.target) == answer, qPrintable(meaning + " is answered by " + QString::fromStdString(reply)));
    if (read.target == Target::Analog)
        QCOMPARE(read.channel, index);
}

void TestProtocolRoundtrip::replyValues_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("checks");
    QTest::addColumn<int>("bar");

    using namespace RobotSim;
    for (const auto &end : lineEnds) {
        auto row = [&end](const std::string &reply) -> QTestData & {
            return QTest::addRow("%s, %s", reply.c_str(), end.name)
                   << qtBytes(withLineEnd(reply, end.lineEnd));
        };
        const char *pressed[] = {"000", "100", "010", "001"};
        for (int button = 0; button <= 3; ++button) {
            row(buttonsReply(button)) << int(Target::Buttons) << 0 << QStringList()
                                      << QString(pressed[button]) << 0;
        }
        const char *near[] = {"00", "10", "01", "11"};
        for (int bits = 0; bits <= 3; ++bits) {
            row(obstaclesReply(bits)) << int(Target::Obstacles) << 0 << QStringList()
                                      << QString(near[bits]) << 0;
        }
        row(batteryReply(World::FullBattery))
            << int(Target::Battery) << 0 << QStringList{"8.20 v"} << QString() << 8;
        row(batteryReply(World::EmptyBattery))
            << int(Target::Battery) << 0 << QStringList{"6.00 v"} << QString() << 6;
        row(batteryReply(7.405))
            << int(Target::Battery) << 0 << QStringList{"7.41 v"} << QString() << 7;
        row(compassReply({359, -45, 45})) << int(Target::Compass) << 0
                                          << QStringList{"359", "-45", "45"} << QString() << 0;
        row(compassReply({0, 0, 0}))
            << int(Target::Compass) << 0 << QStringList{"0", "0", "0"} << QString() << 0;
        row(sonarReply(0)) << int(Target::Sonar) << 0 << QStringList{"0"} << QString() << 0;
        row(sonarReply(284)) << int(Target::Sonar) << 0 << QStringList{"284"} << QString() << 0;
        row(lineSensorsReply({0, 1, 2, 3, 1020, 1021, 1022, 1023}))
            << int(Target::LineSensors) << 0
            << QStringList{"0", "1", "2", "3", "1020", "1021", "1022", "1023"} << QString()
            << 0;
        for (int channel = 0; channel < AnalogChannelCount; ++channel) {
            row(analogReply(channel, 0))
                << int(Target::Analog) << channel << QStringList{"0.00v"} << QString() << 0;
            row(analogReply(channel, 1023))
                << int(Target::Analog) << channel << QStringList{"5.00v"} << QString() << 0;
        }
        row(analogReply(3, 512))
            << int(Target::Analog) << 3 << QStringList{"2.50v"} << QString() << 0;
    }
}

void TestProtocolRoundtrip::replyValues()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, target);
    QFETCH(int, channel);
    QFETCH(QStringList, texts);
    QFETCH(QString, checks);
    QFETCH(int, bar);

    const Replies::Reply read = Replies::readReply(reply.toStdString());
    QCOMPARE(int(read.target), target);
    QCOMPARE(read.channel, channel);
    QStringList readTexts;
    for (const std::string &text : read.texts)
        readTexts << QString::fromStdString(text);
    QCOMPARE(readTexts, texts);
    QCOMPARE(checksText(read.checks), checks);
    QCOMPARE(read.barValue, bar);
    QVERIFY(!read.wrongConnection);
}

QTEST_GUILESS_MAIN(TestProtocolRoundtrip)
#include "tst_protocol_roundtrip.moc"
