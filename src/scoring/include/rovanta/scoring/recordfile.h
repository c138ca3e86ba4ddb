// SPDX-License-Identifier: GPL-3.0-or-later
// A run record (docs/run-record.md) read back for scoring and pictures: its header, the
// robot's true pose at every sample, its notes, and how the run ended. Only what the
// record holds is used, so that what is scored is what was recorded; a record that no
// robot could have made (plausibility.h) says why in `implausible`.
#ifndef SCORING_RECORDFILE_H
#define SCORING_RECORDFILE_H

#include "rovanta/common/outcome.h"

#include "rovanta/sim/profile.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Grading {

struct Sample
{
    double time = 0;    // s since the run began
    double x = 0;       // cm
    double y = 0;       // cm
    double bearing = 0; // degrees clockwise from north
    double speed = 0;   // cm/s
    int leftDuty = 0;   // -100..100
    int rightDuty = 0;
    bool wall = false;
    bool overLine = false;
};

struct RunEnd
{
    std::string how;   // "exit", "signal", "time limit", "hung" or "wall limit"
    std::string value; // the status, the signal's name, or the limit in seconds
};

struct RecordData
{
    nlohmann::json header;         // line 1's object
    RobotSim::RobotProfile profile; // the header's; the ideal robot when it names none
    std::vector<Sample> samples;
    std::optional<RunEnd> end;     // none: the run was stopped from outside, or crashed
    double lastTime = 0;           // the time of the last row of any kind
    std::vector<std::string> notes; // the name of every note row, in order ("time.sleep")
    std::string implausible;       // empty, or why no robot could have made this record
};

// Reads the record at `path`, or says why it is not a record.
[[nodiscard]] Outcome<RecordData> readRecord(const std::string &path);
// The same from the record's bytes.
[[nodiscard]] Outcome<RecordData> parseRecord(std::string_view bytes);

} // namespace Grading

#endif // SCORING_RECORDFILE_H
