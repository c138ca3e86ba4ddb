// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's replies, written once: each is a tag and one or more comma-separated
// numbers, such as "BV7.41", "CP90,1,-2" or "AC3512". The simulator writes its replies
// by it; the panel's lenient reader, the client library's strict reader and the scope
// take their tags and fields from here.
#ifndef REPLYGRAMMAR_H
#define REPLYGRAMMAR_H

#include <cstddef>

namespace Replies {

// The kind of a reply, and the display group that it fills on the panel.
enum class Target { None, Buttons, Obstacles, Battery, Compass, Sonar, LineSensors, Analog };

struct Form
{
    const char *tag;
    Target target;
    int channel;     // analog only: 0..5
    int fields;      // comma-separated numbers
    int firstSigned; // fields from this one on may start with '-'; `fields` when none may
    int decimals;    // digits after the point that the robot sends, 0 for whole numbers
    int largest;     // the largest value the robot sends, -1 when there is no bound
};

// In the order the panel looks for tags: the first one found anywhere in a read wins.
inline constexpr Form Forms[] = {
    {"BU", Target::Buttons, 0, 1, 1, 0, 3},
    {"OB", Target::Obstacles, 0, 1, 1, 0, 3},
    {"BV", Target::Battery, 0, 1, 1, 2, -1},
    {"CP", Target::Compass, 0, 3, 1, 0, -1}, // bearing, then roll and pitch either way
    {"SN", Target::Sonar, 0, 1, 1, 0, -1},
    {"AD", Target::LineSensors, 0, 8, 8, 0, -1},
    {"AC0", Target::Analog, 0, 1, 1, 0, 1023},
    {"AC1", Target::Analog, 1, 1, 1, 0, 1023},
    {"AC2", Target::Analog, 2, 1, 1, 0, 1023},
    {"AC3", Target::Analog, 3, 1, 1, 0, 1023},
    {"AC4", Target::Analog, 4, 1, 1, 0, 1023},
    {"AC5", Target::Analog, 5, 1, 1, 0, 1023},
};

// The form of a kind of reply (and of an analog channel 0..5); Forms[0] for None.
constexpr const Form &formOf(Target target, int channel = 0)
{
    for (const Form &form : Forms) {
        if (form.target == target && form.channel == channel)
            return form;
    }
    return Forms[0];
}

constexpr int AnalogChannels = 6;
constexpr int CompassFields = formOf(Target::Compass).fields;
constexpr int LineSensorCount = formOf(Target::LineSensors).fields;
constexpr int MaxFields = LineSensorCount;

static_assert(formOf(Target::Analog, AnalogChannels - 1).channel == AnalogChannels - 1);

} // namespace Replies

#endif // REPLYGRAMMAR_H
