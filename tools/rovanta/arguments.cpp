// SPDX-License-Identifier: GPL-3.0-or-later
// The rovanta command's option scan and strict number reader.
#include "arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <cstdio>
#include <locale>
#include <sstream>

namespace RovantaCli {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(const std::string &text, size_t from, size_t to)
{
    return from < to && std::all_of(text.begin() + long(from), text.begin() + long(to), isDigit);
}

// "-50" and "-0.5" are negative numbers, "-" is standard input or a dash of text.
bool isOptionWord(const std::string &arg)
{
    return arg.size() > 1 && arg[0] == '-' && !isDigit(arg[1]) && arg[1] != '.';
}

// The value of the option at args[i]: after its "=", else the next word (i moves on to
// it), else none for a flag.
std::string optionValue(const OptionSpec &option, const std::vector<std::string> &args,
                        size_t &i)
{
    const size_t equals = args[i].find('=');
    const std::string name = args[i].substr(0, equals);
    if (equals != std::string::npos) {
        if (!option.takesValue())
            throw UsageError{name + " takes no value"};
        return args[i].substr(equals + 1);
    }
    if (!option.takesValue())
        return std::string();
    // "--" ends the options, and is no option's value.
    if (i + 1 >= args.size() || args[i + 1] == "--")
        throw UsageError{name + " needs a value"};
    return args[++i];
}

std::vector<std::string> longNames(const std::vector<OptionSpec> &options,
                                   const std::vector<OptionSpec> &more = {})
{
    std::vector<std::string> names;
    for (const auto *list : {&options, &more}) {
        for (const OptionSpec &option : *list)
            names.push_back(option.name);
    }
    return names;
}

// An option that none of `known` is: `where` says where the options are listed.
UsageError unknownOption(const std::string &name, const std::string &where,
                         const std::vector<std::string> &known)
{
    return UsageError{"unknown option " + name + "; " + where + didYouMean(name, known)};
}

std::string rangeText(double min, double max)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g..%g", min, max);
    return text;
}

} // namespace

const OptionSpec *optionNamed(const std::vector<OptionSpec> &options, const std::string &name)
{
    for (const OptionSpec &option : options) {
        if (name == option.name || (option.shortName && name == option.shortName))
            return &option;
    }
    return nullptr;
}

bool ScannedLine::has(const std::string &name) const
{
    return std::any_of(options.begin(), options.end(),
                       [&name](const auto &option) { return option.first == name; });
}

ScannedLine scanArguments(const std::vector<std::string> &args,
                          const std::vector<OptionSpec> &globals,
                          const CommandOptions &commandOptions)
{
    ScannedLine line;
    const std::vector<OptionSpec> *ownOptions = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--") {
            line.dashes = true;
            line.positional.insert(line.positional.end(), args.begin() + long(i) + 1,
                                   args.end());
            break;
        }
        if (!isOptionWord(arg)) {
            if (line.positional.empty())
                ownOptions = &commandOptions(arg);
            line.positional.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(0, arg.find('='));
        const OptionSpec *option = optionNamed(globals, name);
        if (!option && ownOptions)
            option = optionNamed(*ownOptions, name);
        if (!option && !ownOptions)
            throw unknownOption(name, "\"rovanta --help\" lists them (a command's own go "
                                      "after its name)",
                                longNames(globals));
        if (!option) {
            const std::string &command = line.positional.front();
            UsageError error = unknownOption(
                name, "\"rovanta " + command + " --help\" lists its options",
                longNames(globals, *ownOptions));
            error.message = command + ": " + error.message;
            throw error;
        }
        line.options.emplace_back(option->name, optionValue(*option, args, i));
    }
    return line;
}

ScannedLine scanCommandArguments(const std::vector<std::string> &args,
                                 const std::string &command, bool leading)
{
    const std::vector<OptionSpec> &options = optionsOf(command);
    ScannedLine line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (leading && !line.positional.empty()) {
            line.positional.insert(line.positional.end(), args.begin() + long(i), args.end());
            break;
        }
        if (arg == "--") {
            line.dashes = true;
            line.positional.insert(line.positional.end(), args.begin() + long(i) + 1,
                                   args.end());
            break;
        }
        // A word with one dash is a program's or a file's name, unless it is one of the
        // short options.
        if (arg.rfind("--", 0) != 0 && !optionNamed(options, arg)) {
            line.positional.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(0, arg.find('='));
        const OptionSpec *option = optionNamed(options, name);
        if (!option)
            throw unknownOption(name, "\"rovanta " + command + " --help\" lists them",
                                longNames(options));
        line.options.emplace_back(option->name, optionValue(*option, args, i));
    }
    return line;
}

