// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting of the robot's reply texts, by the replies' grammar that the readers of
// the panel, the client library and the scope use too.
#include "rovanta/sim/replies.h"

#include "rovanta/protocol/replygrammar.h"
#include "rovanta/sim/format.h"

namespace RobotSim {

using Replies::formOf;
using Replies::Target;
using std::to_string;

static_assert(LineSensorCount == Replies::LineSensorCount);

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
    const Replies::Form &form = formOf(Target::Buttons);
    return form.tag + to_string(bound(0, button, form.largest));
}

std::string obstaclesReply(int bits)
{
    const Replies::Form &form = formOf(Target::Obstacles);
    return form.tag + to_string(bits & form.largest); // a bit for each side
}

std::string batteryReply(double volts)
{
    const Replies::Form &form = formOf(Target::Battery);
    return form.tag + fixed(volts, form.decimals);
}

std::string compassReply(const Compass &compass)
{
    return formOf(Target::Compass).tag + to_string(compass.bearing) + ',' + to_string(compass.roll) + ','
           + to_string(compass.pitch);
}

std::string sonarReply(int distance)
{
    return formOf(Target::Sonar).tag + to_string(distance);
}

std::string lineSensorsReply(const std::array<int, LineSensorCount> &readings)
{
    std::string reply = formOf(Target::LineSensors).tag;
    for (size_t i = 0; i < readings.size(); ++i) {
        if (i > 0)
            reply += ',';
        reply += to_string(readings[i]);
    }
    return reply;
}

std::string analogReply(int channel, int reading)
{
    const Replies::Form &form =
        formOf(Target::Analog, bound(0, channel, Replies::AnalogChannels - 1));
    return form.tag + to_string(bound(0, reading, form.largest));
}

} // namespace RobotSim
