// SPDX-License-Identifier: GPL-3.0-or-later
// Command frames: every request to the robot is exactly 19 bytes, AA FF, a command
// code and a 16-byte parameter area, zero where the command sets nothing. There is
// no length, checksum or terminator; the robot finds frames by their AA FF header.
#ifndef FRAMES_H
#define FRAMES_H

#include <QByteArray>
#include <QString>

namespace Frames {

constexpr int FrameSize = 19;
constexpr int ParameterStart = 3;
constexpr int ParameterSize = FrameSize - ParameterStart;

enum Command : unsigned char {
    ReadObstacles = 0xD5,
    ReadButtons = 0xD6,
    ReadBattery = 0xD7,
    ReadLineSensors = 0xD8,
    ReadSonar = 0xAB,
    ReadCompass = 0xAC,
    ReadAnalog0 = 0xDF, // channel n is ReadAnalog0 - n, down to 0xDA for channel 5
    SetLed = 0xFD,
    SetIr = 0xF8,
    MotorDuty = 0xF6,
    Brake = 0xF5,
    Buzzer = 0xAD,
    LcdLine1 = 0xFA,
    LcdLine2 = 0xF9,
    PanServo = 0xFC,
    TiltServo = 0xFB,
    LiftServo = 0x9F,
    GripServo = 0xAA,
};

// A frame with no parameters.
[[nodiscard]] QByteArray commandFrame(unsigned char code);
// Byte 3 is 01 for on, 00 for off.
[[nodiscard]] QByteArray onOffFrame(unsigned char code, bool on);
// Bytes 3 and 4 are the left and right duty (-100..100) in two's complement.
[[nodiscard]] QByteArray dutyFrame(unsigned char code, int left, int right);
// Byte 3 is a servo position. Limits loaded from the servo limits file may reach past
// one byte; such a position is held at 0 or 255 rather than wrapped round to a far
// away angle.
[[nodiscard]] QByteArray positionFrame(unsigned char code, int position);
// A non-negative number as ASCII decimal digits from byte 3 on.
[[nodiscard]] QByteArray digitsFrame(unsigned char code, int number);
// Text as Latin-1 bytes from byte 3 on; a character beyond Latin-1 becomes 00 in its
// own place, and only the first 16 characters fit the field.
[[nodiscard]] QByteArray textFrame(unsigned char code, const QString &text);
// The read command of an analog channel 0..5.
[[nodiscard]] unsigned char analogReadCode(int channel);

} // namespace Frames

#endif // FRAMES_H
