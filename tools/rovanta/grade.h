// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta grade CHALLENGE PROGRAM... [--seeds LIST] [--jobs N] --out DIR": a class's
// programs run on a challenge in lockstep and scored from their records.
#ifndef ROVANTA_GRADE_H
#define ROVANTA_GRADE_H

#include <ostream>
#include <string>
#include <vector>

namespace RovantaCli {

// Exit status 0 when graded, 1 when the output cannot be written, 2 for a wrong
// command line or challenge file.
int gradeCommand(int argc, char *argv[], std::ostream &out, std::ostream &err);

} // namespace RovantaCli

#endif // ROVANTA_GRADE_H
