// SPDX-License-Identifier: GPL-3.0-or-later
// Replies from the robot: short ASCII texts made of a tag (replygrammar.h) and a value.
// Each read of the port is taken on its own: the first tag in the fixed order that
// occurs anywhere in it decides what the whole text means, and every occurrence of that
// tag is removed to leave the value. The reader turns the bytes of one read into what
// the panel should show, without widgets. Texts are UTF-8.
#ifndef REPLIES_H
#define REPLIES_H

#include "rovanta/protocol/replygrammar.h"

#include <string>
#include <string_view>
#include <vector>

namespace Replies {

constexpr int ButtonCount = 3;
constexpr int ObstacleCount = 2;

struct Reply
{
    Target target = Target::None;
    // Analog: the channel 0..5 whose label shows the voltage.
    int channel = 0;
    // The texts to show, in widget order: the battery label, bearing/roll/pitch, the
    // sonar distance, the eight line sensors, or the analog voltage.
    std::vector<std::string> texts;
    // Buttons (3) and Obstacles (2): the check states, left empty when the value is
    // not one of "0" to "3" and the indicators keep theirs.
    std::vector<bool> checks;
    // Battery: the bar's value, the integer part of the voltage.
    int barValue = 0;
    // Compass or line sensors with too few fields: nothing is shown, the user is told.
    bool wrongConnection = false;
};

// A reply taken apart: the tag that decided (the first of the fixed order found in
// the text, with its display group and analog channel) and the value left once every
// occurrence of that tag is removed, trimmed of surrounding blanks and line ends.
// The tag is empty and the target None when no known tag occurs.
struct TaggedValue
{
    Target target = Target::None;
    int channel = 0;
    std::string tag;
    std::string value;
};

// Takes apart the bytes before the first zero byte, decoded as UTF-8 (a leading byte
// order mark dropped, each byte of a malformed sequence read as U+FFFD).
[[nodiscard]] TaggedValue splitReply(std::string_view received);

// The comma-separated fields of a compass or line-sensor value, each trimmed; empty
// fields are kept.
[[nodiscard]] std::vector<std::string> valueFields(std::string_view value);

// Reads the bytes of one read of the port: those before the first zero byte, as UTF-8.
// The value is trimmed of surrounding blanks and line ends, and so is each
// comma-separated field of a compass or line-sensor reply.
[[nodiscard]] Reply readReply(std::string_view received);

// A reply's number in C notation (point as decimal separator, whatever the locale),
// after surrounding blanks: an optional '+', '-' or U+2212 minus sign, digits with at
// most one point and at least one digit, and an optional exponent. Any other text, and
// a number that is not finite or too small for a double's range, counts as 0.
[[nodiscard]] double replyNumber(std::string_view value);

// The battery bar's value: the voltage cut toward zero. Voltages beyond the range of
// int are held at its ends, which the bar ignores like any other out-of-range value.
[[nodiscard]] int barValue(double volts);

// A raw 10-bit reading as the voltage text of an analog label, such as "2.50v": two
// decimals, a half rounded away from zero, no sign on zero.
[[nodiscard]] std::string analogText(double reading);

} // namespace Replies

#endif // REPLIES_H
