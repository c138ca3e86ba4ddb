// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics' computation over the record's samples.
#include "metrics.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

using RobotSim::Point;
using RobotSim::WorldMap;

namespace Grading {

namespace {

constexpr double BodyRadius = 8; // cm, the simulated robot's
constexpr double TraceStep = 1;  // cm between points along the track

// Joins the traced points of consecutive lines with no marker between them, so a gap from one line
// to the next counts as a single step in the index arithmetic of lapCheckpoints.
QVector<Point> trackPoints(const WorldMap &world)
{
    QVector<Point> points;
    for (const RobotSim::LineShape &line : world.lines)
        points << line.trace(TraceStep);
    return points;
}

// Laps: checkpoints passed in order, in either direction, each within `within` of the
// robot's centre. A checkpoint passed out of order starts the count again from it.
QVector<int> countLaps(const QVector<Sample> &samples, const QVector<Point> &checkpoints,
                       double within)
{
    QVector<int> lapEnds;
    const int count = checkpoints.size();
    // With two checkpoints the next one forward and the next one backward are the same, so a
    // direction could not be told; three is the least that works.
    if (count < 3)
        return lapEnds;
    int last = -1;
    int direction = 0;
    int advances = 0;
    for (int s = 0; s < samples.size(); ++s) {
        int hit = -1;
        for (int i = 0; i < count && hit < 0; ++i) {
            if (std::hypot(samples[s].x - checkpoints[i].x, samples[s].y - checkpoints[i].y)
                <= within)
                hit = i;
        }
        // Staying inside one circle, or leaving it and coming back, changes nothing. This also
        // keeps a lap end from being stored again for the following samples in the same circle.
        if (hit < 0 || hit == last)
            continue;
        const int forward = (last + 1) % count;
        const int backward = (last + count - 1) % count;
        // The first neighbour reached after a fresh start fixes the direction and is already one
        // advance. The test on `last` matters because -1 would make checkpoint 0 look like a
        // forward step.
        if (last >= 0 && direction == 0 && (hit == forward || hit == backward)) {
            direction = hit == forward ? 1 : -1;
            advances = 1;
        } else if (last >= 0 && direction != 0 && hit == (direction > 0 ? forward : backward)) {
            ++advances;
        } else {
            // A reversal lands here too: after 0, 1, 2 a hit on 1 clears the count, and a
            // following 0 then sets the direction to backward with one advance.
            direction = 0;
            advances = 0;
        }
        last = hit;
        // A lap closes on the checkpoint where the count began, whichever that was. With four
        // checkpoints, hits 0, 1, 2, 3, 0 give four advances and end a lap at the second 0; the
        // next ends at eight.
        if (advances > 0 && advances % count == 0)
            lapEnds << s;
    }
    return lapEnds;
}

double bestLapTime(const QVector<Sample> &samples, const QVector<int> &lapEnds,
                   double limit)
{
    // Starting from the limit means a run without laps reports the limit itself, and a lap slower
    // than the limit does not raise it.
    double best = limit;
    // A lap's time runs from the previous lap's end, the first from the run's start.
    double previous = 0;
    for (int end : lapEnds) {
        best = std::min(best, samples[end].time - previous);
        previous = samples[end].time;
    }
    return best;
}

void pathMetrics(const WorldMap &world, const QVector<Sample> &samples, MetricValues &values)
{
    double distance = 0, lineSum = 0, lineMax = 0, offLine = 0;
    int contacts = 0;
    for (int i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        // A world without lines counts as distance 0, so the mean and maximum come out as 0 too.
        const double fromLine = world.lines.isEmpty() ? 0 : world.distanceToLine(s.x, s.y);
        lineSum += fromLine;
        lineMax = std::max(lineMax, fromLine);
        if (i == 0)
            continue;
        const Sample &before = samples[i - 1];
        distance += std::hypot(s.x - before.x, s.y - before.y);
        // The time between two samples is charged to the state at its start: off the line at 1.0 s
        // and back on it at 1.2 s adds 0.2 s.
        offLine += before.overLine ? 0 : s.time - before.time;
        // Counts the moments of touching, not the samples in touch: wall flags 0, 1, 1, 0, 1 make
        // two contacts. A first sample already at the wall has no predecessor and is added after
        // the loop.
        contacts += s.wall && !before.wall ? 1 : 0;
    }
    if (!samples.isEmpty() && samples.constFirst().wall)
        ++contacts;
    values[QStringLiteral("distance_cm")] = distance;
    values[QStringLiteral("contacts")] = contacts;
    values[QStringLiteral("mean_line_distance_cm")] =
        samples.isEmpty() ? 0 : lineSum / samples.size();
    values[QStringLiteral("max_line_distance_cm")] = lineMax;
    values[QStringLiteral("time_off_line_s")] = world.lines.isEmpty() ? 0 : offLine;
}

// The final pose against the wall ahead: the front's distance to it, the error from the
// aimed distance, and how far the heading is from square on to the nearest wall.
void parkMetrics(const Challenge &challenge, const WorldMap &world,
                 const QVector<Sample> &samples, MetricValues &values)
{
    // These values stand when there are no samples: the worst heading error, and a final error
    // equal to the whole aimed distance.
    double front = 0, facing = 180, stopped = 0;
    if (!samples.isEmpty()) {
        const Sample &last = samples.constLast();
        // The ray starts at the robot's centre, so the radius is taken off to measure from its
        // front, and a centre closer than that gives 0 rather than a negative distance.
        front = std::max(0.0, world.rayToWall(last.x, last.y, last.bearing) - BodyRadius);
        // The bearing of the nearest wall point, found by casting rays all round.
        double nearest = 1e18, towards = 0;
        for (int degrees = 0; degrees < 360; ++degrees) {
            const double reach = world.rayToWall(last.x, last.y, degrees);
            if (reach < nearest) {
                nearest = reach;
                towards = degrees;
            }
        }
        // The remainder takes the short way round the circle: bearing 350 against a wall at 10
        // gives 340, which becomes -20, an error of 20 degrees.
        facing = std::abs(std::remainder(last.bearing - towards, 360.0));
        int moving = samples.size() - 1;
        // Walks back to the first sample of the final standstill. Speeds 5, 0, 0, 0 stop at index
        // 1. If the last sample still moves, the loop does not run and its time is used.
        while (moving > 0 && samples[moving].speed == 0 && samples[moving - 1].speed == 0)
            --moving;
        stopped = samples[moving].speed == 0 ? samples[moving].time : samples.constLast().time;
    }
    values[QStringLiteral("final_distance_cm")] = front;
    values[QStringLiteral("final_error_cm")] = std::abs(front - challenge.parkDistanceCm);
    values[QStringLiteral("facing_error_deg")] = facing;
    values[QStringLiteral("time_to_stop_s")] = stopped;
}

// A signal or a nonzero exit makes the run unfinished, as does a missing end row; any other end
// row counts as finished.
QString endStatus(const RecordData &record, bool &finished)
{
    finished = false;
    if (!record.end)
        return QStringLiteral("not finished");
    const RunEnd &end = *record.end;
    if (end.how == QLatin1String("signal"))
        return QStringLiteral("crashed: signal ") + end.value;
    if (end.how == QLatin1String("exit") && end.value != QLatin1String("0"))
        return QStringLiteral("error: exit ") + end.value;
    finished = true;
    return QStringLiteral("finished");
}

} // namespace

QVector<Point> lapCheckpoints(const WorldMap &world, int count, double within)
{
    const QVector<Point> track = trackPoints(world);
    QVector<Point> checkpoints;
    // Fewer points than checkpoints would repeat indices, so the result is empty and countLaps
    // then finds no laps.
    if (track.size() < count)
        return checkpoints;
    const int n = track.size();
    for (int k = 0; k < count; ++k) {
        // Multiplying before dividing keeps the spacing even: 300 points and 4 checkpoints give 0,
        // 75, 150 and 225. The 64-bit product avoids overflow on a long track.
        const int at = int(qint64(k) * n / count);
        const Point &p = track[at];
        bool crowded = false;
        for (int j = 0; j < n && !crowded; ++j) {
            // The separation is measured the shorter way round, treating the track as a loop, so
            // that points just either side of its start count as neighbours. With `within` at 10,
            // a point over 40 cm away along the track but under 20 cm away directly crowds this
            // one out.
            const int apart = std::min(std::abs(j - at), n - std::abs(j - at));
            crowded = apart * TraceStep > 4 * within
                      && std::hypot(track[j].x - p.x, track[j].y - p.y) < 2 * within;
        }
        if (!crowded)
            checkpoints << p;
    }
    // May hold fewer than `count` points; countLaps takes a lap to be as many advances as there
    // are points here.
    return checkpoints;
}

RunMetrics computeMetrics(const Challenge &challenge, const WorldMap &world,
                          const RecordData &record)
{
    RunMetrics metrics;
    // A reference into the result, which the helpers below fill in place, so it must not outlive
    // `metrics`.
    MetricValues &values = metrics.values;
    const QVector<Sample> &samples = record.samples;
    metrics.lapEnds = countLaps(
        samples, lapCheckpoints(world, challenge.checkpoints, challenge.checkpointCm),
        challenge.checkpointCm);
    values[QStringLiteral("laps")] = metrics.lapEnds.size();
    values[QStringLiteral("lap_time_s")] =
        bestLapTime(samples, metrics.lapEnds, challenge.timeLimitS);
    pathMetrics(world, samples, values);
    parkMetrics(challenge, world, samples, values);
    // Taken from the record's last timed row, which need not be a sample, so it can be later than
    // the last pose.
    values[QStringLiteral("time_s")] = record.lastTime;
    return metrics;
}

RunScore scoreRun(const Challenge &challenge, const WorldMap &world, const RecordData &record)
{
    RunScore result;
    result.status = endStatus(record, result.finished);
    result.metrics = computeMetrics(challenge, world, record);
    // The metrics are already stored, so an unfinished run still reports them. Its `failed` list
    // stays empty because the conditions were not tested, so an empty list alone does not mean a
    // pass.
    if (!record.end)
        return result;
    result.score = challenge.score ? challenge.score->evaluate(result.metrics.values) : 0;
    for (const Condition &condition : challenge.pass) {
        if (!condition.holds(result.metrics.values))
            result.failed << condition.text;
    }
    // With no pass conditions, finishing is enough.
    result.passed = result.finished && result.failed.isEmpty();
    return result;
}

} // namespace Grading
