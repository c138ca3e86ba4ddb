// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the simulated robot's frame reader. The first input byte sets the size of the
// pieces in which a FrameReader is fed the rest, as reads of a serial line would cut it.
// Read whole or in pieces, every byte is accounted for once and in order, every frame is
// a decodable 19-byte command, and the reader never holds more than one frame's bytes.
#include "rovanta/sim/commands.h"
#include "rovanta/sim/framereader.h"
#include "fuzzcheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using RobotSim::StreamItem;

namespace {

// Frames and skipped runs as one list, with neighbouring skipped runs joined, so that
// readings cut in different places compare equal.
std::vector<StreamItem> joined(const std::vector<StreamItem> &items)
{
    std::vector<StreamItem> result;
    for (const StreamItem &item : items) {
        if (item.bytes.empty())
            continue;
        if (item.kind == StreamItem::Skipped && !result.empty()
            && result.back().kind == StreamItem::Skipped)
            result.back().bytes += item.bytes;
        else
            result.push_back(item);
    }
    return result;
}

std::string concatenated(const std::vector<StreamItem> &items)
{
    std::string bytes;
    for (const StreamItem &item : items)
        bytes += item.bytes;
    return bytes;
}

bool sameItems(const std::vector<StreamItem> &a, const std::vector<StreamItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].bytes != b[i].bytes)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int piece = 1 + data[0] % 32;
    const std::string_view stream(reinterpret_cast<const char *>(data + 1), size - 1);

    const std::vector<StreamItem> whole = RobotSim::readStream(stream);
    FUZZ_CHECK(concatenated(whole) == stream);
    for (const StreamItem &item : whole) {
        FUZZ_CHECK(item.kind == StreamItem::Skipped || RobotSim::decodeFrame(item.bytes));
    }

    RobotSim::FrameReader reader;
    std::vector<StreamItem> pieces;
    for (size_t at = 0; at < stream.size(); at += size_t(piece)) {
        const std::vector<StreamItem> more = reader.feed(stream.substr(at, size_t(piece)));
        pieces.insert(pieces.end(), more.begin(), more.end());
        FUZZ_CHECK(reader.pendingSize() < RobotSim::FrameSize);
    }
    // What still waits at the end counts as skipped, as readStream reports it.
    const std::string waiting(stream.substr(stream.size() - size_t(reader.pendingSize())));
    pieces.push_back({StreamItem::Skipped, waiting});
    FUZZ_CHECK(sameItems(joined(pieces), joined(whole)));
    return 0;
}
