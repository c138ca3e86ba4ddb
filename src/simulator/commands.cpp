// SPDX-License-Identifier: GPL-3.0-or-later
// The command table and the per-command parameter rules that let the frame reader
// tell a real frame from header bytes that happen to sit inside parameters.
#include "rovanta/sim/commands.h"

#include "rovanta/sim/format.h"

#include <algorithm>

namespace RobotSim {

namespace {

// The same codes as the panel's frames (rovanta/protocol/frames.h). The table stays the
// robot's own: the simulator stands for the firmware, which has its own, and
// tst_protocol_roundtrip checks that every frame the panel can send is read as meant. One
// shared table would let a wrong code pass unseen on both sides at once.
enum class Parameters { None, OnOff, Duties, Digits, Text, Position };

struct CodeInfo
{
    unsigned char code;
    CommandKind kind;
    int index;
    Parameters parameters;
};

constexpr CodeInfo codeTable[] = {
    {0xD7, CommandKind::ReadBattery, 0, Parameters::None},
    {0xD5, CommandKind::ReadObstacles, 0, Parameters::None},
    {0xD6, CommandKind::ReadButtons, 0, Parameters::None},
    {0xAC, CommandKind::ReadCompass, 0, Parameters::None},
    {0xAB, CommandKind::ReadSonar, 0, Parameters::None},
    {0xD8, CommandKind::ReadLineSensors, 0, Parameters::None},
    {0xDF, CommandKind::ReadAnalog, 0, Parameters::None},
    {0xDE, CommandKind::ReadAnalog, 1, Parameters::None},
    {0xDD, CommandKind::ReadAnalog, 2, Parameters::None},
    {0xDC, CommandKind::ReadAnalog, 3, Parameters::None},
    {0xDB, CommandKind::ReadAnalog, 4, Parameters::None},
    {0xDA, CommandKind::ReadAnalog, 5, Parameters::None},
    {0xFD, CommandKind::SetLed, 0, Parameters::OnOff},
    {0xF8, CommandKind::SetIr, 0, Parameters::OnOff},
    {0xF6, CommandKind::MotorDuty, 0, Parameters::Duties},
    {0xF5, CommandKind::Brake, 0, Parameters::Duties},
    {0xAD, CommandKind::Buzzer, 0, Parameters::Digits},
    {0xFA, CommandKind::LcdLine, 0, Parameters::Text},
    {0xF9, CommandKind::LcdLine, 1, Parameters::Text},
    {0xFC, CommandKind::Servo, PanServo, Parameters::Position},
    {0xFB, CommandKind::Servo, TiltServo, Parameters::Position},
    {0x9F, CommandKind::Servo, LiftServo, Parameters::Position},
    {0xAA, CommandKind::Servo, GripServo, Parameters::Position},
};

const CodeInfo *findCode(unsigned char code)
{
    for (const CodeInfo &info : codeTable) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

bool isDutyByte(unsigned char byte)
{
    return byte <= 100 || byte >= 256 - 100;
}

int signedDuty(unsigned char byte)
{
    return byte >= 128 ? int(byte) - 256 : int(byte);
}

bool isDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

// Whether `byte` may stand at parameter offset `offset` (0..15), given the bytes
// before it in the same parameter area.
bool parameterFits(Parameters parameters, int offset, const unsigned char *area)
{
    const unsigned char byte = area[offset];
    switch (parameters) {
    case Parameters::None:
        return byte == 0;
    case Parameters::OnOff:
        return offset == 0 ? byte <= 1 : byte == 0;
    case Parameters::Duties:
        return offset < 2 ? isDutyByte(byte) : byte == 0;
    case Parameters::Digits:
        if (offset > 0 && area[offset - 1] == 0)
            return byte == 0; // the zero fill has begun
        return byte == 0 || isDigit(byte);
    case Parameters::Text:
        return true;
    case Parameters::Position:
        return offset == 0 || byte == 0;
    }
    return false;
}

std::string servoName(int index)
{
    static const char *const names[ServoCount] = {"pan", "tilt", "lift", "grip"};
    return names[bound(0, index, ServoCount - 1)];
}

std::string onOff(int value)
{
    return value ? "on" : "off";
}

} // namespace

FrameCheck checkFrameStart(const unsigned char *bytes, int size)
{
    if (size > 0 && bytes[0] != HeaderFirst)
        return FrameCheck::Invalid;
    if (size > 1 && bytes[1] != HeaderSecond)
        return FrameCheck::Invalid;
    if (size < ParameterStart)
        return FrameCheck::Incomplete;
    const CodeInfo *info = findCode(bytes[2]);
    if (!info)
        return FrameCheck::Invalid;
    const int available = std::min(size, FrameSize) - ParameterStart;
    const unsigned char *area = bytes + ParameterStart;
    for (int offset = 0; offset < available; ++offset) {
        if (!parameterFits(info->parameters, offset, area))
            return FrameCheck::Invalid;
    }
    return size >= FrameSize ? FrameCheck::Complete : FrameCheck::Incomplete;
}

std::optional<Command> decodeFrame(std::string_view frame)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(frame.data());
    if (frame.size() != size_t(FrameSize) || checkFrameStart(bytes, FrameSize) != FrameCheck::Complete)
        return std::nullopt;
    const CodeInfo *info = findCode(bytes[2]);
    const unsigned char *area = bytes + ParameterStart;

