// What the simulator shows of its work: one line per frame for --plain, and the
// screen of the live view (the LCD as the robot shows it, the actuators, the robot on
// the floor, and the last frames received).
#ifndef ROBOTSIM_LIVEVIEW_H
#define ROBOTSIM_LIVEVIEW_H

#include "replies.h"
#include "robot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace RobotSim {

// One frame received (or a run of bytes skipped), what it meant and what was sent back.
struct LogEntry
{
    bool skipped = false;
    QByteArray received;
    QString meaning;
    QByteArray reply; // with its line end; empty when nothing was sent
};

// Bytes as hex pairs, "AA FF D7 00..": a zero fill of two or more bytes at the end is
// shortened to "00..". At most `limit` bytes are shown before a closing "..".
[[nodiscard]] QString hexBytes(const QByteArray &bytes, int limit = 19);
// A reply as readable text: CR and LF as \r and \n, other unprintable bytes as \xNN.
[[nodiscard]] QString visibleText(const QByteArray &bytes);
// "rx AA FF D7 00.. | read battery | tx BV7.41", "rx ... | LED on | no reply",
// "skip 01 02 | not a frame".
[[nodiscard]] QString plainLine(const LogEntry &entry);

struct ViewSettings
{
    QString port;
    QString link;
    quint64 seed = 0;
    LineEnd lineEnd = LineEnd::None;
};

// The live view's lines, each at most about 80 columns wide.
[[nodiscard]] QStringList liveView(const Robot &robot, const QList<LogEntry> &recent,
                                   const ViewSettings &settings);

} // namespace RobotSim

#endif // ROBOTSIM_LIVEVIEW_H
