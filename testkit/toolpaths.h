// SPDX-License-Identifier: GPL-3.0-or-later
// Where a test finds the project's programs: CTest passes each one's path in the
// environment (rovanta_add_test's TOOLS), robot-sim's in ROVANTA_TEST_ROBOT_SIM.
#ifndef TOOLPATHS_H
#define TOOLPATHS_H

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// The path in this environment variable. A test started without it (by hand, not through
// ctest) ends at once with a message that names the variable: nothing it could check
// without the program would mean anything.
inline QString toolPath(const char *variable)
{
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty()) {
        std::fprintf(stderr,
                     "%s is not set: run this test through ctest, which sets it to the "
                     "program's path, or set it by hand\n",
                     variable);
        std::exit(EXIT_FAILURE);
    }
    return path;
}

#endif // TOOLPATHS_H
