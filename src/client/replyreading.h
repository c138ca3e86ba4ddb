// SPDX-License-Identifier: GPL-3.0-or-later
// The client's side of a reply: whether what has arrived so far is a complete reply
// to a read command, and the typed value in it. Plain functions over bytes, so that
// they are tested without a port.
#ifndef ROVANTA_REPLYREADING_H
#define ROVANTA_REPLYREADING_H

#include "rovanta/robot.h"

#include "replies.h"

#include <QByteArray>

#include <optional>

namespace rovanta::detail {

// What a read command expects back: its tag's display group and analog channel.
struct Expected
{
    Replies::Target target = Replies::Target::None;
    int channel = 0;
};

// The bytes before the first line end (LF, with a CR before it dropped), or nothing
// when no line end has come yet.
[[nodiscard]] std::optional<QByteArray> firstLine(const QByteArray &received);

// Whether the text carries the expected tag (and only that one comes first).
[[nodiscard]] bool hasExpectedTag(const QByteArray &received, Expected expected);

// The typed value of a reply, or nothing when the tag is not the expected one or the
// value does not parse.
[[nodiscard]] std::optional<double> numberValue(const QByteArray &received, Expected expected);
[[nodiscard]] std::optional<int> smallValue(const QByteArray &received, Expected expected);
[[nodiscard]] std::optional<Compass> compassValue(const QByteArray &received);
[[nodiscard]] std::optional<LineValues> lineValues(const QByteArray &received);
[[nodiscard]] std::optional<Analog> analogValue(const QByteArray &received, int channel);

// The bytes as they can be quoted in a message: printable ASCII as it is, the rest
// as \r, \n or \xNN.
[[nodiscard]] std::string quoted(const QByteArray &bytes);

} // namespace rovanta::detail

#endif // ROVANTA_REPLYREADING_H