void checkValue(const OptionSpec &option, const std::string &value)
{
    const std::string quoted = std::string(option.name) + ' ' + value + ": must be ";
    switch (option.value) {
    case Value::Text:
        if (value.empty())
            throw UsageError{std::string(option.name) + " needs a value"};
        break;
    case Value::Time:
        if (readDecimal(value).value_or(0) <= 0)
            throw UsageError{quoted + "a time of more than 0, in decimal"};
        break;
    case Value::Fraction:
        if (readDecimal(value).value_or(2) > 1)
            throw UsageError{quoted + "a fraction from 0 to 1, in decimal"};
        break;
    case Value::Count:
        if (readWhole(value).value_or(-1) < 0)
            throw UsageError{quoted + "a whole number, 0 or more, in decimal"};
        break;
    case Value::Positive:
        if (readWhole(value).value_or(0) < 1)
            throw UsageError{quoted + "a whole number, 1 or more, in decimal"};
        break;
    case Value::Core:
        if (value != "any" && readWhole(value).value_or(-1) < 0)
            throw UsageError{quoted + "a core's number or \"any\""};
        break;
    case Value::None:
    case Value::Any:
        break;
    }
}

std::optional<long long> readWhole(const std::string &text)
{
    const bool negative = !text.empty() && text[0] == '-';
    if (!allDigits(text, negative ? 1 : 0, text.size()))
        return std::nullopt;
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return negative ? std::numeric_limits<long long>::min()
                        : std::numeric_limits<long long>::max();
    return value;
}

std::optional<double> readDecimal(const std::string &text)
{
    const size_t point = text.find('.');
    const bool written =
        point == std::string::npos
            ? allDigits(text, 0, text.size())
            : allDigits(text, 0, point) && allDigits(text, point + 1, text.size());
    if (!written)
        return std::nullopt;
    // Read in the C locale, whatever the process's locale says of decimal points.
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;
    return stream ? value : std::numeric_limits<double>::infinity();
}

int wholeNumber(const std::string &text, const std::string &name, int min, int max)
{
    const std::optional<long long> value = readWhole(text);
    if (!value)
        throw UsageError{name + " must be a whole number in decimal digits, not \"" + text
                         + '"'};
    if (*value < min || *value > max)
        throw UsageError{name + ' ' + text + " is out of range " + std::to_string(min) + ".."
                         + std::to_string(max)};
    return int(*value);
}

int roundedNumber(const std::string &text, const std::string &name, int min, int max)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::optional<double> magnitude = readDecimal(text.substr(negative ? 1 : 0));
    if (!magnitude)
        throw UsageError{name + " must be a number in decimal such as 50, -12 or 50.5, not \""
                         + text + '"'};
    // nearbyint rounds halves to even, as Python's round() does.
    const double value = std::nearbyint(negative ? -*magnitude : *magnitude);
    if (!(value >= min && value <= max))
        throw UsageError{name + ' ' + text + " is out of range " + std::to_string(min) + ".."
                         + std::to_string(max)};
    return int(value);
}

std::string lowerCase(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

namespace {

// The edits (a letter put in, left out or changed) that make one text the other.
size_t editDistance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::optional<std::string> closestWord(const std::string &text,
                                       const std::vector<std::string> &words)
{
    const std::string lower = lowerCase(text);
    // Two slips in a long word, one in a short one; none in a word of two letters.
    const size_t allowed = lower.size() <= 2 ? 0 : lower.size() <= 5 ? 1 : 2;
    std::optional<std::string> best;
    size_t bestDistance = allowed + 1;
    for (const std::string &word : words) {
        const size_t distance = editDistance(lower, lowerCase(word));
        if (distance < bestDistance) {
            best = word;
            bestDistance = distance;
        }
    }
    return best;
}

std::string didYouMean(const std::string &text, const std::vector<std::string> &words)
{
    const std::optional<std::string> word = closestWord(text, words);
    return word ? "; did you mean " + *word + '?' : std::string();
}

double seconds(const std::string &text, const std::string &name, double min, double max)
{
    const std::optional<double> value = readDecimal(text);
    if (!value)
        throw UsageError{name + " must be a number of seconds such as 2 or 0.5, not \"" + text
                         + '"'};
    if (*value < min || *value > max)
        throw UsageError{name + ' ' + text + " is out of range " + rangeText(min, max)
                         + " seconds"};
    return *value;
}

} // namespace RovantaCli
