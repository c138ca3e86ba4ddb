// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting of the robot's reply texts.
#include "rovanta/sim/replies.h"

#include "rovanta/sim/format.h"

namespace RobotSim {

using std::to_string;

std::optional<LineEnd> lineEndFromName(const std::string &name)
{
    if (name == "none")
        return LineEnd::None;
    if (name == "lf")
        return LineEnd::Lf;
    if (name == "crlf")
        return LineEnd::CrLf;
    return std::nullopt;
}

std::string lineEndName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        break;
    case LineEnd::Lf:
        return "lf";
    case LineEnd::CrLf:
        return "crlf";
    }
    return "none";
}

std::string withLineEnd(const std::string &reply, LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        break;
    case LineEnd::Lf:
        return reply + '\n';
    case LineEnd::CrLf:
        return reply + "\r\n";
    }
    return reply;
}

std::string buttonsReply(int button)
{
    return "BU" + to_string(bound(0, button, 3));
}

std::string obstaclesReply(int bits)
{
    return "OB" + to_string(bits & 3);
}

std::string batteryReply(double volts)
{
    return "BV" + fixed(volts, 2);
}

std::string compassReply(const Compass &compass)
{
    return "CP" + to_string(compass.bearing) + ',' + to_string(compass.roll) + ','
           + to_string(compass.pitch);
}

std::string sonarReply(int distance)
{
    return "SN" + to_string(distance);
}

std::string lineSensorsReply(const std::array<int, LineSensorCount> &readings)
{
    std::string reply = "AD";
    for (size_t i = 0; i < readings.size(); ++i) {
        if (i > 0)
            reply += ',';
        reply += to_string(readings[i]);
    }
    return reply;
}

std::string analogReply(int channel, int reading)
{
    return "AC" + to_string(channel) + to_string(bound(0, reading, 1023));
}

} // namespace RobotSim
