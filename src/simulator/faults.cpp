// SPDX-License-Identifier: GPL-3.0-or-later
// The fault draws: one for the loss of a reply, one per byte for noise, one for the
// place of a split. A fault that is off draws nothing.
#include "rovanta/sim/faults.h"

namespace RobotSim {

namespace {

// Keeps the faults' sequence apart from the world's, which starts from the same seed.
constexpr std::uint64_t FaultStream = 0x6661756C74730000ULL;

} // namespace

FaultInjector::FaultInjector(std::uint64_t seed, const FaultSettings &settings)
    : m_settings(settings), m_random(seed ^ FaultStream)
{
}

bool FaultInjector::chance(double probability)
{
    return probability > 0 && m_random.uniform(0, 1) < probability;
}

Delivery FaultInjector::apply(const std::string &reply)
{
    Delivery delivery;
    delivery.bytes = reply;
    if (chance(m_settings.drop)) {
        delivery.lost = true;
        return delivery;
    }
    if (m_settings.noise > 0) {
        for (char &byte : delivery.bytes) {
            if (chance(m_settings.noise)) {
                byte = char(static_cast<unsigned char>(byte) ^ (1u << (m_random.next() % 8)));
                ++delivery.damaged;
            }
        }
    }
    if (m_settings.split && reply.size() >= 2)
        delivery.splitAt = 1 + int(m_random.next() % std::uint64_t(reply.size() - 1));
    return delivery;
}

} // namespace RobotSim
