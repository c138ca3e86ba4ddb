// SPDX-License-Identifier: GPL-3.0-or-later
// The plausibility of a record's samples against the simulated robot's top speed and
// its fastest turn, both wheels at full duty in opposite directions.
#include "plausibility.h"

#include "rovanta/sim/world.h"

#include <QtMath>

#include <cmath>

using RobotSim::World;

namespace Grading {

namespace {

// The record's numbers have three decimals.
constexpr double Rounding = 0.005;

QString at(const Sample &s)
{
    return QStringLiteral("at %1 s").arg(s.time, 0, 'f', 3);
}

} // namespace

QString implausibility(const QVector<Sample> &samples)
{
    const double topSpeed = World::TopSpeed;
    const double topTurn = qRadiansToDegrees(2 * World::TopSpeed / World::WheelBase); // deg/s
    for (int i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        if (std::abs(s.speed) > topSpeed * SpeedMargin + Rounding) {
            return QStringLiteral("a speed of %1 cm/s %2, above the robot's top speed of %3 "
                                  "cm/s")
                .arg(s.speed, 0, 'f', 1)
                .arg(at(s))
                .arg(topSpeed);
        }
        if (std::abs(s.leftDuty) > 100 || std::abs(s.rightDuty) > 100) {
            return QStringLiteral("duties of %1 and %2 %3, beyond -100..100")
                .arg(s.leftDuty)
                .arg(s.rightDuty)
                .arg(at(s));
        }
        if (i == 0)
            continue;
        const Sample &before = samples[i - 1];
        const double step = s.time - before.time;
        if (step < 0) {
            return QStringLiteral("samples out of time order: %1 s after %2 s")
                .arg(s.time, 0, 'f', 3)
                .arg(before.time, 0, 'f', 3);
        }
        const double moved = std::hypot(s.x - before.x, s.y - before.y);
        if (moved > topSpeed * MoveMargin * step + Rounding) {
            return QStringLiteral("a jump of %1 cm in %2 s %3, more than the robot's top "
                                  "speed allows")
                .arg(moved, 0, 'f', 1)
                .arg(step, 0, 'f', 3)
                .arg(at(s));
        }
        const double turned = std::abs(std::remainder(s.bearing - before.bearing, 360.0));
        if (turned > topTurn * MoveMargin * step + Rounding) {
            return QStringLiteral("a turn of %1 degrees in %2 s %3, quicker than the robot "
                                  "can turn")
                .arg(turned, 0, 'f', 1)
                .arg(step, 0, 'f', 3)
                .arg(at(s));
        }
    }
    return QString();
}

QString implausibilityIn(const RobotSim::WorldMap &world, std::optional<quint64> seed,
                         const QVector<Sample> &samples)
{
    if (samples.isEmpty())
        return QString();
    if (seed) {
        const RobotSim::Pose start = World(*seed, world).pose();
        const Sample &first = samples.constFirst();
        if (std::hypot(first.x - start.x, first.y - start.y) > Rounding
            || std::abs(std::remainder(first.bearing - start.bearing, 360.0)) > Rounding) {
            return QStringLiteral("the run starts at [%1, %2] bearing %3, not at the start of "
                                  "its seed, [%4, %5] bearing %6")
                .arg(first.x, 0, 'f', 3)
                .arg(first.y, 0, 'f', 3)
                .arg(first.bearing, 0, 'f', 3)
                .arg(start.x, 0, 'f', 3)
                .arg(start.y, 0, 'f', 3)
                .arg(start.bearing, 0, 'f', 3);
        }
    }
    for (const Sample &s : samples) {
        if (world.distanceToWall(s.x, s.y) < World::BodyRadius - WallMarginCm
            || s.x < 0 || s.y < 0 || s.x > world.width || s.y > world.depth) {
            return QStringLiteral("the robot's body %1 at [%2, %3] is inside a wall or off the "
                                  "floor")
                .arg(at(s))
                .arg(s.x, 0, 'f', 3)
                .arg(s.y, 0, 'f', 3);
        }
    }
    return QString();
}

} // namespace Grading