    Command command;
    command.kind = info->kind;
    command.code = info->code;
    command.index = info->index;
    switch (info->parameters) {
    case Parameters::None:
        break;
    case Parameters::OnOff:
    case Parameters::Position:
        command.value = area[0];
        break;
    case Parameters::Duties:
        command.left = signedDuty(area[0]);
        command.right = signedDuty(area[1]);
        break;
    case Parameters::Digits:
        for (int i = 0; i < ParameterSize && isDigit(area[i]); ++i)
            command.value = std::min(command.value * 10 + (area[i] - '0'), 99999999);
        break;
    case Parameters::Text:
        command.text = std::string(frame.substr(ParameterStart, ParameterSize));
        break;
    }
    return command;
}

std::string describeCommand(const Command &command)
{
    using std::to_string;
    switch (command.kind) {
    case CommandKind::ReadBattery:
        return "read battery";
    case CommandKind::ReadObstacles:
        return "read obstacles";
    case CommandKind::ReadButtons:
        return "read buttons";
    case CommandKind::ReadCompass:
        return "read compass";
    case CommandKind::ReadSonar:
        return "read sonar";
    case CommandKind::ReadLineSensors:
        return "read line sensors";
    case CommandKind::ReadAnalog:
        return "read analog " + to_string(command.index);
    case CommandKind::SetLed:
        return "LED " + onOff(command.value);
    case CommandKind::SetIr:
        return "IR " + onOff(command.value);
    case CommandKind::MotorDuty:
        return "motor duty left " + to_string(command.left) + " right " + to_string(command.right);
    case CommandKind::Brake:
        return "brake left " + to_string(command.left) + " right " + to_string(command.right);
    case CommandKind::Buzzer:
        return "buzzer " + to_string(command.value) + " Hz";
    case CommandKind::LcdLine: {
        std::string cells = lcdCells(command.text);
        cells.erase(cells.find_last_not_of(' ') + 1);
        return "LCD line " + to_string(command.index + 1) + " \"" + cells + '"';
    }
    case CommandKind::Servo:
        return servoName(command.index) + " servo " + to_string(command.value);
    }
    return std::string();
}

std::string lcdCells(std::string_view text)
{
    std::string cells(ParameterSize, ' ');
    for (size_t i = 0; i < std::min(text.size(), size_t(ParameterSize)); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte <= 0x7E)
            cells[i] = char(byte);
        else if (byte != 0)
            cells[i] = '?';
    }
    return cells;
}

} // namespace RobotSim
