// SPDX-License-Identifier: GPL-3.0-or-later
// robot-sim's lockstep mode (--lockstep): the simulated robot on a Unix socket in
// simulated time, and the runner of the one program that drives it. The protocol on the
// socket is docs/lockstep-protocol.md; lockstepprotocol.h answers its requests.
#ifndef ROBOTSIM_LOCKSTEP_H
#define ROBOTSIM_LOCKSTEP_H

#include "options.h"

namespace RobotSim {

// Runs the program of `options.command` against the simulated robot, prints the
// summary on stdout, and returns the exit status: 0 when the program ended with status
// 0 or was stopped at the time limit, 1 otherwise, 3 when the run could not be set up
// (the sandbox, the socket, the record), after one line on stderr.
int runLockstep(const SimOptions &options);

} // namespace RobotSim

#endif // ROBOTSIM_LOCKSTEP_H
