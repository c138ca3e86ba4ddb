// SPDX-License-Identifier: GPL-3.0-or-later
// The world's motion and sensors: differential-drive motion in small time slices, a
// body that stops against the walls and boxes, rays cast to them for the sonar and the
// obstacle sensors, and the distance to the dark lines for the line sensors. The random parts
// (analog inputs, roll and pitch) move on a clock of their own, ten times a second, so
// that how time is cut into steps changes little.
#include "rovanta/sim/world.h"

#include "rovanta/sim/format.h"

#include <algorithm>
#include <cmath>

namespace RobotSim {

namespace {

constexpr double MaxSlice = 0.01;     // s
constexpr double WanderTick = 0.1;    // s
constexpr double IdleDrain = 0.00005; // V/s
constexpr double LoadDrain = 0.0005;  // V/s at full load
constexpr double LoadSag = 0.6;       // V at full load
constexpr double SonarRange = 400;    // cm
constexpr double LineSensorAhead = 5; // cm from the centre
constexpr double LineSensorPitch = 1; // cm between sensors
constexpr int FloorReading = 100;
constexpr int LineReading = 900;

double normalisedBearing(double bearing)
{
    const double b = std::fmod(bearing, 360.0);
    return b < 0 ? b + 360.0 : b;
}

} // namespace

std::uint64_t Random::next()
{
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double Random::uniform(double low, double high)
{
    const double unit = double(next() >> 11) / double(1ULL << 53);
    return low + (high - low) * unit;
}

World::World(std::uint64_t seed, const WorldMap &map) : m_map(map), m_random(seed)
{
    placeAtStart(seed);
    for (double &value : m_analog)
        value = m_random.uniform(100, 900);
}

void World::placeAtStart(std::uint64_t seed)
{
    const StartPose &start = m_map.start;
    Pose pose{start.x, start.y, start.bearing};
    if (start.spreadX > 0 || start.spreadY > 0 || start.spreadBearing > 0) {
        // A generator of its own, so that the other random parts run as without a spread.
        Random draw(seed ^ 0x5354415254ULL);
        pose.x += draw.uniform(-start.spreadX, start.spreadX);
        pose.y += draw.uniform(-start.spreadY, start.spreadY);
        pose.bearing += draw.uniform(-start.spreadBearing, start.spreadBearing);
    }
    pose.x = bound(BodyRadius, pose.x, m_map.width - BodyRadius);
    pose.y = bound(BodyRadius, pose.y, m_map.depth - BodyRadius);
    m_map.pushOut(pose.x, pose.y, BodyRadius);
    setPose(pose);
}

void World::setDuties(int left, int right)
{
    m_left = bound(-100, left, 100);
    m_right = bound(-100, right, 100);
}

void World::setPose(const Pose &pose)
{
    m_pose = pose;
    m_pose.bearing = normalisedBearing(pose.bearing);
}

void World::step(double seconds)
{
    if (!(seconds > 0))
        return;
    const int slices = int(std::ceil(seconds / MaxSlice));
    const double slice = seconds / slices;
    for (int i = 0; i < slices; ++i) {
        move(slice);
        m_charge = std::max(EmptyBattery, m_charge - (IdleDrain + LoadDrain * load()) * slice);
        m_wanderClock += slice;
        while (m_wanderClock >= WanderTick) {
            m_wanderClock -= WanderTick;
            wander();
        }
    }
    m_elapsed += seconds;
}

double World::load() const
{
    return (std::abs(m_left) + std::abs(m_right)) / 200.0;
}

void World::move(double seconds)
{
    const Pose before = m_pose;
    const double left = TopSpeed * m_left / 100.0;
    const double right = TopSpeed * m_right / 100.0;
    m_speed = (left + right) / 2;
    // A faster left wheel turns the robot clockwise, to a larger bearing.
    const double turn = radiansToDegrees((left - right) / WheelBase);
    m_pose.bearing = normalisedBearing(m_pose.bearing + turn * seconds);
    const double heading = degreesToRadians(m_pose.bearing);
    double x = m_pose.x + m_speed * std::sin(heading) * seconds;
    double y = m_pose.y + m_speed * std::cos(heading) * seconds;
    const bool pushed = m_map.pushOut(x, y, BodyRadius);
    m_pose.x = bound(BodyRadius, x, m_map.width - BodyRadius);
    m_pose.y = bound(BodyRadius, y, m_map.depth - BodyRadius);
    m_bumped = pushed || m_pose.x != x || m_pose.y != y;
    m_tally.distance += std::hypot(m_pose.x - before.x, m_pose.y - before.y);
    const bool touching = touchesWall();
    m_tally.wallContacts += touching && !m_touching ? 1 : 0;
    m_touching = touching;
    m_tally.overLineSeconds += centreOverLine() ? seconds : 0;
}

void World::wander()
{
    for (double &value : m_analog)
        value = bound(0.0, value + m_random.uniform(-6, 6), 1023.0);
    // The floor is flat; the body rocks a little on its wheels.
    m_roll = bound(-3, m_roll + int(m_random.next() % 3) - 1, 3);
    m_pitch = bound(-3, m_pitch + int(m_random.next() % 3) - 1, 3);
}

bool World::touchesWall() const
{
    constexpr double Contact = 1e-6;
    return m_map.distanceToWall(m_pose.x, m_pose.y) <= BodyRadius + Contact;
}

bool World::centreOverLine() const
{
    for (const LineShape &line : m_map.lines) {
        if (line.distanceTo(m_pose.x, m_pose.y) <= line.width / 2)
            return true;
    }
    return false;
}

double World::batteryVolts() const
{
    return m_charge - LoadSag * load();
}

Compass World::compass() const
{
    return {int(std::lround(m_pose.bearing)) % 360, m_roll, m_pitch};
}

double World::distanceToWall(double x, double y, double bearing) const
{
    return m_map.rayToWall(x, y, bearing);
}

int World::sonarDistance() const
{
    const double ahead = distanceToWall(m_pose.x, m_pose.y, m_pose.bearing) - BodyRadius;
    return int(std::lround(bound(0.0, ahead, SonarRange)));
}

int World::obstacleBits(bool emittersOn) const
{
    if (!emittersOn)
        return 0;
    const auto sees = [this](double offset) {
        const double reach = distanceToWall(m_pose.x, m_pose.y, m_pose.bearing + offset);
        return reach - BodyRadius < ObstacleReach;
    };
    return (sees(-45) ? 1 : 0) | (sees(45) ? 2 : 0);
}

std::array<int, LineSensorCount> World::lineSensors() const
{
    const double heading = degreesToRadians(m_pose.bearing);
    const double aheadX = std::sin(heading), aheadY = std::cos(heading);
    const double rightX = std::cos(heading), rightY = -std::sin(heading);
    std::array<int, LineSensorCount> readings{};
    for (int i = 0; i < LineSensorCount; ++i) {
        const double across = (i - (LineSensorCount - 1) / 2.0) * LineSensorPitch;
        const double x = m_pose.x + LineSensorAhead * aheadX + across * rightX;
        const double y = m_pose.y + LineSensorAhead * aheadY + across * rightY;
        // Fully dark within a line, fading out over the last centimetre past its edge.
        double cover = 0;
        for (const LineShape &line : m_map.lines) {
            const double offLine = line.distanceTo(x, y);
            cover = std::max(cover, bound(0.0, line.width / 2 + 0.5 - offLine, 1.0));
        }
        readings[i] = int(std::lround(FloorReading + (LineReading - FloorReading) * cover));
    }
    return readings;
}

int World::analogInput(int channel) const
{
    return int(std::lround(m_analog.at(size_t(bound(0, channel, AnalogChannelCount - 1)))));
}

} // namespace RobotSim
