// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's command set as the simulator reads it: the table of command codes, the
// check that tells whether some bytes can be (the start of) a command frame, and the
// decoder that turns one 19-byte frame into a command with a readable meaning.
#ifndef ROBOTSIM_COMMANDS_H
#define ROBOTSIM_COMMANDS_H

#include <optional>
#include <string>
#include <string_view>

namespace RobotSim {

constexpr int FrameSize = 19;
constexpr int ParameterStart = 3;
constexpr int ParameterSize = FrameSize - ParameterStart;
constexpr unsigned char HeaderFirst = 0xAA;
constexpr unsigned char HeaderSecond = 0xFF;

enum class CommandKind {
    ReadBattery,
    ReadObstacles,
    ReadButtons,
    ReadCompass,
    ReadSonar,
    ReadLineSensors,
    ReadAnalog,
    SetLed,
    SetIr,
    MotorDuty,
    Brake,
    Buzzer,
    LcdLine,
    Servo,
};

enum ServoIndex { PanServo, TiltServo, LiftServo, GripServo, ServoCount };

// One command as the robot understands it. Only the members of its kind are set:
// `index` is the analog channel (0..5), the LCD line (0 or 1) or the ServoIndex;
// `value` is the on/off state (0 or 1), the servo position or the buzzer frequency.
struct Command
{
    CommandKind kind = CommandKind::ReadBattery;
    unsigned char code = 0;
    int index = 0;
    int value = 0;
    int left = 0;
    int right = 0;
    std::string text; // the 16 bytes of an LCD line
};

// Whether the bytes seen so far can be the start of a frame.
enum class FrameCheck { Invalid, Incomplete, Complete };

// Checks `size` bytes (any number, 0 included) that would be the start of a frame.
// Invalid as soon as a byte breaks the frame's layout: the header, an unknown code,
// or a parameter that the command cannot carry (a read with a non-zero parameter, an
// on/off byte other than 0 or 1, a duty outside -100..100, a buzzer digit that is not
// 0..9 or a digit after the zero fill, a non-zero byte after a servo position).
// Only the LCD lines accept any sixteen bytes. More bytes never turn Invalid back.
[[nodiscard]] FrameCheck checkFrameStart(const unsigned char *bytes, int size);

// The command of a complete, valid frame; nothing for anything else.
[[nodiscard]] std::optional<Command> decodeFrame(std::string_view frame);

// A short English meaning, such as "motor duty left -100 right 100".
[[nodiscard]] std::string describeCommand(const Command &command);

// The 16 LCD cells of a text field: printable ASCII as it is, a zero byte as a blank
// cell (a character the panel could not send keeps its place that way), any other byte
// as '?', the set of glyphs of a plain character display.
[[nodiscard]] std::string lcdCells(std::string_view text);

} // namespace RobotSim

#endif // ROBOTSIM_COMMANDS_H
