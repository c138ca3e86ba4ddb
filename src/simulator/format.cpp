// SPDX-License-Identifier: GPL-3.0-or-later
// snprintf gives correctly rounded digits in the "C" style whatever the locale's decimal
// point would be, apart from two points where the texts have always differed from it:
// an exact half (0.125 to two decimals, 1234567890.5 to ten digits) is rounded away
// from zero, not to even, and zero is never written with a sign.
#include "rovanta/sim/format.h"

#include "rovanta/numbers/numbertext.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace RobotSim {

namespace {

// snprintf writes the locale's decimal point; the texts always use '.'.
void pointDecimals(char *text)
{
    const char point = *std::localeconv()->decimal_point;
    if (point == '.' || point == '\0')
        return;
    if (char *at = std::strchr(text, point))
        *at = '.';
}

// Whether `value` lies exactly half way between two numbers of `decimals` decimals;
// then `truncated` gets its digits cut after those decimals.
bool exactHalf(double value, int decimals, std::string &truncated)
{
    const double scaled = std::abs(value) * std::pow(10.0, decimals);
    const double fraction = scaled - std::floor(scaled);
    if (std::abs(fraction - 0.5) > 1e-6 || !std::isfinite(scaled))
        return false;
    // Near a half: the exact expansion tells. A double's fraction has at most 1074
    // decimals.
    std::vector<char> digits(1400);
    std::snprintf(digits.data(), digits.size(), "%.1074f", std::abs(value));
    pointDecimals(digits.data());
    const std::string exact = digits.data();
    const size_t point = exact.find('.');
    const size_t next = point + 1 + size_t(decimals);
    if (next >= exact.size() || exact[next] != '5'
        || exact.find_first_not_of('0', next + 1) != std::string::npos)
        return false;
    truncated = exact.substr(0, decimals > 0 ? next : point);
    return true;
}

// Adds one in the last digit of a text of digits and at most one point.
std::string roundedUp(std::string digits)
{
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '.')
            continue;
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return '1' + digits;
}

} // namespace

std::string fixed(double value, int decimals)
{
    if (value == 0)
        value = 0; // no sign for negative zero
    std::string half;
    if (exactHalf(value, decimals, half))
        return (value < 0 ? "-" : "") + roundedUp(half);
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    pointDecimals(text);
    return text;
}

std::string general(double value, int precision)
{
    if (value == 0)
        value = 0;
    if (std::isfinite(value) && precision > 0 && precision < 17) {
        // The digits in full (800 are more than any double has): an exact half after the
        // last digit kept is rounded away from zero, by a nudge off the half.
        std::vector<char> digits(900);
        std::snprintf(digits.data(), digits.size(), "%.800e", std::abs(value));
        const std::string exact = digits.data();
        const size_t next = size_t(precision) + 1; // after the leading digit and the point
        if (exact[next] == '5' && exact.find_first_not_of('0', next + 1) == exact.find('e'))
            value = std::nextafter(value, value < 0 ? -HUGE_VAL : HUGE_VAL);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    pointDecimals(text);
    return text;
}

std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    if (value == 0)
        return "0";
    const double magnitude = std::abs(value);
    if (magnitude == std::floor(magnitude) && magnitude < 18446744073709551616.0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    return NumberText::shortestGeneral(value);
}

std::string leftJustified(const std::string &text, int width)
{
    return int(text.size()) >= width ? text : text + std::string(size_t(width) - text.size(), ' ');
}

std::string rightJustified(const std::string &text, int width)
{
    return int(text.size()) >= width ? text : std::string(size_t(width) - text.size(), ' ') + text;
}

} // namespace RobotSim
