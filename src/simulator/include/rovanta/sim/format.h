// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's number texts and small helpers, in standard C++. The numbers are
// written the way the robot-sim tools have always written them:
//   fixed(x, n)    n decimals, correctly rounded, an exact half rounded away from zero;
//                  zero, negative zero included, has no sign, but a negative number
//                  that rounds to zero keeps it ("-0.00").
//   general(x, n)  printf's %.*g (n significant digits, trailing zeros dropped,
//                  e+NN for large and small numbers), an exact half rounded away from
//                  zero; zero has no sign.
//   jsonNumber(x)  a whole number below 2^64 in full ("300"), any other the shortest
//                  %g form that reads back the same ("0.1", "1e-05", "1e+20").
// All are independent of the locale.
#ifndef ROBOTSIM_FORMAT_H
#define ROBOTSIM_FORMAT_H

#include <string>

namespace RobotSim {

constexpr double Pi = 3.14159265358979323846;

[[nodiscard]] inline double degreesToRadians(double degrees)
{
    return degrees * (Pi / 180);
}

[[nodiscard]] inline double radiansToDegrees(double radians)
{
    return radians * (180 / Pi);
}

// `value` kept within [low, high]; the comparisons are made in this order so that a
// value equal to a bound, or not a number, comes out as it always has.
template<typename T>
[[nodiscard]] constexpr T bound(T low, T value, T high)
{
    const T upper = high < value ? high : value;
    return low < upper ? upper : low;
}

[[nodiscard]] std::string fixed(double value, int decimals);
[[nodiscard]] std::string general(double value, int precision = 6);
[[nodiscard]] std::string jsonNumber(double value);
// `text` padded with blanks to `width` bytes, on the right or on the left.
[[nodiscard]] std::string leftJustified(const std::string &text, int width);
[[nodiscard]] std::string rightJustified(const std::string &text, int width);

} // namespace RobotSim

#endif // ROBOTSIM_FORMAT_H
