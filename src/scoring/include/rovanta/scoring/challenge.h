// SPDX-License-Identifier: GPL-3.0-or-later
// A challenge (docs/challenges.md): the worlds and start poses it is run from (its
// variants), the seeds, the time limit, the places some metrics are measured against
// (the wall to park at, a target point, a zone), the metrics shown, the score formula
// and the pass conditions. Read from a JSON file, or by the name of a built-in one
// (challenges/).
#ifndef SCORING_CHALLENGE_H
#define SCORING_CHALLENGE_H

#include "rovanta/scoring/formula.h"
#include "rovanta/common/outcome.h"

#include "rovanta/sim/profile.h"
#include "rovanta/sim/worldmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Grading {

// A robot a challenge runs on: a profile, with some of its parameters drawn for each seed
// from a range, so that a program must work on more than one robot.
struct Robot
{
    struct Range
    {
        std::string key; // a profile's JSON key
        double low = 0;
        double high = 0;
    };
    std::string name; // the profile's name unless the challenge gives one
    RobotSim::RobotProfile profile;
    std::vector<Range> ranges;

    // The robot of one seed's run: the profile, named as this robot, with each range's
    // parameter drawn from the seed (to three decimals).
    [[nodiscard]] RobotSim::RobotProfile forSeed(uint64_t seed) const;
};

struct Variant
{
    std::string name;
    std::string world;                        // a built-in name or a file
    std::optional<RobotSim::StartPose> start; // none: the world's own
    Robot robot;
};

// The wall to park at: a side of the floor ("north", "east", "south", "west"), or a
// segment lying on a wall or box of every variant's world.
struct ParkWall
{
    std::string edge; // empty: `segment`
    RobotSim::Segment segment;

    // The wall in this world (the floor's sides depend on its size).
    [[nodiscard]] RobotSim::Segment in(const RobotSim::WorldMap &world) const;
};

struct Zone
{
    RobotSim::Point from; // the south-west corner
    RobotSim::Point to;   // the north-east corner
};

struct Challenge
{
    std::string name;
    std::string title;
    std::string description;
    double timeLimitS = 60;
    std::vector<uint64_t> seeds;
    // Every place (world and start) on every robot: with more than one robot, each place
    // once for each, named "PLACE (ROBOT)".
    std::vector<Variant> variants;
    std::vector<Robot> robots; // as the file lists them; the default profile if it does not
    int checkpoints = 12;       // lap counting: checkpoints along the line
    double checkpointCm = 8;    // how near the robot's centre must pass each
    double timedLapsS = 0;      // timed_laps counts the laps of this long; 0: the limit
    double parkDistanceCm = 10; // the front's aimed distance from the wall
    std::optional<ParkWall> parkWall;
    std::optional<RobotSim::Point> target;
    std::optional<Zone> zone;
    std::vector<std::string> metrics; // shown, in this order
    std::optional<Formula> score;
    std::vector<Condition> pass;
};

// A challenge read, or the reason it could not be ("FILE: PLACE: problem").
using ChallengeLoad = Outcome<Challenge>;

// Every metric a challenge may name, in the order they are documented.
[[nodiscard]] std::vector<std::string> metricNames();
[[nodiscard]] std::vector<std::string> builtInChallenges();
// A built-in challenge by name, or a file when the text holds a '/' or ends in ".json".
// A variant's world file is looked for beside the challenge file.
[[nodiscard]] ChallengeLoad loadChallenge(const std::string &nameOrPath);
[[nodiscard]] ChallengeLoad parseChallenge(std::string_view json, const std::string &fileName);

// The metrics a challenge shows or scores by or passes on, each once, in the order of
// metricNames().
[[nodiscard]] std::vector<std::string> metricsUsed(const Challenge &challenge);

// "rovanta grade --check": the challenge read, and what was found in it (variants,
// seeds, the metrics used, the score, the pass conditions), or the reason it cannot be.
struct ChallengeCheck
{
    bool ok = false;
    std::string text; // lines ending in "\n", or the one-line error
};
[[nodiscard]] ChallengeCheck checkChallenge(const std::string &nameOrPath);

// The world a variant runs in: its world, with the variant's start if it has one.
[[nodiscard]] RobotSim::WorldLoad variantWorld(const Variant &variant);

} // namespace Grading

#endif // SCORING_CHALLENGE_H
