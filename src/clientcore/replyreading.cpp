// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the robot's replies strictly: a value that is not exactly what the command
// answers is refused, with the reason, never trimmed, cut short or taken as 0.
#include "rovanta/clientcore/replyreading.h"

#include "rovanta/numbers/numbertext.h"

namespace rovanta::detail {

namespace {

// Checks a reply's text against the tag and field rules that Replies::formOf gives for the
// expected command. readStrict compares the tag, then readFields walks the rest with one shared
// position, which readField and readDigits move past whatever they accept. A problem travels back
// up as a text, empty meaning success, and ends as the reply's status and reason. The reading
// keeps no state between calls, so RequestEngine::collect can try the same growing text again
// after each piece arrives.
const char HexDigits[] = "0123456789abcdef";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string describe(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ')
        return "a space";
    return "the byte " + quoted(std::string(1, c));
}

// Reads the digits at `pos`; returns their count, with the number in `value`.
int readDigits(const std::string &text, std::size_t &pos, double &value)
{
    const std::size_t start = pos;
    std::int64_t number = 0;
    // Reads at most one digit beyond MaxDigits: enough for readField to see that the number is too
    // long, while `number` stays bounded however long the run of digits is.
    while (pos < text.size() && isDigit(text.at(pos)) && pos - start < MaxDigits + 1u) {
        number = number * 10 + (text.at(pos) - '0');
        ++pos;
    }
    value = double(number);
    return int(pos - start);
}

// Reads one field at `pos`; empty on success, else what is wrong.
std::string readField(const std::string &text, std::size_t &pos, Expected expected, int field,
                      StrictReply &reply)
{
    // A '-' in a field that may not be negative is not consumed, so the digit check below refuses
    // it: "SN-5" fails with the '-' named where a digit belongs.
    const bool negative = pos < text.size() && text.at(pos) == '-'
                          && fieldMayBeNegative(expected.kind, field);
    if (negative)
        ++pos;
    double whole = 0.0;
    const int digits = readDigits(text, pos, whole);
    if (digits == 0)
        return pos < text.size() ? describe(text.at(pos)) + " where a digit belongs"
                                 : "a field without digits";
    if (digits > MaxDigits)
        return "a number of more than " + std::to_string(MaxDigits) + " digits";
    double value = whole;
    // In a field without decimals the point stays unread, and readFields then reports it as a
    // stray byte.
    if (pos < text.size() && text.at(pos) == '.' && fieldMayHaveDecimals(expected.kind)) {
        ++pos;
        double fraction = 0.0;
        const int decimals = readDigits(text, pos, fraction);
        if (decimals == 0 || decimals > MaxDigits)
            return decimals == 0 ? "a decimal point without digits after it"
                                 : "more than " + std::to_string(MaxDigits) + " decimals";
        if (digits + decimals > MaxDecimalDigits)
            return "a number of more than " + std::to_string(MaxDecimalDigits) + " digits";
        // `pos` is now past the last decimal, so this length leads back to the first digit,
        // leaving out any sign: in "BV8.20" it is 1 + 2 + 1 = 4, which gives "8.20". Reading that
        // text as one number avoids adding two separately rounded parts; `fraction` itself is not
        // used.
        const std::size_t length = std::size_t(digits + decimals + 1);
        if (!NumberText::read(std::string_view(text).substr(pos - length, length), value))
            return "a number that does not read";
        reply.decimals[size_t(field)] = decimals;
    }
    reply.fields[size_t(field)] = negative ? -value : value;
    return {};
}

std::string readFields(const std::string &text, std::size_t pos, Expected expected,
                       StrictReply &reply)
{
    const int count = fieldCount(expected.kind);
    for (int field = 0; field < count; ++field) {
        if (field > 0) {
            if (pos >= text.size())
                return std::to_string(field) + " fields where " + std::to_string(count)
                       + " belong";
            if (text.at(pos) != ',')
                return describe(text.at(pos)) + " where a comma belongs";
            ++pos;
        }
        if (std::string problem = readField(text, pos, expected, field, reply); !problem.empty())
            return problem;
        reply.count = field + 1;
    }
    if (pos < text.size())
        return text.at(pos) == ',' ? "more than " + std::to_string(count) + " fields"
                                   : describe(text.at(pos)) + " after the value";
    // A negative `largest` means no upper limit, and the loop is then skipped.
    const int max = Replies::formOf(expected.kind).largest;
    for (int field = 0; max >= 0 && field < count; ++field) {
        if (reply.fields[size_t(field)] > max)
            return "a value beyond " + std::to_string(max);
    }
    return {};
}

} // namespace

std::string tagOf(Expected expected)
{
    return Replies::formOf(expected.kind, expected.channel).tag;
}

int fieldCount(ReplyKind kind)
{
    return Replies::formOf(kind).fields;
}

bool fieldMayBeNegative(ReplyKind kind, int field)
{
    return field >= Replies::formOf(kind).firstSigned;
}

bool fieldMayHaveDecimals(ReplyKind kind)
{
    return Replies::formOf(kind).decimals > 0;
}

StrictReply readStrict(const std::string &text, Expected expected)
{
    StrictReply reply;
    const std::string_view tag = Replies::formOf(expected.kind, expected.channel).tag;
    // A text shorter than the tag gives a shorter view, so an empty or cut reply is a WrongTag,
    // not an out-of-range access.
    if (std::string_view(text).substr(0, tag.size()) != tag) {
        reply.status = StrictReply::Status::WrongTag;
        return reply;
    }
    reply.problem = readFields(text, tag.size(), expected, reply);
    reply.status = reply.problem.empty() ? StrictReply::Status::Ok
                                         : StrictReply::Status::BadValue;
    // Fields read before the problem stay in `fields`; a count of 0 marks them as not valid.
    if (!reply.problem.empty())
        reply.count = 0;
    return reply;
}

std::string quoted(const std::string &bytes)
{
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and index outside HexDigits.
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
            text += {'\\', 'x', HexDigits[byte >> 4], HexDigits[byte & 15]};
    }
    return '"' + text + '"';
}

} // namespace rovanta::detail
