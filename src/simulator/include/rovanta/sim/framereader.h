// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's side of the byte stream: finds the 19-byte command frames in whatever
// pieces the serial line delivers, and sets aside the bytes that belong to no frame.
#ifndef ROBOTSIM_FRAMEREADER_H
#define ROBOTSIM_FRAMEREADER_H

#include <string>
#include <string_view>
#include <vector>

namespace RobotSim {

// One finding of the reader: a whole frame, or bytes skipped as not being a frame.
struct StreamItem
{
    enum Kind { Frame, Skipped };
    Kind kind = Frame;
    std::string bytes;
};

// Reads frames out of a stream fed in pieces of any size. The rule:
//   A frame starts where AA FF is followed by a known command code and the bytes after
//   it fit that command's parameters (see checkFrameStart); it is exactly 19 bytes.
//   The reader looks for the earliest position where such a frame can start. A
//   position is given up as soon as one byte there cannot belong to a frame; then the
//   search slides on by one byte, so header bytes inside the parameters of a broken
//   frame are found again. Bytes before the earliest possible start are skipped.
//   Where the stream allows two readings, the frame with the earliest start wins.
// This makes the result independent of how the stream is cut into pieces, and lets
// a frame cut short by a new header be dropped while the new frame is kept, for every
// command but the LCD lines, whose sixteen text bytes may hold anything.
// The reader never keeps more than 18 bytes between calls.
class FrameReader
{
public:
    [[nodiscard]] std::vector<StreamItem> feed(std::string_view bytes);
    // Bytes that wait for the rest of a frame.
    [[nodiscard]] int pendingSize() const { return int(m_pending.size()); }

private:
    std::string m_pending;
};

// Reads one whole stream at once and reports what it found, including the bytes left
// waiting at its end as a last Skipped item. Safe for any input, of any size and
// content; the items hold copies of the bytes.
[[nodiscard]] std::vector<StreamItem> readStream(std::string_view stream);

} // namespace RobotSim

#endif // ROBOTSIM_FRAMEREADER_H
