// SPDX-License-Identifier: GPL-3.0-or-later
// A run record's commands played again to the simulated robot (rovanta replay): each
// frame fed to it at its recorded time, the simulated run written as a record of its
// own. A record of the simulator has its frames at the time their last byte arrived, so
// they are sent their wire time earlier; a real robot's at the time the program wrote
// them, so they are sent then. Nothing but the record and the settings decides the run:
// the same inputs give the same bytes.
#ifndef ROBOTSIM_REPLAY_H
#define ROBOTSIM_REPLAY_H

#include "rovanta/common/outcome.h"
#include "rovanta/sim/simulator.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace RobotSim {

class RecordWriter;

struct ReplayFrame
{
    std::int64_t timeNs = 0; // the row's time
    std::string bytes;       // as the robot received them
};

// What a record holds for a replay.
struct ReplaySource
{
    nlohmann::json header;
    std::vector<ReplayFrame> frames; // the command rows, in their order
    std::int64_t lastNs = 0;         // the last row's time
    bool ended = false;              // an end row, and what it says
    std::string endName;
    std::string endValue;
};

// The command rows of a record's text, by the record's one rule of what is readable;
// or the reason, naming the line ("line 7: bad number ..."), a thin record, or a record
// without command rows.
[[nodiscard]] Outcome<ReplaySource> readReplaySource(std::string_view text);

struct ReplaySettings
{
    SimulatorSettings simulator; // world, seed, profile; the firmware's speed
    std::string worldName;       // for the record's header
    std::int64_t sampleStepNs = 10000000;
    std::int64_t untilNs = -1;   // negative: the source's last row
};

// The firmware's speed for a source: its baud when the robot's firmware has that speed,
// else the default.
[[nodiscard]] int replayBaud(const ReplaySource &source);

// When the replay ends: at the source's last row, or for a real robot's record once its
// last frame has crossed the wire, if that is later.
[[nodiscard]] std::int64_t replayEnd(const ReplaySource &source,
                                     const SimulatorSettings &settings);

// Plays the frames to a simulator made from `settings` and writes its run into
// `record`, the header included (source "replay"). The run ends at replayEnd(), with the
// source's end row if it had one, or at `untilNs` with a time limit's end row.
// Returns the number of frames fed.
int replay(const ReplaySource &source, const ReplaySettings &settings, RecordWriter &record);

} // namespace RobotSim

#endif // ROBOTSIM_REPLAY_H
