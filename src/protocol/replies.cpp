// SPDX-License-Identifier: GPL-3.0-or-later
// The plain reader of the robot's replies: which display a text fills and with what.
#include "rovanta/protocol/replies.h"
#include "rovanta/numbers/numbertext.h"
#include "rovanta/protocol/utf8text.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace Replies {

namespace {

// "BU" names the one pressed button, "OB" is a bit mask: bit 0 left, bit 1 right.
std::vector<bool> buttonChecks(int number)
{
    return {number == 1, number == 2, number == 3};
}

std::vector<bool> obstacleChecks(int mask)
{
    return {(mask & 1) != 0, (mask & 2) != 0};
}

// The number of a value that is exactly one of "0" to "3", else -1.
int smallNumber(std::string_view value)
{
    if (value.size() == 1 && value[0] >= '0' && value[0] <= '3')
        return value[0] - '0';
    return -1;
}

// Compass and line sensors: the first `count` fields, or a wrong-connection reply.
void takeFields(Reply &reply, std::string_view value, int count)
{
    std::vector<std::string> fields = valueFields(value);
    if (int(fields.size()) < count) {
        reply.wrongConnection = true;
    } else {
        fields.resize(size_t(count));
        reply.texts = std::move(fields);
    }
}

// The text with every occurrence of `tag` taken out, left to right.
std::string withoutTag(std::string_view text, std::string_view tag)
{
    std::string rest;
    for (size_t at; (at = text.find(tag)) != std::string_view::npos;) {
        rest += text.substr(0, at);
        text.remove_prefix(at + tag.size());
    }
    return rest += text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the run of digits at the start of `text`.
size_t digitsAt(std::string_view text)
{
    size_t length = 0;
    while (length < text.size() && isDigit(text[length]))
        ++length;
    return length;
}

// The text as a number that from_chars reads whole, empty when it is not one: a sign
// ('-', U+2212 or '+'), digits with at most one point and at least one digit, and an
// exponent of 'e' or 'E', a sign and digits.
std::string plainNumber(std::string_view text)
{
    std::string number;
    for (size_t minus; (minus = text.find("\xE2\x88\x92")) != std::string_view::npos;) {
        number += text.substr(0, minus);
        number += '-';
        text.remove_prefix(minus + 3);
    }
    number += text;
    size_t at = number.empty() || (number[0] != '-' && number[0] != '+') ? 0 : 1;
    const size_t whole = digitsAt(std::string_view(number).substr(at));
    at += whole;
    size_t fraction = 0;
    if (at < number.size() && number[at] == '.') {
        fraction = digitsAt(std::string_view(number).substr(at + 1));
        at += 1 + fraction;
    }
    if (whole + fraction == 0)
        return {};
    if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
        ++at;
        if (at < number.size() && (number[at] == '-' || number[at] == '+'))
            ++at;
        const size_t exponent = digitsAt(std::string_view(number).substr(at));
        if (exponent == 0)
            return {};
        at += exponent;
    }
    if (at != number.size())
        return {};
    return number[0] == '+' ? number.substr(1) : number;
}

Reply replyFor(const TaggedValue &tagged)
{
    const std::string &value = tagged.value;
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
        reply.texts = {value + " v"};
        reply.barValue = barValue(replyNumber(value));
        break;
    case Target::Compass:
        takeFields(reply, value, CompassFields);
        break;
    case Target::Sonar:
        reply.texts = {value};
        break;
    case Target::LineSensors:
        takeFields(reply, value, LineSensorCount);
        break;
    case Target::Analog:
        reply.texts = {analogText(replyNumber(value))};
        break;
    case Target::None:
        break;
    }
    return reply;
}

} // namespace

double replyNumber(std::string_view value)
{
    const std::string number = plainNumber(Utf8::trimmed(value));
    double result = 0.0;
    return NumberText::read(number, result) ? result : 0.0;
}

int barValue(double volts)
{
    if (!std::isfinite(volts))
        return 0;
    if (volts >= double(INT_MAX))
        return INT_MAX;
    if (volts <= double(INT_MIN))
        return INT_MIN;
    return int(volts);
}

std::string analogText(double reading)
{
    double volts = reading * 5.0 / 1023.0;
    if (!std::isfinite(volts) || volts == 0.0) // not finite only near the largest double
        volts = 0.0;
    // A half is exact only in an odd number of eighths (below 2^50, where eighths are
    // still whole); it rounds away from zero.
    const double eighths = volts * 8.0;
    if (std::fabs(volts) < 0x1p50 && eighths == std::trunc(eighths)
        && std::fmod(eighths, 2.0) != 0.0) {
        const auto units = static_cast<int64_t>(std::fabs(eighths));
        const int64_t hundredths = (units * 25 + 1) / 2;
        const std::string cents = std::to_string(100 + hundredths % 100).substr(1);
        return (volts < 0 ? "-" : "") + std::to_string(hundredths / 100) + '.' + cents + 'v';
    }
    return NumberText::fixed(volts, 2) + 'v';
}

std::vector<std::string> valueFields(std::string_view value)
{
    std::vector<std::string> fields;
    for (;;) {
        const size_t comma = value.find(',');
        fields.emplace_back(Utf8::trimmed(value.substr(0, comma)));
        if (comma == std::string_view::npos)
            return fields;
        value.remove_prefix(comma + 1);
    }
}

TaggedValue splitReply(std::string_view received)
{
    const std::string text = Utf8::decoded(received.substr(0, received.find('\0')));
    for (const Form &form : Forms) {
        if (text.find(form.tag) != std::string::npos)
            return {form.target, form.channel, form.tag,
                    std::string(Utf8::trimmed(withoutTag(text, form.tag)))};
    }
    return TaggedValue();
}

Reply readReply(std::string_view received)
{
    return replyFor(splitReply(received));
}

} // namespace Replies
