// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reading of one read of the serial port (what readResponse shows). Beyond not
// crashing, every reply must keep the shape the window relies on: the right number of
// check states and texts for its group, an analog channel 0..5, and the unit suffixes.
#include "fuzzcheck.h"
#include "replies.h"

#include <cstddef>
#include <cstdint>

using Replies::Target;

namespace {

void checkShape(const Replies::Reply &reply)
{
    FUZZ_CHECK(reply.channel >= 0 && reply.channel < Replies::AnalogChannels);
    FUZZ_CHECK(!reply.wrongConnection || reply.texts.isEmpty());
    switch (reply.target) {
    case Target::None:
        FUZZ_CHECK(reply.texts.isEmpty() && reply.checks.isEmpty() && !reply.wrongConnection);
        break;
    case Target::Buttons:
        FUZZ_CHECK(reply.checks.isEmpty() || reply.checks.size() == Replies::ButtonCount);
        FUZZ_CHECK(reply.checks.count(true) <= 1);
        break;
    case Target::Obstacles:
        FUZZ_CHECK(reply.checks.isEmpty() || reply.checks.size() == Replies::ObstacleCount);
        break;
    case Target::Battery:
        FUZZ_CHECK(reply.texts.size() == 1 && reply.texts.first().endsWith(" v"));
        break;
    case Target::Compass:
        FUZZ_CHECK(reply.wrongConnection || reply.texts.size() == Replies::CompassFields);
        break;
    case Target::Sonar:
        FUZZ_CHECK(reply.texts.size() == 1);
        break;
    case Target::LineSensors:
        FUZZ_CHECK(reply.wrongConnection || reply.texts.size() == Replies::LineSensorCount);
        break;
    case Target::Analog: {
        FUZZ_CHECK(reply.texts.size() == 1);
        const QString &text = reply.texts.first();
        // A reading is shown as a finite voltage with two decimals, e.g. "2.50v".
        FUZZ_CHECK(text.endsWith('v') && text.size() >= 5 && text.at(text.size() - 4) == '.');
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray received =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    checkShape(Replies::readReply(received));
    return 0;
}
