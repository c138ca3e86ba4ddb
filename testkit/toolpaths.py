# SPDX-License-Identifier: GPL-3.0-or-later
"""Where a Python test finds the project's programs: CTest passes each one's path in the
environment (rovanta_add_test's TOOLS), robot-sim's in ROVANTA_TEST_ROBOT_SIM."""
import os


def tool_path(variable):
    """The path in this environment variable. A test started without it (by hand, not
    through ctest) ends at once with a message that names the variable."""
    path = os.environ.get(variable)
    if not path:
        raise SystemExit(variable + " is not set: run this test through ctest, which sets it"
                         " to the program's path, or set it by hand")
    return path
