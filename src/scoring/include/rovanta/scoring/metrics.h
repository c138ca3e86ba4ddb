// SPDX-License-Identifier: GPL-3.0-or-later
// A run's metrics and score, from its record and the world it ran in, and nothing else:
// laps counted by checkpoints passed in order along the line, distances to the line,
// the path's length, the floor explored, contacts, the final pose against the wall to
// park at and the rest the run ended in, the distance to a target and the time in a
// zone, and how the run ended.
#ifndef SCORING_METRICS_H
#define SCORING_METRICS_H

#include "rovanta/scoring/challenge.h"
#include "rovanta/scoring/formula.h"
#include "rovanta/scoring/recordfile.h"

#include "rovanta/sim/worldmap.h"

#include <string>
#include <vector>

namespace Grading {

// A run's score lies in this range; the formula's value is clipped to it.
constexpr double MinScore = 0;
constexpr double MaxScore = 100;
// explored_pct counts the floor's cells of this side the robot's centre passed through.
constexpr double ExploreCellCm = 10;
// arrival_speed_cm_s is the highest speed over this long before the robot came to rest.
constexpr double ArrivalWindowS = 0.5;

struct RunMetrics
{
    MetricValues values;    // every metric of metricNames()
    std::vector<int> lapEnds; // the sample at which each lap was completed
};

struct RunScore
{
    std::string status; // "finished", "error: exit 3", "crashed: signal SIGSEGV", "not finished"
    bool finished = false;
    RunMetrics metrics;
    double score = 0;
    bool passed = false;
    std::vector<std::string> failed; // the pass conditions that do not hold
    std::string implausible; // the record's own reason, or why it cannot come from its world
};

// Points along the world's lines (taken in the file's order as one track) where a lap
// is checked, `count` of them evenly spaced; those near another part of the track, as
// where a figure of eight crosses itself, are left out.
[[nodiscard]] std::vector<RobotSim::Point> lapCheckpoints(const RobotSim::WorldMap &world,
                                                      int count, double within);

[[nodiscard]] RunMetrics computeMetrics(const Challenge &challenge,
                                        const RobotSim::WorldMap &world,
                                        const RecordData &record);
// The metrics, the score by the challenge's formula, clipped to MinScore..MaxScore, and
// the pass conditions. A run with no end row, or one that ended hung or at the
// wall-clock limit, is not finished: score 0, not passed. A run that ended with an error
// or a signal keeps its score but does not pass. A formula whose value on the run is not
// a finite number scores 0, the reason among `failed`. A record that is implausible
// (RecordData::implausible), or cannot come from this world and its seed's start
// (plausibility.h), scores 0 and does not pass, the reason in `implausible`; so does a
// record whose robot profile is not `robot`, the one the run was given, when that is given.
[[nodiscard]] RunScore scoreRun(const Challenge &challenge, const RobotSim::WorldMap &world,
                                const RecordData &record,
                                const RobotSim::RobotProfile *robot = nullptr);

} // namespace Grading

#endif // SCORING_METRICS_H
