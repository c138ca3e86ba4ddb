// SPDX-License-Identifier: GPL-3.0-or-later
// Reads typed values out of the robot's replies, strictly: a value that is not
// exactly what the command answers is refused, never taken as 0.
#include "replyreading.h"

#include <QStringList>

#include <cmath>

namespace rovanta::detail {

namespace {

std::optional<QString> valueText(const QByteArray &received, Expected expected)
{
    const Replies::TaggedValue tagged = Replies::splitReply(received);
    if (tagged.target != expected.target || tagged.channel != expected.channel)
        return std::nullopt;
    return tagged.value;
}

std::optional<double> toNumber(const QString &text)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<int> toWhole(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<QByteArray> firstLine(const QByteArray &received)
{
    const int end = received.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = received.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool hasExpectedTag(const QByteArray &received, Expected expected)
{
    return valueText(received, expected).has_value();
}

std::optional<double> numberValue(const QByteArray &received, Expected expected)
{
    const auto text = valueText(received, expected);
    return text ? toNumber(*text) : std::nullopt;
}

std::optional<int> smallValue(const QByteArray &received, Expected expected)
{
    const auto text = valueText(received, expected);
    if (!text || text->size() != 1 || text->at(0) < QLatin1Char('0')
        || text->at(0) > QLatin1Char('3'))
        return std::nullopt;
    return text->at(0).unicode() - '0';
}

std::optional<Compass> compassValue(const QByteArray &received)
{
    const auto text = valueText(received, {Replies::Target::Compass, 0});
    if (!text)
        return std::nullopt;
    const QStringList fields = Replies::valueFields(*text);
    if (fields.size() != Replies::CompassFields)
        return std::nullopt;
    const auto bearing = toNumber(fields.at(0));
    const auto roll = toNumber(fields.at(1));
    const auto pitch = toNumber(fields.at(2));
    if (!bearing || !roll || !pitch)
        return std::nullopt;
    return Compass{*bearing, *roll, *pitch};
}

std::optional<LineValues> lineValues(const QByteArray &received)
{
    const auto text = valueText(received, {Replies::Target::LineSensors, 0});
    if (!text)
        return std::nullopt;
    const QStringList fields = Replies::valueFields(*text);
    if (fields.size() != LineSensorCount)
        return std::nullopt;
    LineValues values{};
    for (int i = 0; i < LineSensorCount; ++i) {
        const auto value = toWhole(fields.at(i));
        if (!value)
            return std::nullopt;
        values[size_t(i)] = *value;
    }
    return values;
}

std::optional<Analog> analogValue(const QByteArray &received, int channel)
{
    const auto text = valueText(received, {Replies::Target::Analog, channel});
    const auto raw = text ? toWhole(*text) : std::nullopt;
    if (!raw || *raw < 0 || *raw > 1023)
        return std::nullopt;
    return Analog{*raw, *raw * 5.0 / 1023.0};
}

std::string quoted(const QByteArray &bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r')
            text += "\\r";
        else if (byte == '\n')
            text += "\\n";
        else if (byte == '"' || byte == '\\')
            text += std::string("\\") + c;
        else if (byte >= 0x20 && byte < 0x7F)
            text += c;
        else
            text += QByteArray(1, c).toHex().prepend("\\x").toStdString();
    }
    return '"' + text + '"';
}

} // namespace rovanta::detail
