// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a world file (docs/worlds.md): each field is checked for its type and range,
// unknown fields are refused (a misspelt "widht" would otherwise pass unseen), and the
// first problem is told as "FILE: PLACE: problem", PLACE being the JSON path of the
// field ("lines[2].points[1]"). The fields of an object are looked at in the order of
// their names. The built-in worlds are compiled in from worlds/ (builtinworlds.inc,
// made at build time).
#include "rovanta/sim/worldmap.h"

#include "rovanta/common/textfile.h"

#include "rovanta/sim/format.h"
#include "rovanta/sim/jsonreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>

namespace RobotSim {

namespace {

// builtInFiles[], the JSON text of each built-in world by name, made from worlds/ at
// build time.
#include "builtinworlds.inc"

using Json = nlohmann::json;
using Keys = std::initializer_list<const char *>;

constexpr double LargestFloor = 10000; // cm

std::string child(const std::string &place, const std::string &key)
{
    return place.empty() ? key : place + '.' + key;
}

std::string item(const std::string &place, size_t index)
{
    return place + '[' + std::to_string(index) + ']';
}

std::string numberText(double value)
{
    return general(value, 10);
}

// The whitespace that a name may not consist of alone: ASCII blanks and line ends and
// the Unicode spaces.
bool isSpace(char32_t c)
{
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
           || c == 0x205F || c == 0x3000;
}

// Whether the UTF-8 text holds nothing but whitespace.
bool blank(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + size_t(k) < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        if (!isSpace(c))
            return false;
        i += size_t(length);
    }
    return true;
}

class WorldReader
{
public:
    explicit WorldReader(WorldMap &map) : m_map(map) {}

    bool read(const Json &root);
    [[nodiscard]] std::string problem() const { return m_problem; }

private:
    bool fail(const std::string &place, const std::string &problem)
    {
        m_problem = place.empty() ? problem : place + ": " + problem;
        return false;
    }
    bool onlyKeys(const Json &object, const std::string &place, Keys keys);
    bool object(const Json &value, const std::string &place);
    bool array(const Json &parent, const char *key, const std::string &place,
               const Json *&out);
    bool number(const Json &parent, const char *key, const std::string &place, double low,
                double high, double &out, bool required = true);
    bool point(const Json &value, const std::string &place, Point &out);
    bool pointField(const Json &parent, const char *key, const std::string &place,
                    Point &out);
    bool onFloor(const Point &p, const std::string &place);
    bool readFloor(const Json &root);
    bool readWall(const Json &value, const std::string &place);
    bool readBox(const Json &value, const std::string &place);
    bool readLine(const Json &value, const std::string &place);
    bool readStart(const Json &root);

    WorldMap &m_map;
    std::string m_problem;
};

const Json *field(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool WorldReader::onlyKeys(const Json &object, const std::string &place, Keys keys)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto known = [&it](const char *key) { return it.key() == key; };
        if (std::none_of(keys.begin(), keys.end(), known)) {
            std::string expected;
            for (const char *key : keys)
                expected += (expected.empty() ? "" : ", ") + std::string(key);
            return fail(child(place, it.key()),
                        "unknown field (expected one of: " + expected + ")");
        }
    }
    return true;
}

bool WorldReader::object(const Json &value, const std::string &place)
{
    return value.is_object() || fail(place, "must be an object { ... }");
}

bool WorldReader::array(const Json &parent, const char *key, const std::string &place,
                        const Json *&out)
{
    static const Json none = Json::array();
    out = field(parent, key);
    if (!out) {
        out = &none;
        return true;
    }
    return out->is_array() || fail(child(place, key), "must be a list [ ... ]");
}

bool WorldReader::number(const Json &parent, const char *key, const std::string &place,
                         double low, double high, double &out, bool required)
{
    const Json *value = field(parent, key);
    const std::string where = child(place, key);
    if (!value)
        return !required || fail(where, "missing");
    if (!value->is_number())
        return fail(where, "must be a number");
    const double number = value->get<double>();
    if (!(number >= low && number <= high)) {
        return fail(where, numberText(number) + " is out of range: must be from "
                               + numberText(low) + " to " + numberText(high));
    }
    out = number;
    return true;
}

