// SPDX-License-Identifier: GPL-3.0-or-later
// The plain reader of the robot's replies: which display a text fills and with what.
#include "replies.h"

#include <QtGlobal>

#include <climits>

namespace Replies {

namespace {

struct TagInfo
{
    const char *tag;
    Target target;
    int channel;
};

// The order in which tags are looked for: the first one found wins.
constexpr TagInfo Tags[] = {
    {"BU", Target::Buttons, 0},     {"OB", Target::Obstacles, 0},
    {"BV", Target::Battery, 0},     {"CP", Target::Compass, 0},
    {"SN", Target::Sonar, 0},       {"AD", Target::LineSensors, 0},
    {"AC0", Target::Analog, 0},     {"AC1", Target::Analog, 1},
    {"AC2", Target::Analog, 2},     {"AC3", Target::Analog, 3},
    {"AC4", Target::Analog, 4},     {"AC5", Target::Analog, 5},
};

// "BU" names the one pressed button, "OB" is a bit mask: bit 0 left, bit 1 right.
QVector<bool> buttonChecks(int number)
{
    return {number == 1, number == 2, number == 3};
}

QVector<bool> obstacleChecks(int mask)
{
    return {(mask & 1) != 0, (mask & 2) != 0};
}

// The number of a value that is exactly one of "0" to "3", else -1.
int smallNumber(const QString &value)
{
    if (value.size() == 1 && value.at(0) >= QLatin1Char('0') && value.at(0) <= QLatin1Char('3'))
        return value.at(0).unicode() - '0';
    return -1;
}

// Compass and line sensors: the first `count` fields, or a wrong-connection reply.
void takeFields(Reply &reply, const QString &value, int count)
{
    const QStringList fields = valueFields(value);
    if (fields.size() < count)
        reply.wrongConnection = true;
    else
        reply.texts = fields.mid(0, count);
}

QString decodedText(const QByteArray &received)
{
    const int end = received.indexOf('\0');
    return QString::fromUtf8(end < 0 ? received : received.left(end));
}

Reply replyFor(const TaggedValue &tagged)
{
    const QString &value = tagged.value;
    Reply reply;
    reply.target = tagged.target;
    reply.channel = tagged.channel;
    switch (tagged.target) {
    case Target::Buttons:
        if (smallNumber(value) >= 0)
            reply.checks = buttonChecks(smallNumber(value));
        break;
    case Target::Obstacles:
        if (smallNumber(value) >= 0)
            reply.checks = obstacleChecks(smallNumber(value));
        break;
    case Target::Battery:
        reply.texts = QStringList{value + QStringLiteral(" v")};
        reply.barValue = barValue(replyNumber(value));
        break;
    case Target::Compass:
        takeFields(reply, value, CompassFields);
        break;
    case Target::Sonar:
        reply.texts = QStringList{value};
        break;
    case Target::LineSensors:
        takeFields(reply, value, LineSensorCount);
        break;
    case Target::Analog:
        reply.texts = QStringList{analogText(replyNumber(value))};
        break;
    case Target::None:
        break;
    }
    return reply;
}

} // namespace

double replyNumber(const QString &value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && qIsFinite(number) ? number : 0.0;
}

int barValue(double volts)
{
    if (!qIsFinite(volts))
        return 0;
    if (volts >= double(INT_MAX))
        return INT_MAX;
    if (volts <= double(INT_MIN))
        return INT_MIN;
    return int(volts);
}

QString analogText(double reading)
{
    double volts = reading * 5.0 / 1023.0;
    if (!qIsFinite(volts)) // only for readings near the largest double
        volts = 0.0;
    return QString::number(volts, 'f', 2) + QLatin1Char('v');
}

QStringList valueFields(const QString &value)
{
    QStringList fields = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (QString &field : fields)
        field = field.trimmed();
    return fields;
}

TaggedValue splitReply(const QByteArray &received)
{
    const QString text = decodedText(received);
    for (const TagInfo &info : Tags) {
        const QLatin1String tag(info.tag);
        if (text.contains(tag))
            return {info.target, info.channel, tag, QString(text).remove(tag).trimmed()};
    }
    return TaggedValue();
}

Reply readReply(const QByteArray &received)
{
    return replyFor(splitReply(received));
}

} // namespace Replies
