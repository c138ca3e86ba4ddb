// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a challenge file. Each field is checked as a world file's are (unknown fields
// refused, the first problem told with its JSON path), each variant's world is loaded
// then, and a variant's start is read by the world reader against that world's floor.
// The JSON text is read by the world files' rules (jsonreader.h).
#include "rovanta/scoring/challenge.h"

#include "rovanta/common/textfile.h"

#include "rovanta/sim/format.h"
#include "rovanta/sim/jsonreader.h"
#include "rovanta/sim/world.h"
#include "rovanta/record/recordreader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Grading {

namespace {

// builtInFiles[], the JSON text of each built-in challenge by name, made from
// challenges/ at build time.
#include "builtinchallenges.inc"

using Json = nlohmann::json;
using RobotSim::general;

bool endsWith(const std::string &text, std::string_view end)
{
    return text.size() >= end.size()
           && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isFileName(const std::string &text)
{
    return text.find('/') != std::string::npos || endsWith(text, ".json");
}

bool contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string joined(const std::vector<std::string> &list)
{
    std::string out;
    for (const std::string &item : list)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Whether the text holds nothing but blanks, Unicode's among them.
bool isBlank(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || (c >= 9 && c <= 13)) {
            ++i;
            continue;
        }
        // The blanks beyond ASCII, in UTF-8: U+0085, U+00A0, U+1680, U+2000..U+200A,
        // U+2028, U+2029, U+202F, U+205F, U+3000.
        const std::string_view rest = std::string_view(text).substr(i);
        const auto starts = [&rest](std::string_view bytes) {
            return rest.substr(0, bytes.size()) == bytes;
        };
        if (starts("\xc2\x85") || starts("\xc2\xa0")) {
            i += 2;
            continue;
        }
        if (starts("\xe1\x9a\x80") || starts("\xe3\x80\x80") || starts("\xe2\x80\xa8")
            || starts("\xe2\x80\xa9") || starts("\xe2\x80\xaf") || starts("\xe2\x81\x9f")
            || (starts("\xe2\x80") && rest.size() >= 3
                && static_cast<unsigned char>(rest[2]) >= 0x80
                && static_cast<unsigned char>(rest[2]) <= 0x8a)) {
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

// A number as a JSON document's value has always been told: a whole number within 64
// bits in full, any other by its shortest digits, in exponent form when the exponent is
// below -4 or the zeros written out would be more than 4 beyond the digits.
std::string shortestNumber(double number)
{
    if (number == std::floor(number) && number >= -9223372036854775808.0
        && number < 9223372036854775808.0)
        return std::to_string(int64_t(number));
    std::string text;
    for (int precision = 1; precision <= 17; ++precision) {
        text = general(number, precision);
        double back = 0;
        if (RecordReader::number(text, back) && back == number)
            break;
    }
    // The digits and the place of the decimal point, from printf's %g form.
    const bool negative = text[0] == '-';
    std::string body = negative ? text.substr(1) : text;
    long exponent = 0;
    const size_t e = body.find('e');
    if (e != std::string::npos) {
        exponent = std::strtol(body.c_str() + e + 1, nullptr, 10);
        body.resize(e);
    }
    const size_t point = std::min(body.find('.'), body.size());
    std::string digits = body.substr(0, point);
    if (point < body.size())
        digits += body.substr(point + 1);
    long decpt = long(point) + exponent;
    const size_t first = digits.find_first_not_of('0');
    decpt -= long(first);
    digits = digits.substr(first);
    digits.erase(digits.find_last_not_of('0') + 1);
    const long count = long(digits.size());
    std::string out;
    if (decpt - 1 < -4 || decpt - 1 > count + 4) {
        out = digits.substr(0, 1) + (count > 1 ? "." + digits.substr(1) : "") + "e"
              + (decpt - 1 < 0 ? "-" : "+");
        const std::string power = std::to_string(std::labs(decpt - 1));
        out += (power.size() < 2 ? "0" : "") + power;
    } else if (decpt <= 0) {
        out = "0." + std::string(size_t(-decpt), '0') + digits;
    } else if (decpt >= count) {
        out = digits + std::string(size_t(decpt - count), '0');
    } else {
        out = digits.substr(0, size_t(decpt)) + "." + digits.substr(size_t(decpt));
    }
    return negative ? "-" + out : out;
}

// A JSON value as the text a reader of the file would take it for: a string as it is, a
// number as shortestNumber() tells it, true or false; nothing for the rest.
std::string valueText(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    return value.is_number() ? shortestNumber(value.get<double>()) : std::string();
}

// The file's folder, absolute and without "." and ".." steps.
std::string absoluteFolder(const std::string &fileName)
{
    std::error_code ignored;
    const std::filesystem::path path =
        std::filesystem::absolute(std::filesystem::path(fileName), ignored).lexically_normal();
    std::string folder = path.parent_path().string();
    return folder.empty() ? "/" : folder;
}

// The file's name without its folder and its last extension.
std::string completeBaseName(const std::string &fileName)
{
    const size_t slash = fileName.rfind('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

class ChallengeReader
{
public:
    ChallengeReader(Challenge &challenge, const std::string &folder)
        : m_challenge(challenge), m_folder(folder)
    {
    }
    bool read(const Json &root);
    [[nodiscard]] const std::string &problem() const { return m_problem; }

private:
    bool fail(const std::string &place, const std::string &problem)
    {
        m_problem = place + ": " + problem;
        return false;
    }
    bool onlyKeys(const Json &object, const std::string &place,
                  const std::vector<std::string> &keys)
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!contains(keys, it.key())) {
                return fail(place.empty() ? it.key() : place + '.' + it.key(),
                            "unknown field (expected one of: " + joined(keys) + ")");
            }
        }
        return true;
    }
    // The value at `key`, or null when the object has none (`given` false).
    static const Json &field(const Json &object, const char *key, bool &given)
    {
        static const Json none;
        const auto found = object.is_object() ? object.find(key) : object.end();
        given = object.is_object() && found != object.end();
        return given ? *found : none;
    }
    bool text(const Json &object, const char *key, const std::string &place, std::string &out,
              bool required)
    {
        bool given = false;
        const Json &value = field(object, key, given);
        if (!given)
            return !required || fail(place, "missing");
        if (!value.is_string() || isBlank(value.get<std::string>()))
            return fail(place, "must be a text");
        out = value.get<std::string>();
        return true;
    }
    bool number(const Json &object, const char *key, double low, double high, double &out)
    {
        bool given = false;
        const Json &value = field(object, key, given);
        if (!given)
            return true;
        if (!value.is_number() || !(value.get<double>() >= low && value.get<double>() <= high))
            return fail(key, "must be a number from " + general(low) + " to " + general(high));
        out = value.get<double>();
        return true;
    }
    bool list(const Json &object, const char *key, const Json *&out)
    {
        bool given = false;
        const Json &value = field(object, key, given);
        if (!value.is_array() || value.empty())
            return fail(key, !given ? "missing" : "must be a list of one or more [ ... ]");
        out = &value;
        return true;
    }
    bool point(const Json &value, const std::string &place, RobotSim::Point &out)
    {
        if (!value.is_array() || value.size() != 2 || !value[0].is_number()
            || !value[1].is_number() || !std::isfinite(value[0].get<double>())
            || !std::isfinite(value[1].get<double>()))
            return fail(place, "must be a point [x, y] in cm");
        out = {value[0].get<double>(), value[1].get<double>()};
        return true;
    }
    bool corners(const Json &value, const std::string &place, RobotSim::Segment &out)
    {
        if (!value.is_object())
            return fail(place, "must be an object {\"from\": [x, y], \"to\": [x, y]}");
        bool given = false;
        return onlyKeys(value, place, {"from", "to"})
               && point(field(value, "from", given), place + ".from", out.from)
               && point(field(value, "to", given), place + ".to", out.to);
    }
    bool readSeeds(const Json &root);
    bool readVariant(const Json &value, const std::string &place);
    bool readRobots(const Json &root);
    bool readRobot(const Json &value, const std::string &place);
    bool readRange(const Json &value, const std::string &key, const std::string &place,
                   Robot &robot);
    void runEveryPlaceOnEveryRobot();
    bool readLaps(const Json &root);
    bool readPlaces(const Json &root);
    bool readScoring(const Json &root);
    bool placesGiven();

    Challenge &m_challenge;
    std::string m_folder;
    std::string m_problem;
    std::vector<RobotSim::WorldMap> m_worlds; // each variant's
};

bool ChallengeReader::readSeeds(const Json &root)
{
    const Json *seeds = nullptr;
    if (!list(root, "seeds", seeds))
        return false;
    for (size_t i = 0; i < seeds->size(); ++i) {
        const Json &value = (*seeds)[i];
        const double seed = value.is_number() ? value.get<double>() : -1;
        if (!value.is_number() || seed < 0 || seed > 1e15 || seed != double(int64_t(seed)))
            return fail("seeds[" + std::to_string(i) + "]", "must be a whole number, 0 or more");
        m_challenge.seeds.push_back(uint64_t(seed));
    }
    return true;
}

bool ChallengeReader::readVariant(const Json &value, const std::string &place)
{
    if (!value.is_object())
        return fail(place, "must be an object { ... }");
    Variant variant;
    if (!onlyKeys(value, place, {"name", "world", "start"})
        || !text(value, "name", place + ".name", variant.name, true)
        || !text(value, "world", place + ".world", variant.world, true))
        return false;
    if (isFileName(variant.world) && variant.world.front() != '/')
        variant.world = (endsWith(m_folder, "/") ? m_folder : m_folder + '/') + variant.world;
    const RobotSim::WorldLoad world = RobotSim::loadWorld(variant.world);
    if (!world)
        return fail(place + ".world", world.error());
    bool given = false;
    const Json &start = field(value, "start", given);
    if (given) {
        // The start is read as a world file's start, against this world's floor.
        const Json probe{{"floor", {{"width", world->width}, {"depth", world->depth}}},
                         {"start", start}};
        const RobotSim::WorldLoad read = RobotSim::parseWorld(probe.dump(), "-");
        if (!read) {
            // "-: start.at: problem": the place in the world file, then the problem.
            const std::string &error = read.error();
            const size_t first = error.find(": ");
            const size_t second = error.find(": ", first + 2);
            return fail(place + '.' + error.substr(first + 2, second - first - 2),
                        second == std::string::npos ? std::string() : error.substr(second + 2));
        }
        variant.start = read->start;
    }
    for (const Variant &other : m_challenge.variants) {
        if (other.name == variant.name)
            return fail(place + ".name", "\"" + other.name + "\" is used twice");
    }
    m_challenge.variants.push_back(variant);
    m_worlds.push_back(*world);
    return true;
}

bool ChallengeReader::readRobots(const Json &root)
{
    bool given = false;
    field(root, "robots", given);
    if (!given) {
        Robot robot;
        robot.profile = RobotSim::defaultProfile();
        robot.name = robot.profile.name;
        m_challenge.robots.push_back(robot);
        return true;
    }
    const Json *robots = nullptr;
    if (!list(root, "robots", robots))
        return false;
    for (size_t i = 0; i < robots->size(); ++i) {
        if (!readRobot((*robots)[i], "robots[" + std::to_string(i) + "]"))
            return false;
    }
    return true;
}

bool ChallengeReader::readRobot(const Json &value, const std::string &place)
{
    if (!value.is_object())
        return fail(place, "must be an object {\"profile\": ...}");
    Robot robot;
    std::string profile;
    if (!onlyKeys(value, place, {"name", "profile", "vary"})
        || !text(value, "name", place + ".name", robot.name, false)
        || !text(value, "profile", place + ".profile", profile, true))
        return false;
    if (isFileName(profile) && profile.front() != '/')
        profile = (endsWith(m_folder, "/") ? m_folder : m_folder + '/') + profile;
    const RobotSim::ProfileLoad load = RobotSim::loadProfile(profile);
    if (!load.profile)
        return fail(place + ".profile", load.error);
    robot.profile = *load.profile;
    if (robot.name.empty())
        robot.name = robot.profile.name;
    bool given = false;
    const Json &vary = field(value, "vary", given);
    if (given && !vary.is_object())
        return fail(place + ".vary", "must be an object {\"KEY\": [low, high], ...}");
    if (given) {
        for (auto it = vary.begin(); it != vary.end(); ++it) {
            if (!readRange(it.value(), it.key(), place + ".vary." + it.key(), robot))
                return false;
        }
    }
    for (const Robot &other : m_challenge.robots) {
        if (other.name == robot.name)
            return fail(place + ".name", "\"" + other.name + "\" is used twice");
    }
    m_challenge.robots.push_back(robot);
    return true;
}

bool ChallengeReader::readRange(const Json &value, const std::string &key,
                                const std::string &place, Robot &robot)
{
    const bool pair = value.is_array() && value.size() == 2 && value[0].is_number()
                      && value[1].is_number();
    if (!pair || !(value[0].get<double>() <= value[1].get<double>()))
        return fail(place, "must be a range [low, high] with low at most high");
    const Robot::Range range{key, value[0].get<double>(), value[1].get<double>()};
    for (const double end : {range.low, range.high}) {
        // "KEY: problem" from the profile's own check of the key and its range.
        const RobotSim::ProfileChange change = RobotSim::withValue(robot.profile, key, end);
        if (!change.profile)
            return fail(place, change.error.substr(change.error.find(": ") + 2));
    }
    robot.ranges.push_back(range);
    return true;
}

void ChallengeReader::runEveryPlaceOnEveryRobot()
{
    const std::vector<Variant> places = m_challenge.variants;
    m_challenge.variants.clear();
    for (const Variant &place : places) {
        for (const Robot &robot : m_challenge.robots) {
            Variant variant = place;
            variant.robot = robot;
            if (m_challenge.robots.size() > 1)
                variant.name += " (" + robot.name + ")";
            m_challenge.variants.push_back(variant);
        }
    }
}

bool ChallengeReader::readLaps(const Json &root)
{
    bool given = false;
    const Json &laps = field(root, "laps", given);
    if (!given)
        return true;
    double count = m_challenge.checkpoints;
    if (!laps.is_object())
        return fail("laps", "must be an object { ... }");
    if (!onlyKeys(laps, "laps", {"checkpoints", "within_cm", "timed_s"})
        || !number(laps, "checkpoints", 3, 100, count)
        || !number(laps, "within_cm", 1, 50, m_challenge.checkpointCm)
        || !number(laps, "timed_s", 0.1, 3600, m_challenge.timedLapsS)) {
        m_problem = "laps." + m_problem;
        return false;
    }
    m_challenge.checkpoints = int(count);
    return true;
}

bool ChallengeReader::readPlaces(const Json &root)
{
    bool given = false;
    const Json &wall = field(root, "park_wall", given);
    if (wall.is_string()) {
        const std::string edge = wall.get<std::string>();
        if (!contains({"north", "east", "south", "west"}, edge))
            return fail("park_wall", "\"" + edge + "\" is no side of the floor (north, east, "
                                                   "south, west), nor {\"from\": [x, y], "
                                                   "\"to\": [x, y]}");
        m_challenge.parkWall = ParkWall{edge, {}};
    } else if (given) {
        ParkWall park;
        if (!corners(wall, "park_wall", park.segment))
            return false;
        // It must lie on a wall or a box's side, in every variant's world.
        for (size_t v = 0; v < m_worlds.size(); ++v) {
            const RobotSim::Segment &s = park.segment;
            for (double t = 0; t <= 1; t += 0.25) {
                const double x = s.from.x + t * (s.to.x - s.from.x);
                const double y = s.from.y + t * (s.to.y - s.from.y);
                if (m_worlds[v].distanceToWall(x, y) > 0.5)
                    return fail("park_wall", "[" + general(s.from.x) + ", " + general(s.from.y)
                                                 + "] to [" + general(s.to.x) + ", "
                                                 + general(s.to.y)
                                                 + "] does not lie on a wall or a box of the "
                                                   "world of variants["
                                                 + std::to_string(v) + "]");
            }
        }
        m_challenge.parkWall = park;
    }
    const Json &target = field(root, "target", given);
    if (given) {
        RobotSim::Point at;
        if (!point(target, "target", at))
            return false;
        for (size_t v = 0; v < m_worlds.size(); ++v) {
            if (at.x < 0 || at.y < 0 || at.x > m_worlds[v].width || at.y > m_worlds[v].depth)
                return fail("target", "[" + general(at.x) + ", " + general(at.y)
                                          + "] lies outside the floor of variants["
                                          + std::to_string(v) + "]");
        }
        m_challenge.target = at;
    }
    const Json &zone = field(root, "zone", given);
    if (given) {
        RobotSim::Segment corner;
        if (!corners(zone, "zone", corner))
            return false;
        const Zone z{{std::min(corner.from.x, corner.to.x), std::min(corner.from.y, corner.to.y)},
                     {std::max(corner.from.x, corner.to.x), std::max(corner.from.y, corner.to.y)}};
        if (z.from.x == z.to.x || z.from.y == z.to.y)
            return fail("zone", "must be a rectangle with sides longer than 0");
        m_challenge.zone = z;
    }
    return true;
}

// The metrics measured against a place need that place.
bool ChallengeReader::placesGiven()
{
    const std::vector<std::string> used = metricsUsed(m_challenge);
    const struct
    {
        const char *field;
        bool given;
        std::vector<std::string> metrics;
        const char *form;
    } places[] = {
        {"park_wall", bool(m_challenge.parkWall),
         {"final_distance_cm", "final_error_cm", "facing_error_deg"},
         "\"east\" or {\"from\": [x, y], \"to\": [x, y]}"},
        {"target", bool(m_challenge.target), {"target_distance_cm"}, "[x, y]"},
        {"zone", bool(m_challenge.zone), {"zone_time_s"}, "{\"from\": [x, y], \"to\": [x, y]}"},
    };
    for (const auto &place : places) {
        for (const std::string &metric : place.metrics) {
            if (contains(used, metric) && !place.given)
                return fail(place.field, "missing: " + metric + " is measured against it, "
                                             + place.form);
        }
    }
    return true;
}

bool ChallengeReader::readScoring(const Json &root)
{
    const Json *metrics = nullptr;
    if (!list(root, "metrics", metrics))
        return false;
    const std::vector<std::string> names = metricNames();
    for (size_t i = 0; i < metrics->size(); ++i) {
        const Json &value = (*metrics)[i];
        const std::string name = value.is_string() ? value.get<std::string>() : std::string();
        if (!contains(names, name)) {
            return fail("metrics[" + std::to_string(i) + "]",
                        "unknown metric \"" + valueText(value) + "\" (the metrics are "
                            + joined(names) + ")");
        }
        m_challenge.metrics.push_back(name);
    }
    std::string score;
    if (!text(root, "score", "score", score, true))
        return false;
    const Outcome<Formula> formula = Formula::parse(score, names);
    if (!formula)
        return fail("score", formula.error());
    m_challenge.score = *formula;
    bool given = false;
    const Json &pass = field(root, "pass", given);
    if (given && !pass.is_array())
        return fail("pass", "must be a list [ ... ]");
    for (size_t i = 0; given && i < pass.size(); ++i) {
        const Json &value = pass[i];
        const Outcome<Condition> condition = Condition::parse(
            value.is_string() ? value.get<std::string>() : std::string(), names);
        if (!condition)
            return fail("pass[" + std::to_string(i) + "]", condition.error());
        m_challenge.pass.push_back(*condition);
    }
    return placesGiven();
}

bool ChallengeReader::read(const Json &root)
{
    if (!onlyKeys(root, std::string(),
                  {"name", "title", "description", "time_limit_s", "seeds", "variants", "robots", "laps",
                   "park_distance_cm", "park_wall", "target", "zone", "metrics", "score",
                   "pass"})
        || !text(root, "name", "name", m_challenge.name, false)
        || !text(root, "title", "title", m_challenge.title, false)
        || !text(root, "description", "description", m_challenge.description, false)
        || !number(root, "time_limit_s", 1, 3600, m_challenge.timeLimitS)
        || !number(root, "park_distance_cm", 0, 1000, m_challenge.parkDistanceCm)
        || !readSeeds(root) || !readLaps(root))
        return false;
    const Json *variants = nullptr;
    if (!list(root, "variants", variants))
        return false;
    for (size_t i = 0; i < variants->size(); ++i) {
        if (!readVariant((*variants)[i], "variants[" + std::to_string(i) + "]"))
            return false;
    }
    if (!readRobots(root) || !readPlaces(root) || !readScoring(root))
        return false;
    runEveryPlaceOnEveryRobot();
    return true;
}

} // namespace

std::vector<std::string> metricNames()
{
    return {"laps",
            "timed_laps",
            "lap_time_s",
            "mean_line_distance_cm",
            "max_line_distance_cm",
            "time_off_line_s",
            "distance_cm",
            "explored_pct",
            "contacts",
            "final_distance_cm",
            "final_error_cm",
            "facing_error_deg",
            "time_to_stop_s",
            "rest_s",
            "arrival_speed_cm_s",
            "target_distance_cm",
            "zone_time_s",
            "time_s"};
}

std::vector<std::string> builtInChallenges()
{
    return {"line-lap", "wall-avoid", "park"};
}

ChallengeLoad parseChallenge(std::string_view json, const std::string &fileName)
{
    const RobotSim::JsonRead document = RobotSim::readJson(json);
    if (!document.error.empty() || !document.value.is_object()) {
        return ChallengeLoad::failure(fileName + ": not a JSON object: "
                                      + (!document.error.empty() ? document.error
                                                                 : "another kind of value"));
    }
    Challenge challenge;
    challenge.name = completeBaseName(fileName);
    ChallengeReader reader(challenge, absoluteFolder(fileName));
    if (!reader.read(document.value))
        return ChallengeLoad::failure(fileName + ": " + reader.problem());
    if (challenge.title.empty())
        challenge.title = challenge.name;
    return challenge;
}

ChallengeLoad loadChallenge(const std::string &nameOrPath)
{
    const bool isFile = isFileName(nameOrPath);
    if (!isFile) {
        for (const BuiltInFile &file : builtInFiles) {
            if (nameOrPath == file.name)
                return parseChallenge(file.text, nameOrPath + ".json");
        }
        return ChallengeLoad::failure(nameOrPath + ": no such built-in challenge (the built-in "
                                                   "challenges are "
                                      + joined(builtInChallenges())
                                      + "; a file's name ends in .json)");
    }
    const Outcome<std::string> text = readTextFile(nameOrPath);
    if (!text)
        return ChallengeLoad::failure(text.error());
    return parseChallenge(*text, nameOrPath);
}

RobotSim::Segment ParkWall::in(const RobotSim::WorldMap &world) const
{
    const double w = world.width, d = world.depth;
    if (edge == "north")
        return {{0, d}, {w, d}};
    if (edge == "east")
        return {{w, 0}, {w, d}};
    if (edge == "south")
        return {{0, 0}, {w, 0}};
    if (edge == "west")
        return {{0, 0}, {0, d}};
    return segment;
}

std::vector<std::string> metricsUsed(const Challenge &challenge)
{
    std::vector<std::string> named = challenge.metrics;
    if (challenge.score) {
        for (const std::string &metric : challenge.score->metrics())
            named.push_back(metric);
    }
    for (const Condition &condition : challenge.pass)
        named.push_back(condition.metric);
    std::vector<std::string> used;
    for (const std::string &metric : metricNames()) {
        if (contains(named, metric))
            used.push_back(metric);
    }
    return used;
}

RobotSim::RobotProfile Robot::forSeed(uint64_t seed) const
{
    RobotSim::RobotProfile robot = profile;
    robot.name = name;
    RobotSim::Random draw(seed ^ 0x524F424F54ULL);
    for (const Range &range : ranges) {
        const double value = std::round(draw.uniform(range.low, range.high) * 1000) / 1000;
        // Rounding stays within the range, which the challenge's reader checked.
        robot = *RobotSim::withValue(robot, range.key, std::clamp(value, range.low, range.high))
                     .profile;
    }
    return robot;
}

ChallengeCheck checkChallenge(const std::string &nameOrPath)
{
    ChallengeCheck check;
    const ChallengeLoad load = loadChallenge(nameOrPath);
    if (!load) {
        check.text = load.error();
        return check;
    }
    const Challenge &c = *load;
    const auto number = [](double value) { return general(value, 10); };
    const auto at = [&number](const RobotSim::Point &p) {
        return "[" + number(p.x) + ", " + number(p.y) + "]";
    };
    std::vector<std::string> seeds;
    for (uint64_t seed : c.seeds)
        seeds.push_back(std::to_string(seed));
    std::string &t = check.text;
    t += nameOrPath + ": a challenge that can be graded\n";
    t += "title: " + c.title + "\n";
    t += "time limit: " + number(c.timeLimitS) + " s\n";
    t += "seeds: " + joined(seeds) + "\n";
    t += "robots: " + std::to_string(c.robots.size()) + "\n";
    for (const Robot &robot : c.robots) {
        t += "  " + robot.name + ": profile " + robot.profile.name;
        for (size_t i = 0; i < robot.ranges.size(); ++i) {
            const Robot::Range &range = robot.ranges[i];
            t += (i == 0 ? ", for each seed " : ", ") + range.key + " from " + number(range.low)
                 + " to " + number(range.high);
        }
        t += "\n";
    }
    t += "variants: " + std::to_string(c.variants.size()) + "\n";
    for (const Variant &variant : c.variants) {
        std::string start = "the world's start";
        if (variant.start) {
            start = "start " + at({variant.start->x, variant.start->y}) + " bearing "
                    + number(variant.start->bearing);
        }
        t += "  " + variant.name + ": world " + variant.world + ", " + start + "\n";
    }
    t += "runs per program: " + std::to_string(c.variants.size() * c.seeds.size()) + "\n";
    t += "metrics shown: " + joined(c.metrics) + "\n";
    t += "metrics used: " + joined(metricsUsed(c)) + "\n";
    t += "score: " + c.score->text() + " (each run's clipped to 0..100)\n";
    t += "pass conditions: " + std::to_string(c.pass.size()) + "\n";
    for (const Condition &condition : c.pass)
        t += "  " + condition.text + "\n";
    if (c.parkWall) {
        t += "park wall: "
             + (c.parkWall->edge.empty()
                    ? at(c.parkWall->segment.from) + " to " + at(c.parkWall->segment.to)
                    : "the floor's " + c.parkWall->edge + " side")
             + ", front " + number(c.parkDistanceCm) + " cm from it\n";
    }
    if (c.target)
        t += "target: " + at(*c.target) + "\n";
    if (c.zone)
        t += "zone: " + at(c.zone->from) + " to " + at(c.zone->to) + "\n";
    if (contains(metricsUsed(c), "timed_laps"))
        t += "timed laps: the first " + number(c.timedLapsS > 0 ? c.timedLapsS : c.timeLimitS)
             + " s\n";
    check.ok = true;
    return check;
}

RobotSim::WorldLoad variantWorld(const Variant &variant)
{
    RobotSim::WorldLoad load = RobotSim::loadWorld(variant.world);
    if (load && variant.start)
        load->start = *variant.start;
    return load;
}

} // namespace Grading
