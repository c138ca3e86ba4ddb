// SPDX-License-Identifier: GPL-3.0-or-later
// The command table and the per-command parameter rules that let the frame reader
// tell a real frame from header bytes that happen to sit inside parameters.
#include "commands.h"

namespace RobotSim {

namespace {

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

QString servoName(int index)
{
    static const char *const names[ServoCount] = {"pan", "tilt", "lift", "grip"};
    return QString::fromLatin1(names[qBound(0, index, ServoCount - 1)]);
}

QString onOff(int value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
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
    const int available = qMin(size, FrameSize) - ParameterStart;
    const unsigned char *area = bytes + ParameterStart;
    for (int offset = 0; offset < available; ++offset) {
        if (!parameterFits(info->parameters, offset, area))
            return FrameCheck::Invalid;
    }
    return size >= FrameSize ? FrameCheck::Complete : FrameCheck::Incomplete;
}

std::optional<Command> decodeFrame(const QByteArray &frame)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(frame.constData());
    if (frame.size() != FrameSize || checkFrameStart(bytes, FrameSize) != FrameCheck::Complete)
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
            command.value = qMin(command.value * 10 + (area[i] - '0'), 99999999);
        break;
    case Parameters::Text:
        command.text = frame.mid(ParameterStart, ParameterSize);
        break;
    }
    return command;
}

QString describeCommand(const Command &command)
{
    switch (command.kind) {
    case CommandKind::ReadBattery:
        return QStringLiteral("read battery");
    case CommandKind::ReadObstacles:
        return QStringLiteral("read obstacles");
    case CommandKind::ReadButtons:
        return QStringLiteral("read buttons");
    case CommandKind::ReadCompass:
        return QStringLiteral("read compass");
    case CommandKind::ReadSonar:
        return QStringLiteral("read sonar");
    case CommandKind::ReadLineSensors:
        return QStringLiteral("read line sensors");
    case CommandKind::ReadAnalog:
        return QStringLiteral("read analog %1").arg(command.index);
    case CommandKind::SetLed:
        return QStringLiteral("LED ") + onOff(command.value);
    case CommandKind::SetIr:
        return QStringLiteral("IR ") + onOff(command.value);
    case CommandKind::MotorDuty:
        return QStringLiteral("motor duty left %1 right %2").arg(command.left).arg(command.right);
    case CommandKind::Brake:
        return QStringLiteral("brake left %1 right %2").arg(command.left).arg(command.right);
    case CommandKind::Buzzer:
        return QStringLiteral("buzzer %1 Hz").arg(command.value);
    case CommandKind::LcdLine: {
        QString cells = lcdCells(command.text);
        while (cells.endsWith(QLatin1Char(' ')))
            cells.chop(1);
        return QStringLiteral("LCD line %1 \"%2\"").arg(command.index + 1).arg(cells);
    }
    case CommandKind::Servo:
        return QStringLiteral("%1 servo %2").arg(servoName(command.index)).arg(command.value);
    }
    return QString();
}

QString lcdCells(const QByteArray &text)
{
    QString cells(ParameterSize, QLatin1Char(' '));
    for (int i = 0; i < qMin(text.size(), ParameterSize); ++i) {
        const auto byte = static_cast<unsigned char>(text.at(i));
        if (byte >= 0x20 && byte <= 0x7E)
            cells[i] = QLatin1Char(char(byte));
        else if (byte != 0)
            cells[i] = QLatin1Char('?');
    }
    return cells;
}

} // namespace RobotSim
