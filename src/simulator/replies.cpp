// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting of the robot's reply texts.
#include "replies.h"

namespace RobotSim {

std::optional<LineEnd> lineEndFromName(const QString &name)
{
    if (name == QLatin1String("none"))
        return LineEnd::None;
    if (name == QLatin1String("lf"))
        return LineEnd::Lf;
    if (name == QLatin1String("crlf"))
        return LineEnd::CrLf;
    return std::nullopt;
}

QString lineEndName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        break;
    case LineEnd::Lf:
        return QStringLiteral("lf");
    case LineEnd::CrLf:
        return QStringLiteral("crlf");
    }
    return QStringLiteral("none");
}

QByteArray withLineEnd(const QByteArray &reply, LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        break;
    case LineEnd::Lf:
        return reply + '\n';
    case LineEnd::CrLf:
        return reply + "\r\n";
    }
    return reply;
}

QByteArray buttonsReply(int button)
{
    return "BU" + QByteArray::number(qBound(0, button, 3));
}

QByteArray obstaclesReply(int bits)
{
    return "OB" + QByteArray::number(bits & 3);
}

QByteArray batteryReply(double volts)
{
    return "BV" + QByteArray::number(volts, 'f', 2);
}

QByteArray compassReply(const Compass &compass)
{
    return "CP" + QByteArray::number(compass.bearing) + ',' + QByteArray::number(compass.roll)
           + ',' + QByteArray::number(compass.pitch);
}

QByteArray sonarReply(int distance)
{
    return "SN" + QByteArray::number(distance);
}

QByteArray lineSensorsReply(const std::array<int, LineSensorCount> &readings)
{
    QByteArray reply = "AD";
    for (size_t i = 0; i < readings.size(); ++i) {
        if (i > 0)
            reply += ',';
        reply += QByteArray::number(readings[i]);
    }
    return reply;
}

QByteArray analogReply(int channel, int reading)
{
    return "AC" + QByteArray::number(channel) + QByteArray::number(qBound(0, reading, 1023));
}

} // namespace RobotSim
