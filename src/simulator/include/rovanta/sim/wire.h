// SPDX-License-Identifier: GPL-3.0-or-later
// The serial wire between the computer and the robot: the speeds the firmware can be
// built for, the time a byte takes to cross the wire, and the text that tells a student
// why a robot at another speed stays silent.
#ifndef ROBOTSIM_WIRE_H
#define ROBOTSIM_WIRE_H

#include <array>
#include <cstdint>
#include <string>

namespace RobotSim {

// The panel's seven baud rates; the firmware listens at one of them.
constexpr std::array<int, 7> FirmwareBaudRates{9600, 14400, 19200, 28800, 38400, 57600, 115200};
constexpr int DefaultFirmwareBaud = 57600;
// A start bit, eight data bits and a stop bit.
constexpr int BitsPerByte = 10;

[[nodiscard]] bool isFirmwareBaud(int baud);
// How long `bytes` take to cross the wire at `baud`, in nanoseconds (0 for a baud of 0 or
// less, which carries nothing).
[[nodiscard]] std::int64_t wireTimeNs(int bytes, int baud);
// "line 9600 baud, robot listens at 57600: frames unreadable", or "...: frames readable"
// when the speeds match.
[[nodiscard]] std::string lineSpeedText(int lineBaud, int firmwareBaud);

} // namespace RobotSim

#endif // ROBOTSIM_WIRE_H
