// SPDX-License-Identifier: GPL-3.0-or-later
// The command frames as plain bytes: the layout every command shares and the encoding
// of each kind of parameter.
// Each control's frame through the window is in tst_commands, robot-sim's reading
// of the frames in tst_protocol_roundtrip.
#include "rovanta/protocol/frames.h"

#include <QtTest>

using namespace Frames;

namespace {

// AA FF, the given code and parameter bytes, zero-filled to the frame's 19 bytes.
QByteArray frame(const char *hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    return bytes + QByteArray(FrameSize - bytes.size(), '\0');
}

} // namespace

class TestFrames : public QObject
{
    Q_OBJECT

private slots:
    void builders_data();
    void builders();
};

void TestFrames::builders_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    const auto row = [](const char *name, const std::string &built, const char *expected) {
        QTest::newRow(name) << QByteArray::fromStdString(built) << frame(expected);
    };
    const std::string sixteen = "Rovanta Explorer";
    row("read battery", commandFrame(ReadBattery), "AAFFD7");
    row("grip code is the header byte", commandFrame(GripServo), "AAFFAA");
    const char *analogReads[] = {"AAFFDF", "AAFFDE", "AAFFDD", "AAFFDC", "AAFFDB", "AAFFDA"};
    for (int channel = 0; channel < 6; ++channel) {
        QTest::addRow("read analog %d", channel)
            << QByteArray::fromStdString(commandFrame(analogReadCode(channel)))
            << frame(analogReads[channel]);
    }
    row("led on", onOffFrame(SetLed, true), "AAFFFD01");
    row("ir off", onOffFrame(SetIr, false), "AAFFF800");

    row("duty -100 100", dutyFrame(MotorDuty, -100, 100), "AAFFF69C64");
    row("duty -1 0", dutyFrame(MotorDuty, -1, 0), "AAFFF6FF00");
    row("duty 0 0", dutyFrame(MotorDuty, 0, 0), "AAFFF6");
    row("duty 100 -1", dutyFrame(MotorDuty, 100, -1), "AAFFF664FF");
    row("brake", dutyFrame(Brake, 100, 100), "AAFFF56464");

    row("position 145", positionFrame(PanServo, 145), "AAFFFC91");
    row("position 255", positionFrame(TiltServo, 255), "AAFFFBFF");
    row("position 256 held at 255", positionFrame(LiftServo, 256), "AAFF9FFF");
    row("position 300 held at 255", positionFrame(LiftServo, 300), "AAFF9FFF");
    row("position -5 held at 0", positionFrame(GripServo, -5), "AAFFAA00");

    row("digits 31", digitsFrame(Buzzer, 31), "AAFFAD3331");
    row("digits 1000", digitsFrame(Buzzer, 1000), "AAFFAD31303030");
    row("digits 12000", digitsFrame(Buzzer, 12000), "AAFFAD3132303030");
    row("digits negative", digitsFrame(Buzzer, -5), "AAFFAD2D35");

    row("text empty", textFrame(LcdLine1, ""), "AAFFFA");
    row("text Hi", textFrame(LcdLine1, "Hi"), "AAFFFA4869");
    row("text 16 characters fill the field", textFrame(LcdLine2, sixteen),
        "AAFFF9526F76616E7461204578706C6F726572");
    row("text beyond 16 characters is cut", textFrame(LcdLine2, sixteen + "!?"),
        "AAFFF9526F76616E7461204578706C6F726572");
    row("text latin-1 e acute", textFrame(LcdLine1, "caf\u00e9!"), "AAFFFA636166E921");
    row("text euro keeps later positions", textFrame(LcdLine1, "1\u20ac=2"), "AAFFFA31003D32");
    // Places are UTF-16 units, as the panel's text box counts them.
    row("text emoji takes two places", textFrame(LcdLine1, "a\U0001F600b"), "AAFFFA61000062");
    row("text emoji cut after its first place",
        textFrame(LcdLine1, sixteen.substr(0, 15) + "\U0001F600"),
        "AAFFFA526F76616E7461204578706C6F726500");
    row("text each malformed byte takes a place", textFrame(LcdLine1, "a\xe2\x82" "b\xff"),
        "AAFFFA6100006200");
    row("text surrogate in UTF-8 takes three places", textFrame(LcdLine1, "\xed\xa0\x80" "a"),
        "AAFFFA00000061");
    row("text byte order mark at the start takes none", textFrame(LcdLine1, "\xef\xbb\xbf" "Hi"),
        "AAFFFA4869");
    row("text byte order mark later takes one", textFrame(LcdLine1, "H\xef\xbb\xbfi"),
        "AAFFFA480069");
    row("text zero character", textFrame(LcdLine1, std::string("a\0b", 3)), "AAFFFA610062");
}

void TestFrames::builders()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.size(), FrameSize);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

QTEST_MAIN(TestFrames)
#include "tst_frames.moc"
