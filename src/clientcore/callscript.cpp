// SPDX-License-Identifier: GPL-3.0-or-later
// The words of a call's line.
#include "rovanta/clientcore/callscript.h"

#include "rovanta/numbers/numbertext.h"

#include <charconv>
#include <iterator>

namespace rovanta::detail {

namespace {

const char *const ServoNames[] = {"pan", "tilt", "lift", "grip"};
const char *const LineEndNames[] = {"auto", "none", "lf", "crlf"};

template <typename Names>
int indexOf(const Names &names, const std::string &word)
{
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (word == names[i])
            return int(i);
    }
    return -1;
}

} // namespace

std::string kindName(Error::Kind kind)
{
    switch (kind) {
    case Error::Kind::OpenFailed:
        return "OpenFailed";
    case Error::Kind::NoReply:
        return "NoReply";
    case Error::Kind::BadReply:
        return "BadReply";
    case Error::Kind::LinkLost:
        return "LinkLost";
    case Error::Kind::OutOfRange:
        return "OutOfRange";
    }
    return "Error";
}

std::string errorLine(const Error &error)
{
    return "error " + kindName(error.kind()) + ": " + error.what();
}

CallLine::CallLine(std::string_view line)
{
    std::size_t space = line.find(' ');
    name = std::string(line.substr(0, space));
    const bool textLast = name == "lcd" || name == "log";
    while (space != std::string_view::npos) {
        const std::size_t start = space + 1;
        space = textLast && words.size() == 1 ? std::string_view::npos : line.find(' ', start);
        words.emplace_back(line.substr(start, space - start));
    }
}

bool CallLine::number(std::size_t at, int &value) const
{
    const std::string &word = words.at(at);
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

bool CallLine::seconds(std::size_t at, double &value) const
{
    return NumberText::read(words.at(at), value);
}

bool CallLine::onOff(std::size_t at, bool &on) const
{
    on = words.at(at) == "on";
    return on || words.at(at) == "off";
}

bool CallLine::servo(std::size_t at, Servo &servo) const
{
    const int index = indexOf(ServoNames, words.at(at));
    servo = Servo(index);
    return index >= 0;
}

bool CallLine::lineEnd(std::size_t at, LineEnd &end) const
{
    const int index = indexOf(LineEndNames, words.at(at));
    end = LineEnd(index);
    return index >= 0;
}

} // namespace rovanta::detail
