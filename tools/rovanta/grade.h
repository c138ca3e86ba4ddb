// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta grade CHALLENGE PROGRAM... [--roster FILE] [--seeds LIST] [--jobs N] --out DIR":
// a class's programs run on a challenge in lockstep, each in a sandbox, and scored from
// their records.
#ifndef ROVANTA_GRADE_H
#define ROVANTA_GRADE_H

#include <ostream>
#include <string>
#include <vector>

namespace RovantaCli {

// Exit status 0 when graded, 1 when the grading could not be done (no sandbox, a run
// that could not be set up, an output that cannot be written), 2 for a wrong command
// line, roster or challenge file.
int gradeCommand(int argc, char *argv[], std::ostream &out, std::ostream &err);

} // namespace RovantaCli

#endif // ROVANTA_GRADE_H
