// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the simulated robot's frame reader. The first input byte sets the size of the
// pieces in which a FrameReader is fed the rest, as reads of a serial line would cut it.
// Read whole or in pieces, every byte is accounted for once and in order, every frame is
// a decodable 19-byte command, and the reader never holds more than one frame's bytes.
#include "commands.h"
#include "framereader.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

using RobotSim::StreamItem;

namespace {

// Frames and skipped runs as one list, with neighbouring skipped runs joined, so that
// readings cut in different places compare equal.
QVector<StreamItem> joined(const QVector<StreamItem> &items)
{
    QVector<StreamItem> result;
    for (const StreamItem &item : items) {
        if (item.bytes.isEmpty())
            continue;
        if (item.kind == StreamItem::Skipped && !result.isEmpty()
            && result.last().kind == StreamItem::Skipped)
            result.last().bytes += item.bytes;
        else
            result.append(item);
    }
    return result;
}

QByteArray concatenated(const QVector<StreamItem> &items)
{
    QByteArray bytes;
    for (const StreamItem &item : items)
        bytes += item.bytes;
    return bytes;
}

bool sameItems(const QVector<StreamItem> &a, const QVector<StreamItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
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
    const QByteArray stream =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), int(size - 1));

    const QVector<StreamItem> whole = RobotSim::readStream(stream);
    FUZZ_CHECK(concatenated(whole) == stream);
    for (const StreamItem &item : whole) {
        FUZZ_CHECK(item.kind == StreamItem::Skipped || RobotSim::decodeFrame(item.bytes));
    }

    RobotSim::FrameReader reader;
    QVector<StreamItem> pieces;
    for (int at = 0; at < stream.size(); at += piece) {
        pieces += reader.feed(QByteArray::fromRawData(stream.constData() + at,
                                                      qMin(piece, stream.size() - at)));
        FUZZ_CHECK(reader.pendingSize() < RobotSim::FrameSize);
    }
    // What still waits at the end counts as skipped, as readStream reports it.
    const QByteArray waiting = stream.right(reader.pendingSize());
    pieces.append({StreamItem::Skipped, waiting});
    FUZZ_CHECK(sameItems(joined(pieces), joined(whole)));
    return 0;
}
