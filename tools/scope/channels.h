// SPDX-License-Identifier: GPL-3.0-or-later
// The readings the scope plots, in the order of the run record's columns from
// battery_v to analog5, and the groups they are plotted and read in: one chart per
// group, one read call of the robot per group (six for the analog inputs).
#ifndef SCOPE_CHANNELS_H
#define SCOPE_CHANNELS_H

#include <QString>

#include <array>
#include <vector>

namespace Scope {

enum class Group { Lines, Sonar, Compass, Battery, Analog, Button, Obstacles };
constexpr int GroupCount = 7;

struct ChannelInfo
{
    const char *column; // the run record's column name
    Group group;
};

constexpr int ChannelCount = 22;
constexpr int BatteryChannel = 0;
constexpr int ObstacleLeftChannel = 1;
constexpr int ObstacleRightChannel = 2;
constexpr int ButtonChannel = 3;
constexpr int CompassChannel = 4; // bearing, then roll and pitch
constexpr int SonarChannel = 7;
constexpr int FirstLineChannel = 8;
constexpr int FirstAnalogChannel = 16;
constexpr int AnalogCount = 6;

const std::array<ChannelInfo, ChannelCount> &channels();
// The channels of a group, in column order.
std::vector<int> channelsOf(Group group);
// The group's title on its chart and check box ("Line sensors").
QString groupTitle(Group group);
// The groups in the order the charts stack.
const std::array<Group, GroupCount> &groupsInOrder();
constexpr unsigned groupBit(Group group) { return 1u << static_cast<unsigned>(group); }

// Samples as columns: one time and one value per channel each, NaN where the channel
// was not read at that time.
struct SampleColumns
{
    std::vector<double> time;
    std::array<std::vector<float>, ChannelCount> values;

    size_t size() const { return time.size(); }
    void reserve(size_t count);
    void append(double seconds, const std::array<float, ChannelCount> &row);
};

// The index of the last sample at or before `seconds` in [begin, end), or begin if
// none is.
size_t sampleAt(const std::vector<double> &time, size_t begin, size_t end, double seconds);

} // namespace Scope

#endif // SCOPE_CHANNELS_H
