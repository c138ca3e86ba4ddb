// SPDX-License-Identifier: GPL-3.0-or-later
// Faults put into the robot's replies on demand, as a bad cable or a USB serial adapter
// would: replies lost, bytes with a flipped bit, replies delivered in two pieces. The
// draws come from their own seeded generator, so the same seed and the same requests
// give the same faults, and switching faults on leaves the world's random parts alone.
#ifndef ROBOTSIM_FAULTS_H
#define ROBOTSIM_FAULTS_H

#include "rovanta/sim/world.h"

#include <cstdint>
#include <string>

namespace RobotSim {

struct FaultSettings
{
    double drop = 0;    // chance that a reply is lost, 0..1
    double noise = 0;   // chance that a byte of a reply has one bit flipped, 0..1
    bool split = false; // deliver each reply in two writes

    [[nodiscard]] bool any() const { return drop > 0 || noise > 0 || split; }
};

// What becomes of one reply on its way to the computer.
struct Delivery
{
    std::string bytes; // as sent, with any flipped bits
    bool lost = false;
    int damaged = 0;   // bytes with a flipped bit
    int splitAt = 0;   // size of the first of two writes; 0 for one write
};

class FaultInjector
{
public:
    FaultInjector(std::uint64_t seed, const FaultSettings &settings);

    [[nodiscard]] Delivery apply(const std::string &reply);
    [[nodiscard]] const FaultSettings &settings() const { return m_settings; }

private:
    [[nodiscard]] bool chance(double probability);

    FaultSettings m_settings;
    Random m_random;
};

} // namespace RobotSim

#endif // ROBOTSIM_FAULTS_H
