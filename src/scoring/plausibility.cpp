// SPDX-License-Identifier: GPL-3.0-or-later
// The plausibility of a record's samples against the simulated robot's top speed and
// its fastest turn, both wheels at full duty in opposite directions, for the robot
// profile it ran with.
#include "rovanta/scoring/plausibility.h"

#include "rovanta/sim/format.h"
#include "rovanta/sim/world.h"

#include <algorithm>
#include <cmath>

using RobotSim::fixed;
using RobotSim::World;

namespace Grading {

namespace {

// The record's numbers have three decimals.
constexpr double Rounding = 0.005;

std::string at(const Sample &s)
{
    return "at " + fixed(s.time, 3) + " s";
}

} // namespace

std::string implausibility(const std::vector<Sample> &samples,
                           const RobotSim::RobotProfile &profile)
{
    const RobotSim::WheelSpeeds fastest = RobotSim::fastestWheels(profile);
    const double topSpeed = std::max(fastest.left, fastest.right);
    // deg/s, on the spot
    const double topTurn =
        RobotSim::radiansToDegrees((fastest.left + fastest.right) / World::WheelBase);
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        if (std::abs(s.speed) > topSpeed * SpeedMargin + Rounding) {
            return "a speed of " + fixed(s.speed, 1) + " cm/s " + at(s)
                   + ", above the robot's top speed of " + RobotSim::general(topSpeed) + " cm/s";
        }
        if (std::abs(s.leftDuty) > 100 || std::abs(s.rightDuty) > 100) {
            return "duties of " + std::to_string(s.leftDuty) + " and "
                   + std::to_string(s.rightDuty) + " " + at(s) + ", beyond -100..100";
        }
        if (i == 0)
            continue;
        const Sample &before = samples[i - 1];
        const double step = s.time - before.time;
        if (step < 0) {
            return "samples out of time order: " + fixed(s.time, 3) + " s after "
                   + fixed(before.time, 3) + " s";
        }
        const double moved = std::hypot(s.x - before.x, s.y - before.y);
        if (moved > topSpeed * MoveMargin * step + Rounding) {
            return "a jump of " + fixed(moved, 1) + " cm in " + fixed(step, 3) + " s " + at(s)
                   + ", more than the robot's top speed allows";
        }
        const double turned = std::abs(std::remainder(s.bearing - before.bearing, 360.0));
        if (turned > topTurn * MoveMargin * step + Rounding) {
            return "a turn of " + fixed(turned, 1) + " degrees in " + fixed(step, 3) + " s "
                   + at(s) + ", quicker than the robot can turn";
        }
    }
    return std::string();
}

std::string implausibilityIn(const RobotSim::WorldMap &world, std::optional<uint64_t> seed,
                             const std::vector<Sample> &samples)
{
    if (samples.empty())
        return std::string();
    if (seed) {
        const RobotSim::Pose start = World(*seed, world).pose();
        const Sample &first = samples.front();
        if (std::hypot(first.x - start.x, first.y - start.y) > Rounding
            || std::abs(std::remainder(first.bearing - start.bearing, 360.0)) > Rounding) {
            return "the run starts at [" + fixed(first.x, 3) + ", " + fixed(first.y, 3)
                   + "] bearing " + fixed(first.bearing, 3) + ", not at the start of its seed, ["
                   + fixed(start.x, 3) + ", " + fixed(start.y, 3) + "] bearing "
                   + fixed(start.bearing, 3);
        }
    }
    for (const Sample &s : samples) {
        if (world.distanceToWall(s.x, s.y) < World::BodyRadius - WallMarginCm
            || s.x < 0 || s.y < 0 || s.x > world.width || s.y > world.depth) {
            return "the robot's body " + at(s) + " at [" + fixed(s.x, 3) + ", " + fixed(s.y, 3)
                   + "] is inside a wall or off the floor";
        }
    }
    return std::string();
}

} // namespace Grading
