// SPDX-License-Identifier: GPL-3.0-or-later
#include "rovanta/numbers/numbertext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace NumberText {

namespace {

#if !defined(__cpp_lib_to_chars)
// The shortest digits of a finite, non-zero value and its decimal exponent, as
// "%.*e" gives them at the least precision that reads back.
void shortestDigits(double value, std::string &digits, int &exponent)
{
    char text[32];
    for (int precision = 0; precision < 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*e", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    const std::string mantissa = text;
    const std::size_t e = mantissa.find('e');
    exponent = std::atoi(mantissa.c_str() + e + 1);
    digits.clear();
    for (std::size_t i = 0; i < e; ++i) {
        if (mantissa[i] >= '0' && mantissa[i] <= '9')
            digits += mantissa[i];
    }
}

std::string fixedLayout(const std::string &digits, int exponent)
{
    const int count = int(digits.size());
    if (exponent < 0)
        return "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    const std::size_t whole = std::size_t(exponent + 1); // digits before the point
    if (count <= exponent + 1)
        return digits + std::string(whole - digits.size(), '0');
    return digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string scientificLayout(const std::string &digits, int exponent)
{
    const int size = std::abs(exponent);
    return digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "")
           + (exponent < 0 ? "e-" : "e+") + (size < 10 ? "0" : "") + std::to_string(size);
}

std::string special(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    return std::signbit(value) ? "-0" : "0";
}
#endif

// The fewest digits that read back, laid out as to_chars lays them without a format or,
// for `general`, as %g does.
std::string shortestText(double value, bool general)
{
#if defined(__cpp_lib_to_chars)
    char text[32];
    const auto result = general ? std::to_chars(text, text + sizeof text, value,
                                                std::chars_format::general)
                                : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
#else
    if (!std::isfinite(value) || value == 0)
        return special(value);
    std::string digits;
    int exponent = 0;
    shortestDigits(value, digits, exponent);
    const std::string fixed = fixedLayout(digits, exponent);
    const std::string scientific = scientificLayout(digits, exponent);
    // %g at the precision of those digits: fixed from 1e-4 up to where the digits end.
    const bool useFixed = general ? exponent >= -4 && exponent < int(digits.size())
                                  : fixed.size() <= scientific.size();
    return (value < 0 ? "-" : "") + (useFixed ? fixed : scientific);
#endif
}

} // namespace

bool read(std::string_view text, double &value)
{
#if defined(__cpp_lib_to_chars)
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
#else
    std::size_t i = 0;
    bool nonZero = false;
    const auto digits = [&] {
        const std::size_t start = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            nonZero = nonZero || text[i] != '0';
        return i - start;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    const bool mantissaNonZero = nonZero;
    if (mantissa > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        const std::size_t exponentStart = i;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            i = exponentStart; // from_chars stops before an exponent without digits
    }
    if (mantissa == 0 || i != text.size())
        return false;
    const double read = std::strtod(std::string(text).c_str(), nullptr);
    // As from_chars, a value too large, or too small to be told from zero, is out of range.
    if (!std::isfinite(read) || (read == 0 && mantissaNonZero))
        return false;
    value = read;
    return true;
#endif
}

std::string shortest(double value)
{
    return shortestText(value, false);
}

std::string shortestGeneral(double value)
{
    return shortestText(value, true);
}

std::string fixed(double value, int decimals)
{
    std::string text(400 + std::size_t(decimals), '\0');
#if defined(__cpp_lib_to_chars)
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, decimals);
    text.resize(std::size_t(result.ptr - text.data()));
#else
    text.resize(std::size_t(std::snprintf(text.data(), text.size(), "%.*f", decimals, value)));
#endif
    return text;
}

} // namespace NumberText
