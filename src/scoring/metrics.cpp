// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics' computation over the record's samples.
#include "rovanta/scoring/metrics.h"

#include "rovanta/sim/format.h"
#include "rovanta/scoring/plausibility.h"

#include <algorithm>
#include <cmath>
#include <optional>

using RobotSim::Point;
using RobotSim::WorldMap;

namespace Grading {

namespace {

constexpr double BodyRadius = 8; // cm, the simulated robot's
constexpr double TraceStep = 1;  // cm between points along the track

std::vector<Point> trackPoints(const WorldMap &world)
{
    std::vector<Point> points;
    for (const RobotSim::LineShape &line : world.lines)
        for (const Point &p : line.trace(TraceStep))
            points.push_back(p);
    return points;
}

// Laps: checkpoints passed in order, in either direction, each within `within` of the
// robot's centre. A checkpoint passed out of order starts the count again from it.
std::vector<int> countLaps(const std::vector<Sample> &samples,
                           const std::vector<Point> &checkpoints, double within)
{
    std::vector<int> lapEnds;
    const int count = int(checkpoints.size());
    if (count < 3)
        return lapEnds;
    int last = -1;
    int direction = 0;
    int advances = 0;
    for (int s = 0; s < int(samples.size()); ++s) {
        int hit = -1;
        for (int i = 0; i < count && hit < 0; ++i) {
            if (std::hypot(samples[s].x - checkpoints[i].x, samples[s].y - checkpoints[i].y)
                <= within)
                hit = i;
        }
        if (hit < 0 || hit == last)
            continue;
        const int forward = (last + 1) % count;
        const int backward = (last + count - 1) % count;
        if (last >= 0 && direction == 0 && (hit == forward || hit == backward)) {
            direction = hit == forward ? 1 : -1;
            advances = 1;
        } else if (last >= 0 && direction != 0 && hit == (direction > 0 ? forward : backward)) {
            ++advances;
        } else {
            direction = 0;
            advances = 0;
        }
        last = hit;
        if (advances > 0 && advances % count == 0)
            lapEnds.push_back(s);
    }
    return lapEnds;
}

double bestLapTime(const std::vector<Sample> &samples, const std::vector<int> &lapEnds,
                   double limit)
{
    double best = limit;
    // A lap's time runs from the previous lap's end, the first from the run's start.
    double previous = 0;
    for (int end : lapEnds) {
        best = std::min(best, samples[end].time - previous);
        previous = samples[end].time;
    }
    return best;
}

void pathMetrics(const WorldMap &world, const std::vector<Sample> &samples, MetricValues &values)
{
    double distance = 0, lineSum = 0, lineMax = 0, offLine = 0;
    int contacts = 0;
    for (int i = 0; i < int(samples.size()); ++i) {
        const Sample &s = samples[i];
        const double fromLine = world.lines.empty() ? 0 : world.distanceToLine(s.x, s.y);
        lineSum += fromLine;
        lineMax = std::max(lineMax, fromLine);
        if (i == 0)
            continue;
        const Sample &before = samples[i - 1];
        distance += std::hypot(s.x - before.x, s.y - before.y);
        offLine += before.overLine ? 0 : s.time - before.time;
        contacts += s.wall && !before.wall ? 1 : 0;
    }
    if (!samples.empty() && samples.front().wall)
        ++contacts;
    values["distance_cm"] = distance;
    values["contacts"] = contacts;
    values["mean_line_distance_cm"] =
        samples.empty() ? 0 : lineSum / int(samples.size());
    values["max_line_distance_cm"] = lineMax;
    values["time_off_line_s"] = world.lines.empty() ? 0 : offLine;
}

// The first sample of the rest the run ended in: from it on the robot stands still, its
// wheels at duty 0 and its pose unchanged. samples.size() when it was moving at the end.
int finalRest(const std::vector<Sample> &samples)
{
    int rest = int(samples.size());
    while (rest > 0) {
        const Sample &s = samples[rest - 1];
        const bool still = s.speed == 0 && s.leftDuty == 0 && s.rightDuty == 0;
        if (!still)
            break;
        if (rest < int(samples.size())) {
            const Sample &next = samples[rest];
            if (s.x != next.x || s.y != next.y || s.bearing != next.bearing)
                break;
        }
        --rest;
    }
    return rest;
}

// Where the ray from (x, y) at `bearing` meets the segment, as a distance; none if not.
std::optional<double> rayToSegment(double x, double y, double bearing,
                                   const RobotSim::Segment &segment)
{
    const double dx = std::sin(RobotSim::degreesToRadians(bearing));
    const double dy = std::cos(RobotSim::degreesToRadians(bearing));
    const double ex = segment.to.x - segment.from.x, ey = segment.to.y - segment.from.y;
    const double across = dx * ey - dy * ex;
    if (std::abs(across) < 1e-12)
        return std::nullopt;
    const double fx = segment.from.x - x, fy = segment.from.y - y;
    const double along = (fx * ey - fy * ex) / across; // along the ray
    const double on = (fx * dy - fy * dx) / across;     // along the segment, 0..1
    if (along < 0 || on < -1e-9 || on > 1 + 1e-9)
        return std::nullopt;
    return along;
}

Point nearestOnSegment(double x, double y, const RobotSim::Segment &segment)
{
    const double ex = segment.to.x - segment.from.x, ey = segment.to.y - segment.from.y;
    const double length2 = ex * ex + ey * ey;
    const double t =
        length2 > 0
            ? std::clamp(((x - segment.from.x) * ex + (y - segment.from.y) * ey) / length2, 0.0,
                         1.0)
            : 0.0;
    return {segment.from.x + t * ex, segment.from.y + t * ey};
}

// The final pose against the wall to park at: the front's distance to it straight ahead
// (or, when the robot does not face it with nothing between, the body's distance to its
// nearest point), the error from the aimed distance, and how far the heading is from
// the direction of that nearest point: square on to the wall, 0. Then whether and how
// the robot came to rest: the simulated robot stops the moment it brakes, so a run is
// judged parked only after it has stood still for a while, and by the speed it came in
// at.
void parkMetrics(const Challenge &challenge, const WorldMap &world, const RecordData &record,
                 MetricValues &values)
{
    const std::vector<Sample> &samples = record.samples;
    double front = 0, facing = 180, stopped = 0, rest = 0, arrival = 0;
    if (!samples.empty()) {
        const Sample &last = samples.back();
        if (challenge.parkWall) {
            const RobotSim::Segment wall = challenge.parkWall->in(world);
            const Point nearest = nearestOnSegment(last.x, last.y, wall);
            const std::optional<double> ahead = rayToSegment(last.x, last.y, last.bearing, wall);
            const bool clear =
                ahead && world.rayToWall(last.x, last.y, last.bearing) >= *ahead - 0.01;
            front = std::max(0.0, (clear ? *ahead
                                         : std::hypot(nearest.x - last.x, nearest.y - last.y))
                                      - BodyRadius);
            const double towards =
                RobotSim::radiansToDegrees(std::atan2(nearest.x - last.x, nearest.y - last.y));
            facing = std::abs(std::remainder(last.bearing - towards, 360.0));
        } else {
            facing = 0;
        }
        const int still = finalRest(samples);
        stopped = still < int(samples.size()) ? samples[still].time : last.time;
        // The rest lasts from the last sample that shows the robot moving to the run's end.
        // Rounded to the record's microseconds, so that 0.5 s is not 0.49999...
        rest = still < int(samples.size())
                   ? std::round((record.lastTime - samples[std::max(0, still - 1)].time) * 1e6)
                         / 1e6
                   : 0;
        for (int i = still - 1; i >= 0 && samples[i].time >= stopped - ArrivalWindowS; --i)
            arrival = std::max(arrival, std::abs(samples[i].speed));
    }
    values["final_distance_cm"] = front;
    values["final_error_cm"] = std::abs(front - challenge.parkDistanceCm);
    values["facing_error_deg"] = facing;
    values["time_to_stop_s"] = stopped;
    values["rest_s"] = rest;
    values["arrival_speed_cm_s"] = arrival;
}

// The share of the floor's cells the robot's centre passed through, of those it can
// reach: a cell counts as reachable when some point of it is a body's radius clear of
// every wall, or when the centre was in it.
double exploredPercent(const WorldMap &world, const std::vector<Sample> &samples)
{
    const int columns = int(std::ceil(world.width / ExploreCellCm));
    const int rows = int(std::ceil(world.depth / ExploreCellCm));
    if (columns <= 0 || rows <= 0)
        return 0;
    std::vector<char> reachable(columns * rows, 0), visited(columns * rows, 0);
    constexpr int Probes = 5;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            for (int k = 0; k < Probes * Probes && !reachable[r * columns + c]; ++k) {
                const double x = (c + (k % Probes + 0.5) / Probes) * ExploreCellCm;
                const double y = (r + (k / Probes + 0.5) / Probes) * ExploreCellCm;
                reachable[r * columns + c] = x <= world.width && y <= world.depth
                                             && world.distanceToWall(x, y) >= BodyRadius;
            }
        }
    }
    const auto visit = [&](double x, double y) {
        const int c = int(std::clamp(x / ExploreCellCm, 0.0, columns - 1.0));
        const int r = int(std::clamp(y / ExploreCellCm, 0.0, rows - 1.0));
        visited[r * columns + c] = 1;
    };
    for (int i = 0; i < int(samples.size()); ++i) {
        const Sample &s = samples[i];
        // Between two samples, every cell the centre crossed (they may be far apart).
        const Sample &before = samples[std::max(0, i - 1)];
        const int steps =
            int(std::min(std::hypot(s.x - before.x, s.y - before.y), ExploreCellCm * 100)) + 1;
        for (int k = 1; k <= steps; ++k)
            visit(before.x + (s.x - before.x) * k / steps, before.y + (s.y - before.y) * k / steps);
    }
    int reach = 0, seen = 0;
    for (size_t i = 0; i < reachable.size(); ++i) {
        reach += reachable[i] || visited[i] ? 1 : 0;
        seen += visited[i] ? 1 : 0;
    }
    return reach > 0 ? 100.0 * seen / reach : 0;
}