bool WorldReader::point(const Json &value, const std::string &place, Point &out)
{
    if (!value.is_array() || value.size() != 2 || !value[0].is_number()
        || !value[1].is_number())
        return fail(place, "must be a point [x, y] in cm");
    out = {value[0].get<double>(), value[1].get<double>()};
    return onFloor(out, place);
}

bool WorldReader::pointField(const Json &parent, const char *key, const std::string &place,
                             Point &out)
{
    const Json *value = field(parent, key);
    if (!value)
        return fail(child(place, key), "missing");
    return point(*value, child(place, key), out);
}

bool WorldReader::onFloor(const Point &p, const std::string &place)
{
    if (p.x >= 0 && p.x <= m_map.width && p.y >= 0 && p.y <= m_map.depth)
        return true;
    return fail(place, '[' + numberText(p.x) + ", " + numberText(p.y) + "] lies outside the "
                           + numberText(m_map.width) + " x " + numberText(m_map.depth)
                           + " floor");
}

bool WorldReader::readFloor(const Json &root)
{
    const Json *floor = field(root, "floor");
    if (!floor)
        return fail("floor", "missing");
    const std::string place = "floor";
    return object(*floor, place) && onlyKeys(*floor, place, {"width", "depth"})
           && number(*floor, "width", place, 50, LargestFloor, m_map.width)
           && number(*floor, "depth", place, 50, LargestFloor, m_map.depth);
}

bool WorldReader::readWall(const Json &value, const std::string &place)
{
    Segment segment;
    if (!object(value, place) || !onlyKeys(value, place, {"from", "to"})
        || !pointField(value, "from", place, segment.from)
        || !pointField(value, "to", place, segment.to))
        return false;
    m_map.walls.push_back(segment);
    return true;
}

bool WorldReader::readBox(const Json &value, const std::string &place)
{
    Box box;
    if (!object(value, place) || !onlyKeys(value, place, {"centre", "width", "depth", "angle"})
        || !pointField(value, "centre", place, box.centre)
        || !number(value, "width", place, 1, LargestFloor, box.width)
        || !number(value, "depth", place, 1, LargestFloor, box.depth)
        || !number(value, "angle", place, -360, 360, box.angle, false))
        return false;
    m_map.boxes.push_back(box);
    return true;
}

bool WorldReader::readLine(const Json &value, const std::string &place)
{
    if (!object(value, place))
        return false;
    LineShape line;
    const Json *shapeField = field(value, "shape");
    const std::string shape = shapeField && shapeField->is_string()
                                  ? shapeField->get<std::string>()
                                  : std::string();
    if (shape == "arc") {
        line.kind = LineShape::Kind::Arc;
        if (!onlyKeys(value, place, {"shape", "centre", "radius", "from", "sweep", "width"})
            || !pointField(value, "centre", place, line.centre)
            || !number(value, "radius", place, 1, LargestFloor, line.radius)
            || !number(value, "from", place, -360, 360, line.from, false)
            || !number(value, "sweep", place, -360, 360, line.sweep, false))
            return false;
        if (line.sweep == 0)
            return fail(child(place, "sweep"), "must not be 0");
    } else if (shape == "segment") {
        Point from, to;
        if (!onlyKeys(value, place, {"shape", "from", "to", "width"})
            || !pointField(value, "from", place, from) || !pointField(value, "to", place, to))
            return false;
        line.points = {from, to};
    } else if (shape == "polyline") {
        const Json *points = nullptr;
        if (!onlyKeys(value, place, {"shape", "points", "closed", "width"})
            || !array(value, "points", place, points))
            return false;
        if (points->size() < 2)
            return fail(child(place, "points"), "needs at least 2 points");
        for (size_t i = 0; i < points->size(); ++i) {
            Point p;
            if (!point((*points)[i], item(child(place, "points"), i), p))
                return false;
            line.points.push_back(p);
        }
        const Json *closed = field(value, "closed");
        if (closed && !closed->is_boolean())
            return fail(child(place, "closed"), "must be true or false");
        line.closed = closed && closed->get<bool>();
    } else {
        return fail(child(place, "shape"), "must be \"arc\", \"segment\" or \"polyline\"");
    }
    if (!number(value, "width", place, 0.1, 50, line.width, false))
        return false;
    m_map.lines.push_back(line);
    return true;
}

