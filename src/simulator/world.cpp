// SPDX-License-Identifier: GPL-3.0-or-later
// The world's motion and sensors: differential-drive motion in small time slices, a
// body that stops against the walls and boxes, rays cast to them for the sonar and the
// obstacle sensors, and the distance to the dark lines for the line sensors. The random parts
// (analog inputs, roll and pitch) move on a clock of their own, ten times a second, so
// that how time is cut into steps changes little. The profile's faults (docs/simulator.md)
// are put on top; with the ideal profile every formula comes out as without them, and no
// number is drawn for a fault that is off.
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
constexpr double LineSensorAhead = 5; // cm from the centre
constexpr double LineSensorPitch = 1; // cm between sensors
constexpr int FloorReading = 100;
constexpr int LineReading = 900;

constexpr double FloorCell = 10;     // cm between the floor brightness's grid points
constexpr double SonarRayStep = 1;   // degrees between the rays across the sonar's beam
constexpr int SonarNoise = LineSensorCount;
constexpr int SonarMiss = LineSensorCount + 1;
constexpr int CompassNoise = LineSensorCount + 2;

double normalisedBearing(double bearing)
{
    const double b = std::fmod(bearing, 360.0);
    return b < 0 ? b + 360.0 : b;
}

// A number in (0, 1], never 0, for the logarithm.
double openUnit(Random &random)
{
    return double((random.next() >> 11) + 1) / double(1ULL << 53);
}

