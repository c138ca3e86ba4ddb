// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta run [OPTIONS] -- COMMAND [ARGS...]": a program against the simulated robot in
// lockstep, through robot-sim --lockstep.
#ifndef ROVANTA_RUN_H
#define ROVANTA_RUN_H

#include <ostream>
#include <string>
#include <vector>

namespace RovantaCli {

// Checks the options (bad ones: one line "rovanta run: ..." on `err`, status 2) and
// replaces this process with robot-sim --lockstep; returns only when that fails.
int runProgram(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// A built-in world's name in any case, or a world file as it is; an unknown name is a
// UsageError naming the one it is likely a slip for.
[[nodiscard]] std::string worldName(const std::string &value);

// The robot-sim to run: ROVANTA_ROBOT_SIM, else robot-sim in this program's folder, else
// "robot-sim" on PATH.
[[nodiscard]] std::string robotSimProgram();

} // namespace RovantaCli

#endif // ROVANTA_RUN_H
