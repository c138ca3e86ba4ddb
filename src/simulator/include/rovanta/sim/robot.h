// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated robot: what its actuators were last told (LCD, LED, IR, motors,
// brake, buzzer, servos), which push button is held, and the world it moves in. It
// acts on each decoded command and gives the reply text of the read commands.
#ifndef ROBOTSIM_ROBOT_H
#define ROBOTSIM_ROBOT_H

#include "rovanta/sim/commands.h"
#include "rovanta/sim/world.h"

#include "rovanta/sim/format.h"

#include <array>
#include <cstdint>
#include <string>

namespace RobotSim {

struct Actuators
{
    std::array<std::string, 2> lcd{std::string(ParameterSize, '\0'),
                                   std::string(ParameterSize, '\0')};
    bool led = false;
    bool ir = false;
    int leftDuty = 0;
    int rightDuty = 0;
    bool braked = false;
    int brakeLeft = 0;
    int brakeRight = 0;
    int buzzerHz = 0;
    double buzzerStart = -1; // world time of the last tone
    std::array<int, ServoCount> servos{-1, -1, -1, -1}; // -1 until first set
};

class Robot
{
public:
    // How long one buzzer command sounds, in seconds.
    static constexpr double ToneLength = 0.5;

    explicit Robot(std::uint64_t seed, const WorldMap &map = WorldMap::circle(),
                   const RobotProfile &profile = RobotProfile())
        : m_world(seed, map, profile)
    {
    }

    // Acts on the command and returns its reply text (without a line end), or an empty
    // text for the commands that get no answer.
    [[nodiscard]] std::string handle(const Command &command);
    void step(double seconds) { m_world.step(seconds); }

    // 1..3 holds that push button down, 0 releases it.
    void holdButton(int button) { m_button = bound(0, button, 3); }
    [[nodiscard]] int heldButton() const { return m_button; }
    [[nodiscard]] bool buzzerSounding() const;

    [[nodiscard]] const Actuators &actuators() const { return m_actuators; }
    [[nodiscard]] const World &world() const { return m_world; }
    [[nodiscard]] World &world() { return m_world; }

private:
    void act(const Command &command);

    World m_world;
    Actuators m_actuators;
    int m_button = 0;
};

} // namespace RobotSim

#endif // ROBOTSIM_ROBOT_H
