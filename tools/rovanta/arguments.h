// SPDX-License-Identifier: GPL-3.0-or-later
// How the rovanta command reads its command line: the table of every option of the
// command and its subcommands (the one list of their names, which the bash completion
// and the manual page are checked against), one scan that splits options from
// positional words, and the one strict reader of numbers that every option and
// argument goes through.
#ifndef ROVANTA_ARGUMENTS_H
#define ROVANTA_ARGUMENTS_H

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace RovantaCli {

// Bad usage: printed on one line, exit status 2.
struct UsageError
{
    std::string message;
};

// What an option's value must be. checkValue() checks Text and the kinds after it;
// an Any value is checked by the command that reads it, in its own words.
enum class Value {
    None,     // a flag, with no value
    Any,      // any text
    Text,     // not empty
    Time,     // seconds, more than 0
    Fraction, // from 0 to 1
    Count,    // a whole number, 0 or more
    Positive, // a whole number, 1 or more
    Core,     // a core's number or "any"
};

struct OptionSpec
{
    const char *name;      // "--port"
    const char *shortName; // "-p", or nullptr
    Value value;

    bool takesValue() const { return value != Value::None; }
};

// A command's own options; the command "" has the global ones.
struct CommandOptionList
{
    std::string command;
    std::vector<OptionSpec> options;
};

// The table: the global options of "rovanta", then the own options of drive, watch,
// calibrate, run and grade.
[[nodiscard]] const std::vector<CommandOptionList> &optionTable();
// The options of this command ("" for the global ones); none for any other.
[[nodiscard]] const std::vector<OptionSpec> &optionsOf(const std::string &command);
// The option of this name (long or short) among `options`, or nullptr.
[[nodiscard]] const OptionSpec *optionNamed(const std::vector<OptionSpec> &options,
                                            const std::string &name);

struct ScannedLine
{
    std::vector<std::string> positional; // the command's name first, if any
    // The options given, by their long names, in their order; flags with an empty value.
    std::vector<std::pair<std::string, std::string>> options;
    bool dashes = false; // "--" ended the options

    bool has(const std::string &name) const;
};

// The options of the command of this name; throws a UsageError for an unknown name.
using CommandOptions = std::function<const std::vector<OptionSpec> &(const std::string &)>;

// Splits the arguments (without the program's name) into options and positional words.
// The global options are taken anywhere, a command's own only after the command's name.
// "--opt=value" and "--opt value" both give a value; "--" ends the options; "-" and
// words like "-50" or "-0.5" are positional. Throws a UsageError for an unknown option,
// a value missing or given to an option that takes none.
[[nodiscard]] ScannedLine scanArguments(const std::vector<std::string> &args,
                                        const std::vector<OptionSpec> &globals,
                                        const CommandOptions &commandOptions);

// The scan of a subcommand that reads its own line ("run", "grade"): its options from
// the table, the same errors, worded for "rovanta COMMAND: ". A word with one dash is
// positional unless it is a short option. With `leading`, as for run's program, the
// first positional word ends the options: it and all after it are positional.
[[nodiscard]] ScannedLine scanCommandArguments(const std::vector<std::string> &args,
                                               const std::string &command, bool leading);

// Throws a UsageError unless `value` is of the option's kind: "NAME VALUE: must be ...",
// or "NAME needs a value" for empty text.
void checkValue(const OptionSpec &option, const std::string &value);

// The strict readers beneath wholeNumber() and seconds(), for the commands that word
// their own messages; nothing when the text is not written so. A whole number too long
// for a long long comes back as the nearest of its limits.
[[nodiscard]] std::optional<long long> readWhole(const std::string &text);
[[nodiscard]] std::optional<double> readDecimal(const std::string &text);

// A whole number written in decimal digits, with a minus sign when negative, within
// min..max. Anything else (a plus sign, spaces, "0x10", "1e3", "5.0", empty text) is a
// UsageError naming `name`.
[[nodiscard]] int wholeNumber(const std::string &text, const std::string &name, int min,
                              int max);

// A number written in decimal, with a minus sign when negative and a point when it has
// decimals ("50", "-12", "50.5"), rounded to a whole number as Python's round() does
// (halves to the even neighbour: 50.5 is 50, 51.5 is 52), within min..max after the
// rounding. Anything else is a UsageError naming `name`.
[[nodiscard]] int roundedNumber(const std::string &text, const std::string &name, int min,
                                int max);

// The word among `words` that `text` is likely a slip for: the same but for case, or
// one or two letters off. Nothing when none is close.
[[nodiscard]] std::optional<std::string> closestWord(const std::string &text,
                                                     const std::vector<std::string> &words);
// "; did you mean WORD?" for the closest word, or nothing.
[[nodiscard]] std::string didYouMean(const std::string &text,
                                     const std::vector<std::string> &words);
// The text in lower case (ASCII letters only).
[[nodiscard]] std::string lowerCase(std::string text);

// Seconds written as decimal digits with an optional decimal point ("2", "0.01"),
// within min..max. No sign, exponent, "nan" or "inf".
[[nodiscard]] double seconds(const std::string &text, const std::string &name, double min,
                             double max);

} // namespace RovantaCli

#endif // ROVANTA_ARGUMENTS_H
