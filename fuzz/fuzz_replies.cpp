// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reading of one read of the serial port (what readResponse shows). Beyond not
// crashing, every reply must keep the shape the window relies on: the right number of
// check states and texts for its group, an analog channel 0..5, and the unit suffixes.
#include "fuzzcheck.h"
#include "rovanta/protocol/replies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using Replies::Target;

namespace {

bool endsWith(const std::string &text, std::string_view end)
{
    return text.size() >= end.size()
           && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void checkShape(const Replies::Reply &reply)
{
    FUZZ_CHECK(reply.channel >= 0 && reply.channel < Replies::AnalogChannels);
    FUZZ_CHECK(!reply.wrongConnection || reply.texts.empty());
    switch (reply.target) {
    case Target::None:
        FUZZ_CHECK(reply.texts.empty() && reply.checks.empty() && !reply.wrongConnection);
        break;
    case Target::Buttons:
        FUZZ_CHECK(reply.checks.empty() || reply.checks.size() == size_t(Replies::ButtonCount));
        FUZZ_CHECK(std::count(reply.checks.begin(), reply.checks.end(), true) <= 1);
        break;
    case Target::Obstacles:
        FUZZ_CHECK(reply.checks.empty() || reply.checks.size() == size_t(Replies::ObstacleCount));
        break;
    case Target::Battery:
        FUZZ_CHECK(reply.texts.size() == 1 && endsWith(reply.texts.front(), " v"));
        break;
    case Target::Compass:
        FUZZ_CHECK(reply.wrongConnection || reply.texts.size() == size_t(Replies::CompassFields));
        break;
    case Target::Sonar:
        FUZZ_CHECK(reply.texts.size() == 1);
        break;
    case Target::LineSensors:
        FUZZ_CHECK(reply.wrongConnection || reply.texts.size() == size_t(Replies::LineSensorCount));
        break;
    case Target::Analog: {
        FUZZ_CHECK(reply.texts.size() == 1);
        const std::string &text = reply.texts.front();
        // A reading is shown as a finite voltage with two decimals, e.g. "2.50v".
        FUZZ_CHECK(endsWith(text, "v") && text.size() >= 5 && text[text.size() - 4] == '.');
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkShape(Replies::readReply({reinterpret_cast<const char *>(data), size}));
    return 0;
}
