// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta calibrate": drives the robot through a short script (pivots, a slow drive
// across a line, a slow drive at a wall), fits a robot profile to what it read
// (calibration.h) and writes it as a profile file for --profile.
#ifndef ROVANTA_CALIBRATE_H
#define ROVANTA_CALIBRATE_H

#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace rovanta {
class Robot;
}

namespace RovantaCli {

struct CalibrateSettings
{
    std::string outPath;
    std::string name; // empty: the file's name without .json
    bool ask = true;  // false with --yes
};

// The profile's name for the file: its name without the folder and ".json".
[[nodiscard]] std::string profileNameFor(const std::string &outPath);

// Runs the script on an open robot, asking on `in` before each step unless told not to,
// and writes the profile. The robot is braked after each step and on every way out.
// Returns the exit status: 0 written, 1 stopped with q (nothing written), 128 + N ended
// by signal N.
int calibrate(rovanta::Robot &robot, const CalibrateSettings &settings, std::istream &in,
              std::ostream &out, std::ostream &err, const std::function<int()> &stopSignal);

} // namespace RovantaCli

#endif // ROVANTA_CALIBRATE_H
