// SPDX-License-Identifier: GPL-3.0-or-later
// The frame reader's scan: one pass over the waiting bytes, copying out frames and
// skipped runs, then keeping only the tail that may still start a frame.
#include "framereader.h"

#include "commands.h"

namespace RobotSim {

namespace {

void addSkipped(QVector<StreamItem> &items, const char *data, int size)
{
    if (size <= 0)
        return;
    // A run of skipped bytes may grow across several positions: merge with the last.
    if (!items.isEmpty() && items.last().kind == StreamItem::Skipped)
        items.last().bytes.append(data, size);
    else
        items.append({StreamItem::Skipped, QByteArray(data, size)});
}

// Scans `data` and returns how many bytes from its start are settled (read as frames
// or skipped); the rest may still start a frame once more bytes arrive.
int scan(const QByteArray &data, QVector<StreamItem> &items)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    const int size = data.size();
    int settled = 0;
    int position = 0;
    while (position < size) {
        const FrameCheck check = checkFrameStart(bytes + position, size - position);
        if (check == FrameCheck::Invalid) {
            ++position;
            continue;
        }
        addSkipped(items, data.constData() + settled, position - settled);
        settled = position;
        if (check == FrameCheck::Incomplete)
            break;
        // A deep copy: the input may be raw data owned by the caller.
        items.append({StreamItem::Frame, QByteArray(data.constData() + position, FrameSize)});
        position += FrameSize;
        settled = position;
    }
    if (position >= size) {
        addSkipped(items, data.constData() + settled, size - settled);
        settled = size;
    }
    return settled;
}

} // namespace

QVector<StreamItem> FrameReader::feed(const QByteArray &bytes)
{
    QVector<StreamItem> items;
    m_pending.append(bytes);
    const int settled = scan(m_pending, items);
    m_pending.remove(0, settled);
    return items;
}

QVector<StreamItem> readStream(const QByteArray &stream)
{
    QVector<StreamItem> items;
    const int settled = scan(stream, items);
    addSkipped(items, stream.constData() + settled, stream.size() - settled);
    return items;
}

} // namespace RobotSim