void placeMetrics(const Challenge &challenge, const std::vector<Sample> &samples,
                  MetricValues &values)
{
    double target = 0, inZone = 0;
    if (challenge.target && !samples.empty()) {
        target = std::hypot(samples.back().x - challenge.target->x,
                            samples.back().y - challenge.target->y);
    }
    if (challenge.zone) {
        const Zone &z = *challenge.zone;
        for (int i = 1; i < int(samples.size()); ++i) {
            const Sample &before = samples[i - 1];
            const bool inside = before.x >= z.from.x && before.x <= z.to.x
                                && before.y >= z.from.y && before.y <= z.to.y;
            inZone += inside ? samples[i].time - before.time : 0;
        }
    }
    values["target_distance_cm"] = target;
    values["zone_time_s"] = inZone;
}

std::string endStatus(const RecordData &record, bool &finished)
{
    finished = false;
    if (!record.end)
        return "not finished";
    const RunEnd &end = *record.end;
    if (end.how == "hung" || end.how == "wall limit")
        return "not finished";
    if (end.how == "signal")
        return "crashed: signal " + end.value;
    if (end.how == "exit" && end.value != "0")
        return "error: exit " + end.value;
    finished = true;
    return "finished";
}

} // namespace

std::vector<Point> lapCheckpoints(const WorldMap &world, int count, double within)
{
    const std::vector<Point> track = trackPoints(world);
    std::vector<Point> checkpoints;
    if (int(track.size()) < count)
        return checkpoints;
    const int n = int(track.size());
    for (int k = 0; k < count; ++k) {
        const int at = int(int64_t(k) * n / count);
        const Point &p = track[at];
        bool crowded = false;
        for (int j = 0; j < n && !crowded; ++j) {
            const int apart = std::min(std::abs(j - at), n - std::abs(j - at));
            crowded = apart * TraceStep > 4 * within
                      && std::hypot(track[j].x - p.x, track[j].y - p.y) < 2 * within;
        }
        if (!crowded)
            checkpoints.push_back(p);
    }
    return checkpoints;
}

