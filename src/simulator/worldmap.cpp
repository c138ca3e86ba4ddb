// SPDX-License-Identifier: GPL-3.0-or-later
// The world's geometry: distances to lines and walls, rays, and keeping a body out of
// the walls. Reading the world files is in worldfile.cpp.
#include "rovanta/sim/worldmap.h"

#include "rovanta/sim/format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RobotSim {

namespace {

constexpr double Far = std::numeric_limits<double>::max();

double normalised(double degrees)
{
    const double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

Point closestOnSegment(const Segment &s, double x, double y)
{
    const double dx = s.to.x - s.from.x;
    const double dy = s.to.y - s.from.y;
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared <= 0)
        return s.from;
    const double t = bound(0.0, ((x - s.from.x) * dx + (y - s.from.y) * dy) / lengthSquared,
                            1.0);
    return {s.from.x + t * dx, s.from.y + t * dy};
}

double distanceToSegment(const Segment &s, double x, double y)
{
    const Point q = closestOnSegment(s, x, y);
    return std::hypot(x - q.x, y - q.y);
}

// Where the ray from (x, y) along (dx, dy) meets the segment, as a distance; Far if not.
double rayMeetsSegment(double x, double y, double dx, double dy, const Segment &s)
{
    const double ex = s.to.x - s.from.x;
    const double ey = s.to.y - s.from.y;
    const double denominator = dx * ey - dy * ex;
    if (std::abs(denominator) < 1e-12)
        return Far;
    const double wx = s.from.x - x;
    const double wy = s.from.y - y;
    const double t = (wx * ey - wy * ex) / denominator;
    const double u = (wx * dy - wy * dx) / denominator;
    return t >= 0 && u >= 0 && u <= 1 ? t : Far;
}

Point arcPoint(const LineShape &arc, double bearing)
{
    const double radians = degreesToRadians(bearing);
    return {arc.centre.x + arc.radius * std::sin(radians),
            arc.centre.y + arc.radius * std::cos(radians)};
}

bool fullCircle(const LineShape &arc)
{
    return std::abs(arc.sweep) >= 360;
}

double distanceToArc(const LineShape &arc, double x, double y)
{
    const double fromCentre = std::hypot(x - arc.centre.x, y - arc.centre.y);
    if (fullCircle(arc))
        return std::abs(fromCentre - arc.radius);
    const double bearing = radiansToDegrees(std::atan2(x - arc.centre.x, y - arc.centre.y));
    const double along = arc.sweep >= 0 ? normalised(bearing - arc.from)
                                        : normalised(arc.from - bearing);
    if (along <= std::abs(arc.sweep))
        return std::abs(fromCentre - arc.radius);
    const Point a = arcPoint(arc, arc.from);
    const Point b = arcPoint(arc, arc.from + arc.sweep);
    return std::min(std::hypot(x - a.x, y - a.y), std::hypot(x - b.x, y - b.y));
}

std::vector<Segment> polylineSegments(const LineShape &line)
{
    std::vector<Segment> segments;
    for (size_t i = 1; i < line.points.size(); ++i)
        segments.push_back({line.points[i - 1], line.points[i]});
    if (line.closed && line.points.size() > 2)
        segments.push_back({line.points.back(), line.points.front()});
    return segments;
}

} // namespace

double LineShape::distanceTo(double x, double y) const
{
    if (kind == Kind::Arc)
        return distanceToArc(*this, x, y);
    double best = Far;
    for (size_t i = 1; i < points.size(); ++i)
        best = std::min(best, distanceToSegment({points[i - 1], points[i]}, x, y));
    if (closed && points.size() > 2)
        best = std::min(best, distanceToSegment({points.back(), points.front()}, x, y));
    return best;
}

