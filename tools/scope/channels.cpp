// SPDX-License-Identifier: GPL-3.0-or-later
// The scope's channels and groups, and the column store of samples.
#include "channels.h"

#include <QCoreApplication>

#include <algorithm>

namespace Scope {

// A fixed table ties each channel index to its record column and its group, and that index is also
// the channel's place in a sample row and in SampleColumns::values. The order of the entries must
// therefore agree with the constants in channels.h: battery_v at 0, sonar_cm at 7, analog0 at 16.
// channelsOf() filters the table by group, while groupsInOrder() sets the stacking order on its
// own. append() spreads one row over the columns, and sampleAt() finds a time in them by binary
// search.
const std::array<ChannelInfo, ChannelCount> &channels()
{
    static const std::array<ChannelInfo, ChannelCount> list{{
        {"battery_v", Group::Battery},
        {"obstacle_left", Group::Obstacles},
        {"obstacle_right", Group::Obstacles},
        {"button", Group::Button},
        {"compass_bearing", Group::Compass},
        {"compass_roll", Group::Compass},
        {"compass_pitch", Group::Compass},
        {"sonar_cm", Group::Sonar},
        {"line0", Group::Lines},
        {"line1", Group::Lines},
        {"line2", Group::Lines},
        {"line3", Group::Lines},
        {"line4", Group::Lines},
        {"line5", Group::Lines},
        {"line6", Group::Lines},
        {"line7", Group::Lines},
        {"analog0", Group::Analog},
        {"analog1", Group::Analog},
        {"analog2", Group::Analog},
        {"analog3", Group::Analog},
        {"analog4", Group::Analog},
        {"analog5", Group::Analog},
    }};
    return list;
}

std::vector<int> channelsOf(Group group)
{
    std::vector<int> result;
    for (int i = 0; i < ChannelCount; ++i) {
        if (channels()[i].group == group)
            result.push_back(i);
    }
    return result;
}

QString groupTitle(Group group)
{
    switch (group) {
    case Group::Lines:
        return QCoreApplication::translate("Scope", "Line sensors");
    case Group::Sonar:
        return QCoreApplication::translate("Scope", "Sonar (cm)");
    case Group::Compass:
        return QCoreApplication::translate("Scope", "Compass (°)");
    case Group::Battery:
        return QCoreApplication::translate("Scope", "Battery (V)");
    case Group::Analog:
        return QCoreApplication::translate("Scope", "Analog inputs");
    case Group::Button:
        return QCoreApplication::translate("Scope", "Button");
    case Group::Obstacles:
        return QCoreApplication::translate("Scope", "Obstacles");
    }
    // Reached only by a value outside the enum; with no default label, the compiler can warn when
    // a new group lacks a title.
    return QString();
}

const std::array<Group, GroupCount> &groupsInOrder()
{
    static const std::array<Group, GroupCount> order{Group::Lines, Group::Sonar,
                                                     Group::Compass, Group::Battery,
                                                     Group::Analog, Group::Button,
                                                     Group::Obstacles};
    return order;
}

void SampleColumns::reserve(size_t count)
{
    time.reserve(count);
    for (auto &column : values)
        column.reserve(count);
}

// Every column grows by one, NaN values included, so one index means the same sample in all of
// them.
void SampleColumns::append(double seconds, const std::array<float, ChannelCount> &row)
{
    time.push_back(seconds);
    for (int i = 0; i < ChannelCount; ++i)
        values[i].push_back(row[i]);
}

// The times must ascend within the range. With times 0, 0.5 and 1.0 and 0.7 asked for, upper_bound
// stops at index 2 and the result is 1. An empty range also gives begin, which is then no valid
// sample, so callers check for that first.
size_t sampleAt(const std::vector<double> &time, size_t begin, size_t end, double seconds)
{
    const auto first = time.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = time.begin() + static_cast<std::ptrdiff_t>(end);
    const auto after = std::upper_bound(first, last, seconds);
    return after == first ? begin : static_cast<size_t>(after - time.begin()) - 1;
}

} // namespace Scope
