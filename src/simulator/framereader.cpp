// SPDX-License-Identifier: GPL-3.0-or-later
// The frame reader's scan: one pass over the waiting bytes, copying out frames and
// skipped runs, then keeping only the tail that may still start a frame.
#include "rovanta/sim/framereader.h"

#include "rovanta/sim/commands.h"

namespace RobotSim {

namespace {

void addSkipped(std::vector<StreamItem> &items, const char *data, int size)
{
    if (size <= 0)
        return;
    // A run of skipped bytes may grow across several positions: merge with the last.
    if (!items.empty() && items.back().kind == StreamItem::Skipped)
        items.back().bytes.append(data, size_t(size));
    else
        items.push_back({StreamItem::Skipped, std::string(data, size_t(size))});
}

// Scans `data` and returns how many bytes from its start are settled (read as frames
// or skipped); the rest may still start a frame once more bytes arrive.
int scan(std::string_view data, std::vector<StreamItem> &items)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    const int size = int(data.size());
    int settled = 0;
    int position = 0;
    while (position < size) {
        const FrameCheck check = checkFrameStart(bytes + position, size - position);
        if (check == FrameCheck::Invalid) {
            ++position;
            continue;
        }
        addSkipped(items, data.data() + settled, position - settled);
        settled = position;
        if (check == FrameCheck::Incomplete)
            break;
        items.push_back({StreamItem::Frame, std::string(data.data() + position, FrameSize)});
        position += FrameSize;
        settled = position;
    }
    if (position >= size) {
        addSkipped(items, data.data() + settled, size - settled);
        settled = size;
    }
    return settled;
}

} // namespace

std::vector<StreamItem> FrameReader::feed(std::string_view bytes)
{
    std::vector<StreamItem> items;
    m_pending.append(bytes);
    const int settled = scan(m_pending, items);
    m_pending.erase(0, size_t(settled));
    return items;
}

std::vector<StreamItem> readStream(std::string_view stream)
{
    std::vector<StreamItem> items;
    const int settled = scan(stream, items);
    addSkipped(items, stream.data() + settled, int(stream.size()) - settled);
    return items;
}

} // namespace RobotSim
