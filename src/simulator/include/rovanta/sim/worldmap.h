// SPDX-License-Identifier: GPL-3.0-or-later
// The world's geometry: the floor's size (always walled on its four sides), inner walls
// as segments, boxes (rectangles turned by an angle), the dark lines (arcs, segments,
// polylines, each with its width) and the start pose with its random spread. It answers
// the geometric questions the sensors ask (how far a point is from the lines, where a
// ray meets a wall) and keeps a body out of the walls. A world is read from a JSON file
// (docs/worlds.md) or taken by the name of a built-in one; the circle is the default.
#ifndef ROBOTSIM_WORLDMAP_H
#define ROBOTSIM_WORLDMAP_H

#include "rovanta/common/outcome.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RobotSim {

struct Point
{
    double x = 0;
    double y = 0;
};

struct Segment
{
    Point from;
    Point to;
};

// A rectangle of `width` (along x before turning) by `depth`, turned by `angle` degrees
// clockwise about its centre.
struct Box
{
    Point centre;
    double width = 0;
    double depth = 0;
    double angle = 0;
};

// A dark line on the floor. An arc goes round `centre` at `radius`, from the bearing
// `from` (degrees clockwise from north) over `sweep` degrees clockwise (negative:
// anticlockwise); a sweep of 360 or more is a full circle. Segments and polylines are
// kept as `points`, in order, the last joined to the first when `closed`.
struct LineShape
{
    enum class Kind { Arc, Polyline };
    Kind kind = Kind::Polyline;
    double width = 2;
    Point centre;
    double radius = 0;
    double from = 0;
    double sweep = 360;
    std::vector<Point> points;
    bool closed = false;

    // Distance from (x, y) to the line's middle (0 on it, width / 2 at its edge).
    [[nodiscard]] double distanceTo(double x, double y) const;
    // Points along the line, about `step` cm apart, in its own order.
    [[nodiscard]] std::vector<Point> trace(double step) const;
};

struct StartPose
{
    double x = 0;
    double y = 0;
    double bearing = 0;
    // The pose is drawn uniformly within +-spread of each, from the run's seed.
    double spreadX = 0;
    double spreadY = 0;
    double spreadBearing = 0;
};

struct WorldMap
{
    std::string name = "circle";
    double width = 300;
    double depth = 200;
    std::vector<Segment> walls;
    std::vector<Box> boxes;
    std::vector<LineShape> lines;
    StartPose start;

    // Today's world: a 300 x 200 floor and a line 2 cm wide in a circle of radius 60
    // round its middle; the robot starts at the circle's southern point facing east.
    [[nodiscard]] static WorldMap circle();

    // The inner walls and the boxes' sides, as segments (the floor's edges left out).
    [[nodiscard]] std::vector<Segment> solidSegments() const;
    // Distance from (x, y) to the nearest line's middle; a large number with no lines.
    [[nodiscard]] double distanceToLine(double x, double y) const;
    // Distance from (x, y) along the ray at `bearing` to the first wall, box or floor edge.
    [[nodiscard]] double rayToWall(double x, double y, double bearing) const;
    // Distance from (x, y) to the nearest wall, box side or floor edge.
    [[nodiscard]] double distanceToWall(double x, double y) const;
    // Moves a round body of `radius` centred at (x, y) out of every wall and box it
    // overlaps, and inside the floor; true when it had to be moved.
    bool pushOut(double &x, double &y, double radius) const;
};

// A world read from a file or a built-in name, or the reason it could not be read
// ("FILE: PLACE: problem", one line).
using WorldLoad = Outcome<WorldMap>;

// The built-in worlds' names, the default first.
[[nodiscard]] std::vector<std::string> builtInWorlds();
// Their names as a list for a reader, "circle, oval, ...".
[[nodiscard]] std::string builtInWorldList();
// Whether `name` is one of them.
[[nodiscard]] bool isBuiltInWorld(const std::string &name);
// A built-in world by name, or a file when the text holds a '/' or ends in ".json".
[[nodiscard]] WorldLoad loadWorld(const std::string &nameOrPath);
// Reads a world from JSON text; `fileName` names it in the errors and, without its
// folder and ".json", names the world unless the file gives a "name".
[[nodiscard]] WorldLoad parseWorld(std::string_view json, const std::string &fileName);
// The world as a world file's JSON, which parseWorld reads back to the same world.
[[nodiscard]] std::string worldToJson(const WorldMap &map);

} // namespace RobotSim

#endif // ROBOTSIM_WORLDMAP_H