bool WorldReader::readStart(const Json &root)
{
    const std::string place = "start";
    const Json *start = field(root, "start");
    if (!start)
        return fail(place, "missing");
    Point at;
    StartPose &pose = m_map.start;
    if (!object(*start, place) || !onlyKeys(*start, place, {"at", "bearing", "spread"})
        || !pointField(*start, "at", place, at)
        || !number(*start, "bearing", place, -360, 360, pose.bearing))
        return false;
    pose.x = at.x;
    pose.y = at.y;
    const Json *spread = field(*start, "spread");
    if (!spread)
        return true;
    const std::string spreadPlace = child(place, "spread");
    return object(*spread, spreadPlace) && onlyKeys(*spread, spreadPlace, {"x", "y", "bearing"})
           && number(*spread, "x", spreadPlace, 0, LargestFloor, pose.spreadX, false)
           && number(*spread, "y", spreadPlace, 0, LargestFloor, pose.spreadY, false)
           && number(*spread, "bearing", spreadPlace, 0, 180, pose.spreadBearing, false);
}

bool WorldReader::read(const Json &root)
{
    if (!onlyKeys(root, std::string(),
                  {"name", "description", "floor", "walls", "boxes", "lines", "start"}))
        return false;
    if (const Json *name = field(root, "name")) {
        if (!name->is_string() || blank(name->get<std::string>()))
            return fail("name", "must be a text");
        m_map.name = name->get<std::string>();
    }
    if (!readFloor(root))
        return false;
    const struct
    {
        const char *key;
        bool (WorldReader::*read)(const Json &, const std::string &);
    } lists[] = {{"walls", &WorldReader::readWall},
                 {"boxes", &WorldReader::readBox},
                 {"lines", &WorldReader::readLine}};
    for (const auto &list : lists) {
        const Json *values = nullptr;
        if (!array(root, list.key, std::string(), values))
            return false;
        for (size_t i = 0; i < values->size(); ++i) {
            if (!(this->*list.read)((*values)[i], item(list.key, i)))
                return false;
        }
    }
    return readStart(root);
}

