// SPDX-License-Identifier: GPL-3.0-or-later
// Command frames: every request to the robot is exactly 19 bytes, AA FF, a command
// code and a 16-byte parameter area, zero where the command sets nothing. There is
// no length, checksum or terminator; the robot finds frames by their AA FF header.
#ifndef FRAMES_H
#define FRAMES_H

#include <string>
#include <string_view>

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
[[nodiscard]] std::string commandFrame(unsigned char code);
// Byte 3 is 01 for on, 00 for off.
[[nodiscard]] std::string onOffFrame(unsigned char code, bool on);
// Bytes 3 and 4 are the left and right duty (-100..100) in two's complement.
[[nodiscard]] std::string dutyFrame(unsigned char code, int left, int right);
// Byte 3 is a servo position. Limits loaded from the servo limits file may reach past
// one byte; such a position is held at 0 or 255 rather than wrapped round to a far
// away angle.
[[nodiscard]] std::string positionFrame(unsigned char code, int position);
// A non-negative number as ASCII decimal digits from byte 3 on.
[[nodiscard]] std::string digitsFrame(unsigned char code, int number);
// UTF-8 text as Latin-1 bytes from byte 3 on; a character beyond Latin-1 becomes 00 in
// its own place, and only the first 16 places fit the field. Places are counted in
// UTF-16 units, as a text box counts them: a character beyond U+FFFF takes two, each
// byte of a malformed sequence one, and a byte order mark at the start none.
[[nodiscard]] std::string textFrame(unsigned char code, std::string_view utf8);
// The read command of an analog channel 0..5.
[[nodiscard]] unsigned char analogReadCode(int channel);

} // namespace Frames

#endif // FRAMES_H
