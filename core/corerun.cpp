// SPDX-License-Identifier: GPL-3.0-or-later
// corerun: the portable core driven by a script read on standard input, its results
// written on standard output (see README.md). Built natively and to WebAssembly; for
// the same script both must write the same bytes.
#include "recordformat.h"
#include "recordreader.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// What the script's commands work on.
struct Run
{
    std::ostream &out;
};

// A command's argument as bytes: \\ \n \r \t \0 and \xHH stand for what they say.
bool unescape(std::string_view text, std::string &bytes, std::string &error)
{
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) {
            error = "a \\ ends the line";
            return false;
        }
        switch (text[i]) {
        case '\\': bytes += '\\'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case '0': bytes += '\0'; break;
        case 'x':
            if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) {
                error = "\\x needs two hex digits";
                return false;
            }
            bytes += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
            break;
        default:
            error = std::string("unknown escape \\") + text[i];
            return false;
        }
    }
    return true;
}

// A whole number of decimal digits, up to `max`; false for anything else.
bool decimal(std::string_view digits, std::uint64_t max, std::uint64_t &value)
{
    value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (digit > max || value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return !digits.empty();
}

// columns: the record's column names, as its second line.
bool columns(Run &run, std::string_view argument, std::string &error)
{
    if (!argument.empty()) {
        error = "columns takes no argument";
        return false;
    }
    run.out << RecordFormat::ColumnNames << '\n';
    return true;
}

// field TEXT: TEXT as a record's field, on a line of its own.
bool field(Run &run, std::string_view argument, std::string &error)
{
    std::string text;
    if (!unescape(argument, text, error))
        return false;
    run.out << RecordFormat::csvField(text) << '\n';
    return true;
}

// repeat COUNT TEXT: TEXT COUNT times over, as one field.
bool repeat(Run &run, std::string_view argument, std::string &error)
{
    const std::size_t space = argument.find(' ');
    std::uint64_t count = 0;
    if (space == std::string_view::npos || !decimal(argument.substr(0, space), 10000000, count)) {
        error = "repeat takes a count up to 10000000, then the text";
        return false;
    }
    std::string text;
    if (!unescape(argument.substr(space + 1), text, error))
        return false;
    std::string repeated;
    for (std::uint64_t i = 0; i < count; ++i)
        repeated += text;
    run.out << RecordFormat::csvField(repeated) << '\n';
    return true;
}

// number TEXT: the number a record reader takes TEXT for, to 17 digits, or "no number".
bool number(Run &run, std::string_view argument, std::string &error)
{
    std::string text;
    if (!unescape(argument, text, error))
        return false;
    double value = 0;
    if (!RecordReader::number(text, value)) {
        run.out << "no number\n";
        return true;
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.17g", value);
    run.out << digits << '\n';
    return true;
}

using Command = bool (*)(Run &run, std::string_view argument, std::string &error);

const struct
{
    std::string_view word;
    Command command;
} Commands[] = {
    {"columns", columns},
    {"field", field},
    {"number", number},
    {"repeat", repeat},
};

// One line of the script: "WORD" or "WORD ARGUMENT"; blank lines and "#" comments do nothing.
bool runLine(Run &run, std::string_view line, std::string &error)
{
    if (line.empty() || line.front() == '#')
        return true;
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    for (const auto &entry : Commands) {
        if (entry.word == word)
            return entry.command(run, argument, error);
    }
    error = "unknown command \"" + std::string(word) + "\"";
    return false;
}

} // namespace

int main()
{
    const std::string script{std::istreambuf_iterator<char>(std::cin),
                             std::istreambuf_iterator<char>()};
    Run run{std::cout};
    bool good = true;
    std::size_t start = 0;
    for (int number = 1; start < script.size(); ++number) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string error;
        if (!runLine(run, std::string_view(script).substr(start, end - start), error)) {
            std::cerr << "corerun: line " << number << ": " << error << '\n';
            good = false;
        }
        start = end + 1;
    }
    std::cout.flush();
    return good && std::cout ? 0 : 1;
}
