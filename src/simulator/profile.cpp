// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a robot profile (docs/simulator.md) as a world file is read: each value is
// checked for its type and range, unknown keys are refused, and the first problem is
// told as "FILE: KEY: problem". One table of the keys drives the reading, the canonical
// form and the comparison, so that a new parameter is added in one place.
#include "rovanta/sim/profile.h"

#include "rovanta/numbers/numbertext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace RobotSim {

namespace {

struct Field
{
    const char *key;
    double RobotProfile::*value;
    double low;
    double high;
    bool belowHigh; // high itself is out of range
};

const Field Fields[] = {
    {"motor_time_constant_s", &RobotProfile::motorTimeConstantS, 0, 2, false},
    {"motor_dead_band_percent", &RobotProfile::motorDeadBandPercent, 0, 100, true},
    {"left_top_speed_cm_s", &RobotProfile::leftTopSpeedCmS, 0, 200, false},
    {"right_top_speed_cm_s", &RobotProfile::rightTopSpeedCmS, 0, 200, false},
    {"top_speed_at_battery_v", &RobotProfile::topSpeedAtBatteryV, 1, 20, false},
    {"speed_battery_share", &RobotProfile::speedBatteryShare, 0, 1, false},
    {"brake_distance_cm", &RobotProfile::brakeDistanceCm, 0, 100, false},
    {"battery_start_v", &RobotProfile::batteryStartV, 6, 8.4, false},
    {"battery_sag_v", &RobotProfile::batterySagV, 0, 3, false},
    {"wall_friction", &RobotProfile::wallFriction, 0, 2, false},
    {"line_noise_sd_counts", &RobotProfile::lineNoiseSdCounts, 0, 200, false},
    {"line_offset_spread_counts", &RobotProfile::lineOffsetSpreadCounts, 0, 300, false},
    {"line_gain_spread_percent", &RobotProfile::lineGainSpreadPercent, 0, 50, false},
    {"floor_brightness_spread_counts", &RobotProfile::floorBrightnessSpreadCounts, 0, 200,
     false},
    {"sonar_range_cm", &RobotProfile::sonarRangeCm, 10, 1000, false},
    {"sonar_beam_width_deg", &RobotProfile::sonarBeamWidthDeg, 0, 90, false},
    {"sonar_noise_sd_cm", &RobotProfile::sonarNoiseSdCm, 0, 50, false},
    {"sonar_noise_sd_per_m_cm", &RobotProfile::sonarNoiseSdPerMCm, 0, 50, false},
    {"sonar_miss_chance", &RobotProfile::sonarMissChance, 0, 1, false},
    {"compass_noise_sd_deg", &RobotProfile::compassNoiseSdDeg, 0, 45, false},
    {"compass_offset_deg", &RobotProfile::compassOffsetDeg, -180, 180, false},
    {"compass_drift_deg_per_min", &RobotProfile::compassDriftDegPerMin, -60, 60, false},
    {"obstacle_reach_cm", &RobotProfile::obstacleReachCm, 1, 100, false},
    {"obstacle_reach_spread_cm", &RobotProfile::obstacleReachSpreadCm, 0, 50, false},
};

// builtInFiles[], made from profiles/*.json at build time.
#include "builtinprofiles.inc"

// Shortest text that reads back to the same double; -0 is written as 0.
std::string numberText(double value)
{
    return NumberText::shortest(value + 0.0);
}

std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string unknownKey(const std::string &key)
{
    std::vector<const char *> keys{"name", "description"};
    for (const Field &field : Fields)
        keys.push_back(field.key);
    const char *nearest = nullptr;
    std::size_t best = 4; // more edits than this is no longer a misspelling
    for (const char *known : keys) {
        const std::size_t distance = editDistance(key, known);
        if (distance < best) {
            best = distance;
            nearest = known;
        }
    }
    if (nearest)
        return key + ": unknown key (did you mean " + nearest + "?)";
    return key + ": unknown key (docs/simulator.md lists the keys)";
}

// Sets the parameter `key` of `profile`; the problem, "KEY: problem", if it cannot be.
std::string setValue(RobotProfile &profile, const std::string &key, double number)
{
    const auto field = std::find_if(std::begin(Fields), std::end(Fields),
                                    [&](const Field &f) { return key == f.key; });
    if (field == std::end(Fields))
        return unknownKey(key);
    const bool inRange = number >= field->low
                         && (field->belowHigh ? number < field->high : number <= field->high);
    if (!inRange) {
        return key + ": " + numberText(number) + " is out of range: must be from "
               + numberText(field->low) + (field->belowHigh ? " to less than " : " to ")
               + numberText(field->high);
    }
    profile.*field->value = number;
    return std::string();
}

// Reads every key of `root` into `profile`; the problem, "KEY: problem", if one is wrong.
std::string read(const nlohmann::json &root, RobotProfile &profile)
{
    for (const auto &item : root.items()) {
        const std::string &key = item.key();
        const nlohmann::json &value = item.value();
        if (key == "name" || key == "description") {
            const bool text = value.is_string()
                              && value.get<std::string>().find_first_not_of(" \t\r\n")
                                     != std::string::npos;
            if (!text)
                return key + ": must be a text";
            if (key == "name")
                profile.name = value.get<std::string>();
            continue;
        }
        const bool known = std::any_of(std::begin(Fields), std::end(Fields),
                                       [&](const Field &f) { return key == f.key; });
        if (known && !value.is_number())
            return key + ": must be a number";
        const std::string problem = setValue(profile, key, known ? value.get<double>() : 0);
        if (!problem.empty())
            return problem;
    }
    return std::string();
}

// "line 3, column 7" for the byte at `offset` of the text.
std::string textPosition(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = std::size_t(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t newline = before.rfind('\n');
    const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

std::string baseName(const std::string &fileName)
{
    const std::size_t slash = fileName.rfind('/');
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

bool endsWith(const std::string &text, std::string_view end)
{
    return text.size() >= end.size()
           && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string joined(const std::vector<std::string> &names)
{
    std::string all;
    for (const std::string &name : names)
        all += (all.empty() ? "" : ", ") + name;
    return all;
}

} // namespace

bool RobotProfile::operator==(const RobotProfile &other) const
{
    const auto same = [&](const Field &f) { return this->*f.value == other.*f.value; };
    return name == other.name && std::all_of(std::begin(Fields), std::end(Fields), same);
}

std::vector<std::string> builtInProfiles()
{
    std::vector<std::string> names;
    for (const BuiltInFile &file : builtInFiles)
        names.emplace_back(file.name);
    return names;
}

ProfileLoad parseProfile(std::string_view json, const std::string &fileName)
{
    ProfileLoad result;
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(json);
    } catch (const nlohmann::json::parse_error &error) {
        // error.byte counts from 1 and points at the byte that could not be read.
        result.error = fileName + ": not valid JSON at "
                       + textPosition(json, error.byte > 0 ? error.byte - 1 : 0);
        return result;
    } catch (const nlohmann::json::exception &error) {
        // A number too large for a double: "number overflow parsing '1e400'".
        const std::string what = error.what();
        result.error = fileName + ": not valid JSON: " + what.substr(what.find("] ") + 2);
        return result;
    }
    if (!root.is_object()) {
        result.error = fileName + ": must hold one JSON object { ... }";
        return result;
    }
    RobotProfile profile;
    profile.name = baseName(fileName);
    const std::string problem = read(root, profile);
    if (!problem.empty()) {
        result.error = fileName + ": " + problem;
        return result;
    }
    result.profile = profile;
    return result;
}

std::string profileToJson(const RobotProfile &profile)
{
    std::map<std::string, std::string> values{{"name", nlohmann::json(profile.name).dump()}};
    for (const Field &field : Fields)
        values[field.key] = numberText(profile.*field.value);
    std::string json = "{";
    for (const auto &[key, value] : values)
        json += (json.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
    return json + "}";
}

double batterySpeedFactor(const RobotProfile &profile, double volts)
{
    const double share = profile.speedBatteryShare;
    return share > 0 ? 1 - share + share * volts / profile.topSpeedAtBatteryV : 1;
}

WheelSpeeds fastestWheels(const RobotProfile &profile)
{
    const double factor = batterySpeedFactor(profile, profile.batteryStartV);
    return {profile.leftTopSpeedCmS * factor, profile.rightTopSpeedCmS * factor};
}

ProfileChange withValue(const RobotProfile &profile, const std::string &key, double value)
{
    ProfileChange change;
    RobotProfile changed = profile;
    change.error = setValue(changed, key, value);
    if (change.error.empty())
        change.profile = changed;
    return change;
}

ProfileLoad headerProfile(const nlohmann::json &header, const std::string &fileName)
{
    const auto found = header.find("profile");
    if (found == header.end())
        return {RobotProfile(), std::string()};
    return parseProfile(found->dump(), fileName);
}

RobotProfile defaultProfile()
{
    return *loadProfile(DefaultProfile).profile;
}

ProfileLoad loadProfile(const std::string &nameOrPath)
{
    if (nameOrPath.find('/') == std::string::npos && !endsWith(nameOrPath, ".json")) {
        for (const BuiltInFile &file : builtInFiles) {
            if (nameOrPath == file.name) {
                ProfileLoad result = parseProfile(file.text, nameOrPath + ".json");
                if (result.profile)
                    result.profile->name = nameOrPath;
                return result;
            }
        }
        ProfileLoad result;
        result.error = nameOrPath + ": no such built-in profile (the built-in profiles are "
                       + joined(builtInProfiles()) + "; a file's name ends in .json)";
        return result;
    }
    ProfileLoad result;
    std::FILE *file = std::fopen(nameOrPath.c_str(), "rb");
    if (!file) {
        result.error = nameOrPath + ": cannot read: " + std::strerror(errno);
        return result;
    }
    std::string text;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    const bool failed = std::ferror(file);
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        result.error = nameOrPath + ": cannot read: " + std::strerror(readError);
        return result;
    }
    return parseProfile(text, nameOrPath);
}

} // namespace RobotSim