RunMetrics computeMetrics(const Challenge &challenge, const WorldMap &world,
                          const RecordData &record)
{
    RunMetrics metrics;
    MetricValues &values = metrics.values;
    const std::vector<Sample> &samples = record.samples;
    metrics.lapEnds = countLaps(
        samples, lapCheckpoints(world, challenge.checkpoints, challenge.checkpointCm),
        challenge.checkpointCm);
    values["laps"] = double(metrics.lapEnds.size());
    const double timed = challenge.timedLapsS > 0 ? challenge.timedLapsS : challenge.timeLimitS;
    int timedLaps = 0;
    for (int end : metrics.lapEnds)
        timedLaps += samples[end].time <= timed ? 1 : 0;
    values["timed_laps"] = timedLaps;
    values["lap_time_s"] =
        bestLapTime(samples, metrics.lapEnds, challenge.timeLimitS);
    pathMetrics(world, samples, values);
    values["explored_pct"] = exploredPercent(world, samples);
    parkMetrics(challenge, world, record, values);
    placeMetrics(challenge, samples, values);
    values["time_s"] = record.lastTime;
    return metrics;
}

RunScore scoreRun(const Challenge &challenge, const WorldMap &world, const RecordData &record,
                  const RobotSim::RobotProfile *robot)
{
    RunScore result;
    result.status = endStatus(record, result.finished);
    result.metrics = computeMetrics(challenge, world, record);
    if (result.status == "not finished")
        return result;
    std::string problem;
    const double score = challenge.score ? challenge.score->evaluate(result.metrics.values,
                                                                     &problem)
                                         : 0;
    result.score = std::clamp(score, MinScore, MaxScore);
    for (const Condition &condition : challenge.pass) {
        if (!condition.holds(result.metrics.values))
            result.failed.push_back(condition.text);
    }
    if (!problem.empty())
        result.failed.push_back("score: " + problem);
    // A record no robot could have made scores nothing.
    result.implausible = record.implausible;
    if (result.implausible.empty() && robot && record.profile != *robot) {
        result.implausible = "the record's robot is \"" + record.profile.name
                             + "\", not the one it was run with, \"" + robot->name + "\"";
    }
    if (result.implausible.empty()) {
        const auto seed = record.header.find("seed");
        const double value = seed != record.header.end() && seed->is_number()
                                 ? seed->get<double>() : -1;
        const bool exact = value >= 0 && value <= 1e15;
        result.implausible = implausibilityIn(
            world, exact ? std::optional<uint64_t>(uint64_t(value)) : std::nullopt,
            record.samples);
    }
    if (!result.implausible.empty())
        result.score = 0;
    result.passed = result.finished && result.failed.empty() && result.implausible.empty();
    return result;
}

} // namespace Grading