// "line 3, column 7" for an offset into the text.
std::string textPosition(std::string_view text, size_t offset)
{
    const std::string_view before = text.substr(0, offset);
    const size_t line = size_t(std::count(before.begin(), before.end(), '\n')) + 1;
    const size_t lineStart = before.rfind('\n');
    const size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The file's name without its folder and its last extension, "track" for "dir/track.json".
std::string baseName(const std::string &fileName)
{
    const size_t slash = fileName.rfind('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return name.substr(0, name.rfind('.'));
}

// A JSON text as the world file writer indents it: four blanks a level, the keys in
// the order of their names.
void writeJson(std::string &out, const Json &value, int depth)
{
    const std::string indent(size_t(depth + 1) * 4, ' ');
    const std::string closing(size_t(depth) * 4, ' ');
    if (value.is_object()) {
        out += "{\n";
        for (auto it = value.begin(); it != value.end(); ++it) {
            out += indent + Json(it.key()).dump() + ": ";
            writeJson(out, it.value(), depth + 1);
            out += std::next(it) == value.end() ? "\n" : ",\n";
        }
        out += closing + '}';
    } else if (value.is_array()) {
        out += "[\n";
        for (size_t i = 0; i < value.size(); ++i) {
            out += indent;
            writeJson(out, value[i], depth + 1);
            out += i + 1 == value.size() ? "\n" : ",\n";
        }
        out += closing + ']';
    } else if (value.is_number()) {
        out += jsonNumber(value.get<double>());
    } else {
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

} // namespace

std::vector<std::string> builtInWorlds()
{
    return {"circle", "oval", "figure-eight", "gap", "boxes", "parking", "calibration"};
}

std::string builtInWorldList()
{
    std::string names;
    for (const std::string &name : builtInWorlds())
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

bool isBuiltInWorld(const std::string &name)
{
    const std::vector<std::string> names = builtInWorlds();
    return std::find(names.begin(), names.end(), name) != names.end();
}

WorldLoad parseWorld(std::string_view json, const std::string &fileName)
{
    const JsonRead document = readJson(json);
    if (!document.error.empty()) {
        return WorldLoad::failure(fileName + ": not valid JSON at "
                                  + textPosition(json, document.offset) + ": "
                                  + document.error);
    }
    if (!document.value.is_object())
        return WorldLoad::failure(fileName + ": must hold one JSON object { ... }");
    WorldMap map;
    map.lines.clear();
    map.name = baseName(fileName);
    WorldReader reader(map);
    if (!reader.read(document.value))
        return WorldLoad::failure(fileName + ": " + reader.problem());
    return map;
}

std::string worldToJson(const WorldMap &map)
{
    const auto point = [](const Point &p) { return Json::array({p.x, p.y}); };
    Json walls = Json::array(), boxes = Json::array(), lines = Json::array();
    for (const Segment &wall : map.walls)
        walls.push_back({{"from", point(wall.from)}, {"to", point(wall.to)}});
    for (const Box &box : map.boxes) {
        boxes.push_back({{"centre", point(box.centre)}, {"width", box.width},
                         {"depth", box.depth}, {"angle", box.angle}});
    }
    for (const LineShape &line : map.lines) {
        Json object{{"width", line.width}};
        if (line.kind == LineShape::Kind::Arc) {
            object["shape"] = "arc";
            object["centre"] = point(line.centre);
            object["radius"] = line.radius;
            object["from"] = line.from;
            object["sweep"] = line.sweep;
        } else {
            Json points = Json::array();
            for (const Point &p : line.points)
                points.push_back(point(p));
            object["shape"] = "polyline";
            object["points"] = points;
            object["closed"] = line.closed;
        }
        lines.push_back(object);
    }
    const StartPose &start = map.start;
    const Json root{
        {"name", map.name},
        {"floor", {{"width", map.width}, {"depth", map.depth}}},
        {"walls", walls},
        {"boxes", boxes},
        {"lines", lines},
        {"start", {{"at", point({start.x, start.y})},
                   {"bearing", start.bearing},
                   {"spread", {{"x", start.spreadX}, {"y", start.spreadY},
                               {"bearing", start.spreadBearing}}}}}};
    std::string text;
    writeJson(text, root, 0);
    return text + '\n';
}

WorldLoad loadWorld(const std::string &nameOrPath)
{
    const bool isFile = nameOrPath.find('/') != std::string::npos
                        || (nameOrPath.size() >= 5
                            && nameOrPath.compare(nameOrPath.size() - 5, 5, ".json") == 0);
    if (!isFile) {
        for (const BuiltInFile &file : builtInFiles) {
            if (nameOrPath == file.name && isBuiltInWorld(nameOrPath)) {
                WorldLoad result = parseWorld(file.text, nameOrPath + ".json");
                if (result)
                    result->name = nameOrPath;
                return result;
            }
        }
        return WorldLoad::failure(nameOrPath + ": no such built-in world (the built-in worlds are "
                                  + builtInWorldList() + "; a file's name ends in .json)");
    }
    const Outcome<std::string> text = readTextFile(nameOrPath);
    if (!text)
        return WorldLoad::failure(text.error());
    return parseWorld(*text, nameOrPath);
}

} // namespace RobotSim
