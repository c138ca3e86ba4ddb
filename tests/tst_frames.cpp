// SPDX-License-Identifier: GPL-3.0-or-later
// The command frames as plain bytes: the layout every command shares and the encoding
// of each kind of parameter.
// Each control's frame through the window is in tst_commands, robot-sim's reading
// of the frames in tst_protocol_roundtrip.
#include "frames.h"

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

    const QString sixteen = QStringLiteral("Rovanta Explorer");
    QTest::newRow("read battery") << commandFrame(ReadBattery) << frame("AAFFD7");
    QTest::newRow("grip code is the header byte")
        << commandFrame(GripServo) << frame("AAFFAA");
    const char *analogReads[] = {"AAFFDF", "AAFFDE", "AAFFDD", "AAFFDC", "AAFFDB", "AAFFDA"};
    for (int channel = 0; channel < 6; ++channel) {
        QTest::addRow("read analog %d", channel)
            << commandFrame(analogReadCode(channel)) << frame(analogReads[channel]);
    }
    QTest::newRow("led on") << onOffFrame(SetLed, true) << frame("AAFFFD01");
    QTest::newRow("ir off") << onOffFrame(SetIr, false) << frame("AAFFF800");

    QTest::newRow("duty -100 100") << dutyFrame(MotorDuty, -100, 100) << frame("AAFFF69C64");
    QTest::newRow("duty -1 0") << dutyFrame(MotorDuty, -1, 0) << frame("AAFFF6FF00");
    QTest::newRow("duty 0 0") << dutyFrame(MotorDuty, 0, 0) << frame("AAFFF6");
    QTest::newRow("duty 100 -1") << dutyFrame(MotorDuty, 100, -1) << frame("AAFFF664FF");
    QTest::newRow("brake") << dutyFrame(Brake, 100, 100) << frame("AAFFF56464");

    QTest::newRow("position 145") << positionFrame(PanServo, 145) << frame("AAFFFC91");
    QTest::newRow("position 255") << positionFrame(TiltServo, 255) << frame("AAFFFBFF");
    QTest::newRow("position 256 held at 255")
        << positionFrame(LiftServo, 256) << frame("AAFF9FFF");
    QTest::newRow("position 300 held at 255")
        << positionFrame(LiftServo, 300) << frame("AAFF9FFF");
    QTest::newRow("position -5 held at 0") << positionFrame(GripServo, -5) << frame("AAFFAA00");

    QTest::newRow("digits 31") << digitsFrame(Buzzer, 31) << frame("AAFFAD3331");
    QTest::newRow("digits 1000") << digitsFrame(Buzzer, 1000) << frame("AAFFAD31303030");
    QTest::newRow("digits 12000") << digitsFrame(Buzzer, 12000) << frame("AAFFAD3132303030");

    QTest::newRow("text empty") << textFrame(LcdLine1, QString()) << frame("AAFFFA");
    QTest::newRow("text Hi") << textFrame(LcdLine1, "Hi") << frame("AAFFFA4869");
    QTest::newRow("text 16 characters fill the field")
        << textFrame(LcdLine2, sixteen) << frame("AAFFF9526F76616E7461204578706C6F726572");
    QTest::newRow("text beyond 16 characters is cut")
        << textFrame(LcdLine2, sixteen + "!?") << frame("AAFFF9526F76616E7461204578706C6F726572");
    QTest::newRow("text latin-1 e acute")
        << textFrame(LcdLine1, QString::fromUtf8("caf\u00e9!")) << frame("AAFFFA636166E921");
    QTest::newRow("text euro keeps later positions")
        << textFrame(LcdLine1, QString::fromUtf8("1\u20ac=2")) << frame("AAFFFA31003D32");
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
