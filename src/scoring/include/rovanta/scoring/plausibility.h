// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a record's samples could come from the simulated robot: no speed above its top
// speed, no move or turn between two samples beyond what that speed allows, samples in
// the order of their times. A margin over the robot's own figures allows for the
// rounding of the record's numbers and for the body being pushed out of a wall.
#ifndef SCORING_PLAUSIBILITY_H
#define SCORING_PLAUSIBILITY_H

#include "rovanta/scoring/recordfile.h"

#include "rovanta/sim/profile.h"
#include "rovanta/sim/worldmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Grading {

// What a record may show at most, over the simulated robot's own top speed and turn.
constexpr double SpeedMargin = 1.05;
constexpr double MoveMargin = 1.25;
// How far the record may show the body inside a wall or off the floor, in cm.
constexpr double WallMarginCm = 0.1;

// Empty, or why no robot could have driven these samples (the first reason found).
[[nodiscard]] std::string implausibility(const std::vector<Sample> &samples,
                                         const RobotSim::RobotProfile &profile);
// The same against the world the run was made in, from the start that `seed` gives:
// the first sample must be there, and the body never inside a wall or off the floor.
[[nodiscard]] std::string implausibilityIn(const RobotSim::WorldMap &world,
                                           std::optional<uint64_t> seed,
                                           const std::vector<Sample> &samples);

} // namespace Grading

#endif // SCORING_PLAUSIBILITY_H
