// SPDX-License-Identifier: GPL-3.0-or-later
// A robot profile (docs/simulator.md): the faults of a real robot that the simulated one
// is given, from its motors' lag, dead band and top speeds and its battery to the noise of
// its line sensors, sonar, compass and obstacle sensors. The built-in profiles are
// compiled in from profiles/; "ideal" is the robot without faults. Standard C++ only.
#ifndef ROBOTSIM_PROFILE_H
#define ROBOTSIM_PROFILE_H

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RobotSim {

// Each value is its JSON key's, in the key's unit; the defaults are the ideal robot's.
struct RobotProfile
{
    std::string name = "ideal";

    // Motors and battery
    double motorTimeConstantS = 0;
    double motorDeadBandPercent = 0;
    double leftTopSpeedCmS = 30;
    double rightTopSpeedCmS = 30;
    double topSpeedAtBatteryV = 7.6;
    double speedBatteryShare = 0;
    double brakeDistanceCm = 0;
    double batteryStartV = 8.2;
    double batterySagV = 0.6;
    // Wheels against walls and boxes
    double wallFriction = 0;
    // Line sensors
    double lineNoiseSdCounts = 0;
    double lineOffsetSpreadCounts = 0;
    double lineGainSpreadPercent = 0;
    double floorBrightnessSpreadCounts = 0;
    // Sonar
    double sonarRangeCm = 400;
    double sonarBeamWidthDeg = 0;
    double sonarNoiseSdCm = 0;
    double sonarNoiseSdPerMCm = 0;
    double sonarMissChance = 0;
    // Compass
    double compassNoiseSdDeg = 0;
    double compassOffsetDeg = 0;
    double compassDriftDegPerMin = 0;
    // Obstacle sensors
    double obstacleReachCm = 20;
    double obstacleReachSpreadCm = 0;

    [[nodiscard]] bool operator==(const RobotProfile &other) const;
    [[nodiscard]] bool operator!=(const RobotProfile &other) const { return !(*this == other); }
};

// What a wheel's top speed is multiplied by with the battery at `volts` under load.
[[nodiscard]] double batterySpeedFactor(const RobotProfile &profile, double volts);

// The fastest each wheel of this robot can turn, in cm/s: at duty 100 with the battery
// at its highest, its voltage at rest when the run starts.
struct WheelSpeeds
{
    double left = 0;
    double right = 0;
};
[[nodiscard]] WheelSpeeds fastestWheels(const RobotProfile &profile);

// A copy of `profile` with one parameter, by its JSON key, set to `value`; the reason
// ("KEY: problem") when the key is unknown or the value outside its range.
struct ProfileChange
{
    std::optional<RobotProfile> profile;
    std::string error;
};
[[nodiscard]] ProfileChange withValue(const RobotProfile &profile, const std::string &key,
                                      double value);

// A profile read from a file or a built-in name, or the reason it could not be read.
struct ProfileLoad
{
    std::optional<RobotProfile> profile;
    std::string error; // "FILE: KEY: problem", one line
};

// The profile robot-sim and the tools give the robot unless told otherwise: a robot as
// built, with the faults a program must live with.
constexpr const char *DefaultProfile = "typical";
[[nodiscard]] RobotProfile defaultProfile();

// The built-in profiles' names, "ideal" first.
[[nodiscard]] std::vector<std::string> builtInProfiles();
// A built-in profile by name, or a file when the text holds a '/' or ends in ".json".
[[nodiscard]] ProfileLoad loadProfile(const std::string &nameOrPath);
// Reads a profile from JSON text; `fileName` names it in the errors and, without its
// folder and ".json", names the profile unless the text gives a "name". A key left out
// keeps the ideal robot's value.
[[nodiscard]] ProfileLoad parseProfile(std::string_view json, const std::string &fileName);
// The profile a run record's header (its first line's object) names, read as a file
// named `fileName`; the ideal robot when it names none.
[[nodiscard]] ProfileLoad headerProfile(const nlohmann::json &header,
                                        const std::string &fileName);
// The canonical form, for a run record's header: one line of JSON without a line end,
// every key in byte order, numbers in their shortest form that reads back the same. The
// same profile gives the same bytes on every platform, and parseProfile reads it back
// to an equal profile.
[[nodiscard]] std::string profileToJson(const RobotProfile &profile);

} // namespace RobotSim

#endif // ROBOTSIM_PROFILE_H
