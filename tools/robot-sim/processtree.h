// SPDX-License-Identifier: GPL-3.0-or-later
// The processes below robot-sim, read from /proc: what a lockstep run started, however
// it detached (robot-sim is their child subreaper), so that none outlives the run.
#ifndef ROBOTSIM_PROCESSTREE_H
#define ROBOTSIM_PROCESSTREE_H

#include <sys/types.h>

#include <vector>

namespace RobotSim {

// Every process below `root`, children before their children.
[[nodiscard]] std::vector<pid_t> descendantsOf(pid_t root);

// The process's pids in its PID namespace and each one above it, the outermost first
// (/proc/PID/status, NSpid); empty when it is gone.
[[nodiscard]] std::vector<pid_t> namespacePids(pid_t pid);

// Makes this process the reaper of all its orphaned descendants.
void becomeSubreaper();

// Kills every process below this one with SIGKILL and reaps them, until none is left.
void endDescendants();

} // namespace RobotSim

#endif // ROBOTSIM_PROCESSTREE_H
