// SPDX-License-Identifier: GPL-3.0-or-later
// The client library from a plain main(): no QCoreApplication, no event loop. The
// robot answers from its own thread; the program fails (exit status 1) when a call
// does not come back with the reply, and CTest fails it on any output, such as Qt
// warnings about socket notifiers.
#include "ptyresponder.h"

#include <rovanta/robot.h>

int main()
{
    PtyResponder robotSide;
    if (!robotSide.isValid())
        return 0; // no pseudo-terminal here: nothing to try
    try {
        rovanta::Robot robot(robotSide.path().toStdString());
        robot.setTimeout(2000);
        robotSide.answer("BV7.5");
        if (robot.battery() != 7.5)
            return 1;
        robotSide.answer("SN12\r\n");
        if (robot.sonar() != 12.0)
            return 1;
        robot.motors(10, -10);
        robot.stop();
    } catch (const rovanta::Error &) {
        return 1;
    }
    return 0;
}
