// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's answers to the read commands: a tag and a value in plain ASCII, such as
// "BV7.41" or "CP90,1,-2", optionally followed by a line end.
#ifndef ROBOTSIM_REPLIES_H
#define ROBOTSIM_REPLIES_H

#include "world.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace RobotSim {

enum class LineEnd { None, Lf, CrLf };

// "none", "lf" or "crlf"; nothing for any other name.
[[nodiscard]] std::optional<LineEnd> lineEndFromName(const QString &name);
[[nodiscard]] QString lineEndName(LineEnd lineEnd);
[[nodiscard]] QByteArray withLineEnd(const QByteArray &reply, LineEnd lineEnd);

// "BU<n>": which push button is pressed, 1..3, or 0 for none.
[[nodiscard]] QByteArray buttonsReply(int button);
// "OB<n>": obstacle bits, bit 0 left, bit 1 right.
[[nodiscard]] QByteArray obstaclesReply(int bits);
// "BV<volts>" with two decimals.
[[nodiscard]] QByteArray batteryReply(double volts);
// "CP<bearing>,<roll>,<pitch>" in whole degrees.
[[nodiscard]] QByteArray compassReply(const Compass &compass);
// "SN<distance>" in whole cm.
[[nodiscard]] QByteArray sonarReply(int distance);
// "AD<s0>,...,<s7>".
[[nodiscard]] QByteArray lineSensorsReply(const std::array<int, LineSensorCount> &readings);
// "AC<channel><reading>", reading 0..1023.
[[nodiscard]] QByteArray analogReply(int channel, int reading);

} // namespace RobotSim

#endif // ROBOTSIM_REPLIES_H
