// SPDX-License-Identifier: GPL-3.0-or-later
// What the simulator shows of its work: one line per frame for --plain, and the
// screen of the live view (the LCD as the robot shows it, the actuators, the robot on
// the floor, and the last frames received).
#ifndef ROBOTSIM_LIVEVIEW_H
#define ROBOTSIM_LIVEVIEW_H

#include "rovanta/sim/replies.h"
#include "rovanta/sim/robot.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace RobotSim {

class Simulator;

// One frame received (or a run of bytes skipped), what it meant and what was sent back;
// or a note on the line (its speed) in place of a frame.
struct LogEntry
{
    bool skipped = false;
    std::string received;
    std::string meaning;
    std::string reply; // with its line end, as sent; empty when there was no reply
    bool lost = false; // the reply was dropped on the way
    int damaged = 0;   // bytes of the reply with a flipped bit
    int splitAt = 0;   // the reply went in two writes, the first of this many bytes
    std::string note;
};

// Bytes as hex pairs, "AA FF D7 00..": a zero fill of two or more bytes at the end is
// shortened to "00..". At most `limit` bytes are shown before a closing "..".
[[nodiscard]] std::string hexBytes(std::string_view bytes, int limit = 19);
// "rx AA FF D7 00.. | read battery | tx BV7.41", "rx ... | LED on | no reply",
// "skip 01 02 | not a frame", "rx ... | read sonar | lost SN142",
// "rx ... | read sonar | tx SN1\xb42 (noise in 1 byte, split 2+3)", or the note itself.
[[nodiscard]] std::string plainLine(const LogEntry &entry);
// "pose t=1.000 x=180.0 y=40.0 bearing=90.0 left=100 right=100 wall=0 line=1": the
// world's time in s, the robot's centre in cm, its bearing in degrees, the wheels'
// duties, whether it touches a wall and whether its centre is over the line.
[[nodiscard]] std::string poseLine(const World &world);

struct ViewSettings
{
    std::string port;
    std::string link;
    std::uint64_t seed = 0;
    double timeScale = 1;
};

// The live view's lines, each at most about 80 columns wide.
[[nodiscard]] std::vector<std::string> liveView(const Simulator &simulator, const ViewSettings &settings);

} // namespace RobotSim

#endif // ROBOTSIM_LIVEVIEW_H
