// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON text of a world file, read into a nlohmann::json value by the rules world
// files have always been read by, which are looser and stricter than nlohmann's own
// parser in places: the text must hold one object or array (an optional UTF-8 byte
// order mark before it, only blanks after it); "300." and ".5" are numbers, a number
// beyond the range of a double is refused, a whole number loses the sign of a negative
// zero; in strings an unknown escape stands for its character ("\q" is "q") and raw
// control characters are kept, but bytes that are not UTF-8 are refused; of a duplicate
// key the last value counts. An error is told as an offset into the text and one of
// a fixed set of reasons ("illegal value", "unterminated object", ...).
#ifndef ROBOTSIM_JSONREADER_H
#define ROBOTSIM_JSONREADER_H

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace RobotSim {

struct JsonRead
{
    nlohmann::json value;
    std::string error; // empty when the text was read
    size_t offset = 0; // where the reading stopped, for an error
};

[[nodiscard]] JsonRead readJson(std::string_view text);

} // namespace RobotSim

#endif // ROBOTSIM_JSONREADER_H
