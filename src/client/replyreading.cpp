// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the robot's replies strictly: a value that is not exactly what the command
// answers is refused, with the reason, never trimmed, cut short or taken as 0.
#include "replyreading.h"

namespace rovanta::detail {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string describe(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ')
        return "a space";
    return "the byte " + quoted(QByteArray(1, c));
}

// Reads the digits at `pos`; returns their count, with the number in `value`.
int readDigits(const QByteArray &text, int &pos, double &value)
{
    const int start = pos;
    qint64 number = 0;
    while (pos < text.size() && isDigit(text.at(pos)) && pos - start < MaxDigits + 1) {
        number = number * 10 + (text.at(pos) - '0');
        ++pos;
    }
    value = double(number);
    return pos - start;
}

// Reads one field at `pos`; empty on success, else what is wrong.
std::string readField(const QByteArray &text, int &pos, Expected expected, int field,
                      StrictReply &reply)
{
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
    if (pos < text.size() && text.at(pos) == '.' && fieldMayHaveDecimals(expected.kind)) {
        ++pos;
        double fraction = 0.0;
        const int decimals = readDigits(text, pos, fraction);
        if (decimals == 0 || decimals > MaxDigits)
            return decimals == 0 ? "a decimal point without digits after it"
                                 : "more than " + std::to_string(MaxDigits) + " decimals";
        if (digits + decimals > MaxDecimalDigits)
            return "a number of more than " + std::to_string(MaxDecimalDigits) + " digits";
        value = (text.mid(pos - decimals - digits - 1, digits + decimals + 1)).toDouble();
        reply.decimals[size_t(field)] = decimals;
    }
    reply.fields[size_t(field)] = negative ? -value : value;
    return {};
}

std::string readFields(const QByteArray &text, int pos, Expected expected, StrictReply &reply)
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
    const int max = Replies::formOf(expected.kind).largest;
    for (int field = 0; max >= 0 && field < count; ++field) {
        if (reply.fields[size_t(field)] > max)
            return "a value beyond " + std::to_string(max);
    }
    return {};
}

} // namespace

QByteArray tagOf(Expected expected)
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

StrictReply readStrict(const QByteArray &text, Expected expected)
{
    StrictReply reply;
    const QByteArray tag = tagOf(expected);
    if (!text.startsWith(tag)) {
        reply.status = StrictReply::Status::WrongTag;
        return reply;
    }
    reply.problem = readFields(text, tag.size(), expected, reply);
    reply.status = reply.problem.empty() ? StrictReply::Status::Ok
                                         : StrictReply::Status::BadValue;
    if (!reply.problem.empty())
        reply.count = 0;
    return reply;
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
