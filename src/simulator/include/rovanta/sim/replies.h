// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's answers to the read commands: a tag and a value in plain ASCII, such as
// "BV7.41" or "CP90,1,-2", optionally followed by a line end.
#ifndef ROBOTSIM_REPLIES_H
#define ROBOTSIM_REPLIES_H

#include "rovanta/sim/world.h"

#include <array>
#include <optional>
#include <string>

namespace RobotSim {

enum class LineEnd { None, Lf, CrLf };

// "none", "lf" or "crlf"; nothing for any other name.
[[nodiscard]] std::optional<LineEnd> lineEndFromName(const std::string &name);
[[nodiscard]] std::string lineEndName(LineEnd lineEnd);
[[nodiscard]] std::string withLineEnd(const std::string &reply, LineEnd lineEnd);

// "BU<n>": which push button is pressed, 1..3, or 0 for none.
[[nodiscard]] std::string buttonsReply(int button);
// "OB<n>": obstacle bits, bit 0 left, bit 1 right.
[[nodiscard]] std::string obstaclesReply(int bits);
// "BV<volts>" with two decimals.
[[nodiscard]] std::string batteryReply(double volts);
// "CP<bearing>,<roll>,<pitch>" in whole degrees.
[[nodiscard]] std::string compassReply(const Compass &compass);
// "SN<distance>" in whole cm.
[[nodiscard]] std::string sonarReply(int distance);
// "AD<s0>,...,<s7>".
[[nodiscard]] std::string lineSensorsReply(const std::array<int, LineSensorCount> &readings);
// "AC<channel><reading>", reading 0..1023.
[[nodiscard]] std::string analogReply(int channel, int reading);

} // namespace RobotSim

#endif // ROBOTSIM_REPLIES_H
