// SPDX-License-Identifier: GPL-3.0-or-later
// The client's strict reading of a reply: exactly the tag the command expects, then
// only what the robot sends in a value (a '-' where the value may be negative, digits,
// at most one decimal point where the value has decimals), fields separated by single
// commas, and nothing else. Plain functions over bytes, so that they are tested and
// fuzzed without a port. Tags and fields are the reply grammar's (replygrammar.h), which
// the panel's lenient reader (replies.h) reads as well.
#ifndef ROVANTA_REPLYREADING_H
#define ROVANTA_REPLYREADING_H

#include "rovanta/protocol/replygrammar.h"

#include <cstdint>

#include <array>
#include <string>

namespace rovanta::detail {

using ReplyKind = Replies::Target;

// What a read command expects back: the kind of reply, and the channel of an analog one.
struct Expected
{
    ReplyKind kind = ReplyKind::Battery;
    int channel = 0; // 0..5, analog only
};

constexpr int MaxFields = Replies::MaxFields;
// Digits in a whole number or in either part of a decimal one: beyond the robot's
// values. A decimal number has at most MaxDecimalDigits in all, as many as a double
// holds, so that every accepted number reads back as the same text.
constexpr int MaxDigits = 9;
constexpr int MaxDecimalDigits = 15;

struct StrictReply
{
    enum class Status { Ok, WrongTag, BadValue };
    Status status = Status::WrongTag;
    std::string problem;               // for BadValue: what is wrong with the value
    std::array<double, MaxFields> fields{};
    std::array<int, MaxFields> decimals{}; // digits after the point, per field
    int count = 0;                     // fields read
};

// The tag a reply of this kind starts with: "BV", ..., "AC0".."AC5".
[[nodiscard]] std::string tagOf(Expected expected);
// The number of fields a reply of this kind has.
[[nodiscard]] int fieldCount(ReplyKind kind);
// Whether a field of this kind may be negative, or have decimals.
[[nodiscard]] bool fieldMayBeNegative(ReplyKind kind, int field);
[[nodiscard]] bool fieldMayHaveDecimals(ReplyKind kind);

// Reads the text of one reply, without its line end.
[[nodiscard]] StrictReply readStrict(const std::string &text, Expected expected);

// The bytes as they can be quoted in a message: printable ASCII as it is, the rest
// as \r, \n or \xNN.
[[nodiscard]] std::string quoted(const std::string &bytes);

} // namespace rovanta::detail

#endif // ROVANTA_REPLYREADING_H