std::vector<Point> LineShape::trace(double step) const
{
    std::vector<Point> result;
    if (kind == Kind::Arc) {
        const double sweepDegrees = fullCircle(*this) ? 360 : sweep;
        const double length = degreesToRadians(std::abs(sweepDegrees)) * radius;
        const int count = std::max(1, int(std::ceil(length / step)));
        const int last = fullCircle(*this) ? count - 1 : count;
        for (int i = 0; i <= last; ++i)
            result.push_back(arcPoint(*this, from + sweepDegrees * i / count));
        return result;
    }
    for (const Segment &s : polylineSegments(*this)) {
        const double length = std::hypot(s.to.x - s.from.x, s.to.y - s.from.y);
        const int count = std::max(1, int(std::ceil(length / step)));
        for (int i = 0; i < count; ++i) {
            result.push_back({s.from.x + (s.to.x - s.from.x) * i / count,
                           s.from.y + (s.to.y - s.from.y) * i / count});
        }
    }
    if (!closed && !points.empty())
        result.push_back(points.back());
    return result;
}

WorldMap WorldMap::circle()
{
    WorldMap map;
    LineShape line;
    line.kind = LineShape::Kind::Arc;
    line.centre = {150, 100};
    line.radius = 60;
    line.width = 2;
    map.lines.push_back(line);
    map.start = {150, 40, 90, 0, 0, 0};
    return map;
}

std::vector<Segment> WorldMap::solidSegments() const
{
    std::vector<Segment> segments = walls;
    for (const Box &box : boxes) {
        const double radians = degreesToRadians(box.angle);
        const double c = std::cos(radians), s = std::sin(radians);
        const auto corner = [&](double u, double v) {
            // Turned clockwise: east becomes south-east for a small angle.
            return Point{box.centre.x + u * c + v * s, box.centre.y - u * s + v * c};
        };
        const double w = box.width / 2, d = box.depth / 2;
        const Point a = corner(-w, -d), b = corner(w, -d), e = corner(w, d), f = corner(-w, d);
        segments.insert(segments.end(), {Segment{a, b}, Segment{b, e}, Segment{e, f}, Segment{f, a}});
    }
    return segments;
}

double WorldMap::distanceToLine(double x, double y) const
{
    double best = Far;
    for (const LineShape &line : lines)
        best = std::min(best, line.distanceTo(x, y));
    return best;
}

double WorldMap::rayToWall(double x, double y, double bearing) const
{
    const double heading = degreesToRadians(bearing);
    const double dx = std::sin(heading);
    const double dy = std::cos(heading);
    double distance = Far;
    if (dx > 1e-9)
        distance = std::min(distance, (width - x) / dx);
    if (dx < -1e-9)
        distance = std::min(distance, -x / dx);
    if (dy > 1e-9)
        distance = std::min(distance, (depth - y) / dy);
    if (dy < -1e-9)
        distance = std::min(distance, -y / dy);
    if (walls.empty() && boxes.empty())
        return distance;
    for (const Segment &s : solidSegments())
        distance = std::min(distance, rayMeetsSegment(x, y, dx, dy, s));
    return distance;
}

double WorldMap::distanceToWall(double x, double y) const
{
    double best = std::min({x, width - x, y, depth - y});
    if (walls.empty() && boxes.empty())
        return best;
    for (const Segment &s : solidSegments())
        best = std::min(best, distanceToSegment(s, x, y));
    return best;
}

bool WorldMap::pushOut(double &x, double &y, double radius) const
{
    if (walls.empty() && boxes.empty())
        return false;
    const std::vector<Segment> segments = solidSegments();
    bool moved = false;
    // A body in a corner touches two sides: a second pass settles what the first moved.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Segment &s : segments) {
            const Point q = closestOnSegment(s, x, y);
            const double d = std::hypot(x - q.x, y - q.y);
            if (d >= radius)
                continue;
            if (d > 1e-9) {
                x = q.x + (x - q.x) / d * radius;
                y = q.y + (y - q.y) / d * radius;
            } else {
                // Exactly on the wall: out along its normal.
                const double ex = s.to.x - s.from.x, ey = s.to.y - s.from.y;
                const double length = std::max(1e-9, std::hypot(ex, ey));
                x = q.x - ey / length * radius;
                y = q.y + ex / length * radius;
            }
            moved = true;
        }
    }
    return moved;
}

} // namespace RobotSim
