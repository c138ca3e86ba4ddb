// SPDX-License-Identifier: GPL-3.0-or-later
// The fault draws: one for the loss of a reply, one per byte for noise, one for the
// place of a split. A fault that is off draws nothing.
#include "faults.h"

namespace RobotSim {

namespace {

// Keeps the faults' sequence apart from the world's, which starts from the same seed.
constexpr quint64 FaultStream = 0x6661756C74730000ULL;

} // namespace

FaultInjector::FaultInjector(quint64 seed, const FaultSettings &settings)
    : m_settings(settings), m_random(seed ^ FaultStream)
{
}

bool FaultInjector::chance(double probability)
{
    return probability > 0 && m_random.uniform(0, 1) < probability;
}

Delivery FaultInjector::apply(const QByteArray &reply)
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
                byte = char(uchar(byte) ^ (1u << (m_random.next() % 8)));
                ++delivery.damaged;
            }
        }
    }
    if (m_settings.split && reply.size() >= 2)
        delivery.splitAt = 1 + int(m_random.next() % quint64(reply.size() - 1));
    return delivery;
}

} // namespace RobotSim
