// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta replay RECORD --record FILE [--profile P] [--world W] [--seed N] [--for S]": a
// record's commands played to the simulated robot in this process, on the simulator's
// core, and the simulated run written as a record of its own.
#ifndef ROVANTA_REPLAY_H
#define ROVANTA_REPLAY_H

#include <ostream>
#include <string>
#include <vector>

namespace RovantaCli {

// Exit status 0 when replayed, 2 for a wrong command line, a record that cannot be read
// or replayed, a world or profile that cannot be read, 3 when the simulated run's record
// cannot be written.
int replayCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace RovantaCli

#endif // ROVANTA_REPLAY_H
