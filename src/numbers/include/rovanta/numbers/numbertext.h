// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers to text and back as std::from_chars and std::to_chars do it: whatever the
// locale, and the same bytes on every platform the core builds for. Where the standard
// library lacks them for double (emscripten's), the same results are made from the C
// library's strtod and printf, in the "C" locale that a WebAssembly build always has.
#ifndef NUMBERS_NUMBERTEXT_H
#define NUMBERS_NUMBERTEXT_H

#include <string>
#include <string_view>

namespace NumberText {

// The whole text as from_chars reads a decimal number: an optional '-', digits with an
// optional point, an optional exponent. False for anything else (a '+', spaces, "inf",
// "nan", hexadecimal) and for a value out of a double's range (a subnormal is in range).
[[nodiscard]] bool read(std::string_view text, double &value);

// The fewest digits that read back to the same double, fixed or with an exponent,
// whichever is shorter (to_chars without a format).
[[nodiscard]] std::string shortest(double value);

// The same digits laid out as printf's %g lays them (to_chars with chars_format::general).
[[nodiscard]] std::string shortestGeneral(double value);

// The value rounded to `decimals` places as printf's %.*f rounds it (to_chars with
// chars_format::fixed and a precision): correctly, an exact half to even.
[[nodiscard]] std::string fixed(double value, int decimals);

// The value of a hexadecimal digit, either case; -1 for any other character.
[[nodiscard]] constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace NumberText

#endif // NUMBERS_NUMBERTEXT_H
