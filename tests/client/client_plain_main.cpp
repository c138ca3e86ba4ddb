// SPDX-License-Identifier: GPL-3.0-or-later
// The client library from a plain main(): no QCoreApplication, no event loop, and calls
// from the main thread and from a worker thread on one Robot. The robot answers from
// its own thread; the program fails (exit status 1) when a call does not come back
// with the reply, and CTest fails it on any output, such as Qt warnings about socket
// notifiers or objects used across threads.
#include "ptyresponder.h"

#include "rovanta/protocol/frames.h"

#include <rovanta/robot.h>

#include <thread>

namespace {

bool readsBack(rovanta::Robot &robot)
{
    return robot.battery() == 7.5 && robot.sonar() == 12.0;
}

} // namespace

int main()
{
    PtyResponder robotSide;
    if (!robotSide.isValid())
        return 0; // no pseudo-terminal here: nothing to try
    robotSide.answer(Frames::ReadBattery, "BV7.5\r\n");
    robotSide.answer(Frames::ReadSonar, "SN12\r\n");
    try {
        rovanta::Robot robot;
        robot.setTimeout(10.0); // only a failure bound: the machine may be loaded
        robot.open(robotSide.path().toStdString());
        if (!readsBack(robot))
            return 1;
        bool workerRead = false;
        std::thread worker([&] {
            try {
                workerRead = readsBack(robot);
            } catch (const rovanta::Error &) {
            }
        });
        worker.join();
        if (!workerRead)
            return 1;
        robot.motors(10, -10);
        robot.brake();
    } catch (const rovanta::Error &) {
        return 1;
    }
    return 0;
}
