// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated floor and the robot's body on it: a walled floor with dark lines, inner
// walls and boxes (a WorldMap, by default the circle), a two-wheeled robot driven by its
// motor duties, its battery, and the readings of its sensors. Time moves only through
// step(), so a run with the same seed and the same steps gives the same readings.
#ifndef ROBOTSIM_WORLD_H
#define ROBOTSIM_WORLD_H

#include "rovanta/sim/profile.h"
#include "rovanta/sim/worldmap.h"

#include <array>
#include <cstdint>

namespace RobotSim {

// A small random generator whose sequence is the same on every platform.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    [[nodiscard]] std::uint64_t next();
    // A number in [low, high].
    [[nodiscard]] double uniform(double low, double high);

private:
    std::uint64_t m_state;
};

struct Pose
{
    double x = 0;       // cm, east
    double y = 0;       // cm, north
    double bearing = 0; // degrees clockwise from north, 0 <= bearing < 360
};

struct Compass
{
    int bearing = 0;
    int roll = 0;
    int pitch = 0;
};

// What a run did, counted as the world moves: the distance the centre travelled, how
// often the body came into contact with a wall, and how long its centre was over the line.
struct Tally
{
    double distance = 0;      // cm
    int wallContacts = 0;
    double overLineSeconds = 0;
};

constexpr int LineSensorCount = 8;
constexpr int AnalogChannelCount = 6;

class World
{
public:
    // The robot: a round body, wheels 12 cm apart, 30 cm/s at full duty.
    static constexpr double BodyRadius = 8;
    static constexpr double WheelBase = 12;
    static constexpr double FullBattery = 8.2;
    static constexpr double EmptyBattery = 6.0;

    // The robot starts at the map's start pose, spread by a draw from the seed. The
    // profile gives its faults (docs/simulator.md); the default is the ideal robot.
    explicit World(std::uint64_t seed, const WorldMap &map = WorldMap::circle(),
                   const RobotProfile &profile = RobotProfile());

    // The wheels' duties, -100..100 each; 0 and 0 stand still.
    void setDuties(int left, int right);
    // Stops both wheels until the next duty.
    void brake();
    // Advances time by `seconds`.
    void step(double seconds);
    void setPose(const Pose &pose);

    [[nodiscard]] Pose pose() const { return m_pose; }
    [[nodiscard]] double elapsed() const { return m_elapsed; }
    [[nodiscard]] double speed() const { return m_speed; }
    [[nodiscard]] bool bumped() const { return m_bumped; }
    [[nodiscard]] const Tally &tally() const { return m_tally; }
    [[nodiscard]] int leftDuty() const { return m_left; }
    [[nodiscard]] int rightDuty() const { return m_right; }
    [[nodiscard]] const WorldMap &map() const { return m_map; }
    [[nodiscard]] const RobotProfile &profile() const { return m_profile; }
    // Whether the body touches a wall or a box (it stops there, so it touches it while it
    // stands against it too).
    [[nodiscard]] bool touchesWall() const;
    // Whether the robot's centre is over a dark line.
    [[nodiscard]] bool centreOverLine() const;

    // Battery voltage: the charge left, less the sag under the present motor load.
    [[nodiscard]] double batteryVolts() const;
    [[nodiscard]] Compass compass() const;
    // Sonar: cm from the robot's front to the wall or box straight ahead.
    [[nodiscard]] int sonarDistance() const;
    // Obstacle bits: bit 0 a wall or box within reach ahead-left, bit 1 ahead-right. The
    // sensors see by the IR emitters' light, so with the emitters off they see nothing.
    [[nodiscard]] int obstacleBits(bool emittersOn) const;
    // Eight reflectance readings (0..1023) of a row across the robot's front, sensor 0
    // on the left: about 900 over a dark line, about 100 over the bare floor.
    [[nodiscard]] std::array<int, LineSensorCount> lineSensors() const;
    [[nodiscard]] int analogInput(int channel) const;

    static constexpr double ObstacleReach = 20;

private:
    [[nodiscard]] double distanceToWall(double x, double y, double bearing) const;
    [[nodiscard]] double load() const;
    [[nodiscard]] double wheelSpeed(double now, int duty, double top, double seconds) const;
    [[nodiscard]] Random moment(int sensor) const;
    [[nodiscard]] double noise(int sensor, double sd) const;
    [[nodiscard]] double floorBrightness(double x, double y) const;
    [[nodiscard]] double sonarRay() const;
    void move(double seconds);
    void wander();

    void placeAtStart(std::uint64_t seed);

    WorldMap m_map;
    RobotProfile m_profile;
    std::uint64_t m_seed;
    Random m_random;
    Pose m_pose;
    double m_elapsed = 0;
    double m_speed = 0;
    double m_leftSpeed = 0;
    double m_rightSpeed = 0;
    int m_left = 0;
    int m_right = 0;
    bool m_braked = false;
    double m_wanderClock = 0;
    double m_charge;
    bool m_bumped = false;
    bool m_touching = false;
    Tally m_tally;
    int m_roll = 0;
    int m_pitch = 0;
    std::array<double, AnalogChannelCount> m_analog{};
    // Drawn once for a run from the profile's spreads.
    std::array<double, LineSensorCount> m_lineOffset{};
    std::array<double, LineSensorCount> m_lineGain{};
    std::array<double, 2> m_obstacleReach{};
};

} // namespace RobotSim

#endif // ROBOTSIM_WORLD_H
