// SPDX-License-Identifier: GPL-3.0-or-later
// Reading robot-sim's plain output, line by line.
#include "simulatorlog.h"

namespace SimulatorLog {

namespace {

// The lines that are complete: a last line without its line end may still grow.
QStringList wholeLines(const QByteArray &output)
{
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

} // namespace

QString portPath(const QByteArray &output)
{
    const QString prefix = QStringLiteral("port ");
    for (const QString &line : wholeLines(output)) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

QStringList repliesTo(const QByteArray &output, const QString &request)
{
    const QString marker = QStringLiteral(" | %1 | tx ").arg(request);
    QStringList replies;
    for (const QString &line : wholeLines(output)) {
        const int at = line.indexOf(marker);
        if (line.startsWith(QLatin1String("rx ")) && at >= 0)
            replies << line.mid(at + marker.size()).trimmed();
    }
    return replies;
}

bool receivedFrame(const QByteArray &output, const QString &meaning)
{
    const QString marker = QStringLiteral(" | %1 | ").arg(meaning);
    for (const QString &line : wholeLines(output)) {
        if (line.startsWith(QLatin1String("rx ")) && line.contains(marker))
            return true;
    }
    return false;
}

} // namespace SimulatorLog