// A normal draw (Box-Muller), the same on every platform as far as its log, sqrt and cos.
double normal(Random &random)
{
    constexpr double TwoPi = 6.283185307179586;
    const double radius = std::sqrt(-2 * std::log(openUnit(random)));
    return radius * std::cos(TwoPi * random.uniform(0, 1));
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

World::World(std::uint64_t seed, const WorldMap &map, const RobotProfile &profile)
    : m_map(map), m_profile(profile), m_seed(seed), m_random(seed),
      m_charge(profile.batteryStartV)
{
    placeAtStart(seed);
    for (double &value : m_analog)
        value = m_random.uniform(100, 900);
    // The sensors' own spreads, from a generator of their own.
    Random draw(seed ^ 0x535052454144ULL);
    const auto spread = [&draw](double size) { return size > 0 ? draw.uniform(-size, size) : 0.0; };
    for (int i = 0; i < LineSensorCount; ++i) {
        m_lineOffset[size_t(i)] = spread(m_profile.lineOffsetSpreadCounts);
        m_lineGain[size_t(i)] = 1 + spread(m_profile.lineGainSpreadPercent) / 100;
    }
    for (double &reach : m_obstacleReach)
        reach = m_profile.obstacleReachCm + spread(m_profile.obstacleReachSpreadCm);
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
    m_braked = false;
}

void World::brake()
{
    setDuties(0, 0);
    m_braked = true;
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

// The speed a wheel turning at `now` has after `seconds` at `duty`.
double World::wheelSpeed(double now, int duty, double top, double seconds) const
{
    if (m_braked) {
        // A constant deceleration that stops the wheel from its top speed within the
        // brake's distance.
        if (!(m_profile.brakeDistanceCm > 0) || !(top > 0))
            return 0;
        const double slowing = top * top / (2 * m_profile.brakeDistanceCm) * seconds;
        return std::abs(now) <= slowing ? 0 : now - std::copysign(slowing, now);
    }
    if (m_profile.speedBatteryShare > 0)
        top *= batterySpeedFactor(m_profile, batteryVolts());
    const double band = m_profile.motorDeadBandPercent;
    const int size = std::abs(duty);
    double target = size <= band ? 0 : top * (size - band) / (100 - band);
    if (duty < 0)
        target = -target;
    const double lag = m_profile.motorTimeConstantS;
    if (!(lag > 0))
        return target;
    return target + (now - target) * std::exp(-seconds / lag);
}

void World::move(double seconds)
{
    const Pose before = m_pose;
    m_leftSpeed = wheelSpeed(m_leftSpeed, m_left, m_profile.leftTopSpeedCmS, seconds);
    m_rightSpeed = wheelSpeed(m_rightSpeed, m_right, m_profile.rightTopSpeedCmS, seconds);
    const double left = m_leftSpeed;
    const double right = m_rightSpeed;
    m_speed = (left + right) / 2;
    // A faster left wheel turns the robot clockwise, to a larger bearing.
    const double turn = radiansToDegrees((left - right) / WheelBase);
    m_pose.bearing = normalisedBearing(m_pose.bearing + turn * seconds);
    const double heading = degreesToRadians(m_pose.bearing);
    double x = m_pose.x + m_speed * std::sin(heading) * seconds;
    double y = m_pose.y + m_speed * std::cos(heading) * seconds;
    const double aimX = x, aimY = y;
    const bool pushed = m_map.pushOut(x, y, BodyRadius);
    m_pose.x = bound(BodyRadius, x, m_map.width - BodyRadius);
    m_pose.y = bound(BodyRadius, y, m_map.depth - BodyRadius);
    m_bumped = pushed || m_pose.x != x || m_pose.y != y;
    if (m_bumped && m_profile.wallFriction > 0) {
        // Friction cuts the slide along the wall by the movement that went into it.
        const double into = std::hypot(m_pose.x - aimX, m_pose.y - aimY);
        const double alongX = m_pose.x - before.x, alongY = m_pose.y - before.y;
        const double along = std::hypot(alongX, alongY);
        const double kept = along > 0 ? std::max(0.0, along - m_profile.wallFriction * into) / along
                                      : 0.0;
        x = before.x + alongX * kept;
        y = before.y + alongY * kept;
        m_map.pushOut(x, y, BodyRadius);
        m_pose.x = bound(BodyRadius, x, m_map.width - BodyRadius);
        m_pose.y = bound(BodyRadius, y, m_map.depth - BodyRadius);
    }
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
    return m_charge - m_profile.batterySagV * load();
}

// A reading's noise: a function of the seed, the sensor and the moment, so that whoever
// reads a sensor at one moment (the program, the record, the live view) reads the same.
double World::noise(int sensor, double sd) const
{
    if (!(sd > 0))
        return 0;
    Random draw = moment(sensor);
    return sd * normal(draw);
}

Random World::moment(int sensor) const
{
    // The moment to the millisecond: the sum of the world's steps differs in its last bits
    // with how time was cut into them (by the record's samples, say), and a replay's
    // frames arrive up to a microsecond off; the millisecond they fall in does not
    // change. Two readings of one sensor are always further apart on the wire.
    const auto time = std::uint64_t(std::llround(m_elapsed * 1e3));
    return Random(m_seed ^ (time * 0xD6E8FEB86659FD93ULL) ^ (std::uint64_t(sensor + 1) << 56));
}

// The bare floor's brightness off its ideal reading: a value drawn for each point of a
// grid, blended between them.
double World::floorBrightness(double x, double y) const
{
    const double spread = m_profile.floorBrightnessSpreadCounts;
    if (!(spread > 0))
        return 0;
    const double gx = std::floor(x / FloorCell), gy = std::floor(y / FloorCell);
    const double fx = x / FloorCell - gx, fy = y / FloorCell - gy;
    const auto at = [&](double cx, double cy) {
        const std::uint64_t key = std::uint64_t(std::int64_t(cx)) * 0x9E3779B97F4A7C15ULL
                                  ^ std::uint64_t(std::int64_t(cy)) * 0xC2B2AE3D27D4EB4FULL;
        Random draw(m_seed ^ 0x464C4F4F52ULL ^ key);
        return draw.uniform(-spread, spread);
    };
    const double low = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
    const double high = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
    return low * (1 - fy) + high * fy;
}

Compass World::compass() const
{
    double bearing = m_pose.bearing;
    const RobotProfile &p = m_profile;
    if (p.compassOffsetDeg != 0 || p.compassDriftDegPerMin != 0 || p.compassNoiseSdDeg > 0) {
        bearing = normalisedBearing(bearing + p.compassOffsetDeg
                                    + p.compassDriftDegPerMin * m_elapsed / 60
                                    + noise(CompassNoise, p.compassNoiseSdDeg));
    }
    return {int(std::lround(bearing)) % 360, m_roll, m_pitch};
}

double World::distanceToWall(double x, double y, double bearing) const
{
    return m_map.rayToWall(x, y, bearing);
}

// The nearest wall or box within the sonar's beam, from the robot's centre.
double World::sonarRay() const
{
    const double width = m_profile.sonarBeamWidthDeg;
    if (!(width > 0))
        return distanceToWall(m_pose.x, m_pose.y, m_pose.bearing);
    const int rays = int(std::ceil(width / SonarRayStep));
    double nearest = distanceToWall(m_pose.x, m_pose.y, m_pose.bearing);
    for (int i = 0; i <= rays; ++i) {
        const double offset = -width / 2 + width * i / rays;
        nearest = std::min(nearest, distanceToWall(m_pose.x, m_pose.y, m_pose.bearing + offset));
    }
    return nearest;
}

int World::sonarDistance() const
{
    const RobotProfile &p = m_profile;
    double ahead = sonarRay() - BodyRadius;
    if (p.sonarNoiseSdCm > 0 || p.sonarNoiseSdPerMCm > 0) {
        const double sd = p.sonarNoiseSdCm + p.sonarNoiseSdPerMCm * std::max(0.0, ahead) / 100;
        ahead += noise(SonarNoise, sd);
    }
    if (p.sonarMissChance > 0 && moment(SonarMiss).uniform(0, 1) < p.sonarMissChance)
        ahead = p.sonarRangeCm;
    return int(std::lround(bound(0.0, ahead, p.sonarRangeCm)));
}

int World::obstacleBits(bool emittersOn) const
{
    if (!emittersOn)
        return 0;
    const auto sees = [this](double offset, double reach) {
        const double wall = distanceToWall(m_pose.x, m_pose.y, m_pose.bearing + offset);
        return wall - BodyRadius < reach;
    };
    return (sees(-45, m_obstacleReach[0]) ? 1 : 0) | (sees(45, m_obstacleReach[1]) ? 2 : 0);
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
        double value = FloorReading + (LineReading - FloorReading) * cover;
        const RobotProfile &p = m_profile;
        if (p.lineNoiseSdCounts > 0 || p.lineOffsetSpreadCounts > 0
            || p.lineGainSpreadPercent > 0 || p.floorBrightnessSpreadCounts > 0) {
            value += floorBrightness(x, y) * (1 - cover);
            value = value * m_lineGain[size_t(i)] + m_lineOffset[size_t(i)]
                    + noise(i, p.lineNoiseSdCounts);
            value = bound(0.0, value, 1023.0);
        }
        readings[i] = int(std::lround(value));
    }
    return readings;
}

int World::analogInput(int channel) const
{
    return int(std::lround(m_analog.at(size_t(bound(0, channel, AnalogChannelCount - 1)))));
}

} // namespace RobotSim
