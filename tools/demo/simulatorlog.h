// SPDX-License-Identifier: GPL-3.0-or-later
// Reading robot-sim's plain output: the port it serves ("port /dev/pts/3"), and the
// replies it sent to one kind of request ("rx AA FF D7 00.. | read battery | tx BV8.20").
// The demo waits on these lines to know that the robot has answered, and saves the
// whole output beside its screenshots.
#ifndef SIMULATORLOG_H
#define SIMULATORLOG_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace SimulatorLog {

// The path of the simulator's serial line, from its "port" line; empty until that
// line is complete.
[[nodiscard]] QString portPath(const QByteArray &output);

// The replies sent to a request such as "read sonar", oldest first, from whole lines.
[[nodiscard]] QStringList repliesTo(const QByteArray &output, const QString &request);

// Whether a whole line reports a frame with this meaning, such as
// "LCD line 1 \"Rovanta Explorer\"".
[[nodiscard]] bool receivedFrame(const QByteArray &output, const QString &meaning);

} // namespace SimulatorLog

#endif // SIMULATORLOG_H
