// SPDX-License-Identifier: GPL-3.0-or-later
// A C++ program for robot-sim --lockstep (test_lockstep_client.py starts it with
// rovanta run), on the port in $ROVANTA_PORT:
//   lockstep_client exit     drives and logs, then ends with std::exit() at once, with
//                            the Robot still open: what it sent must reach the robot
//   lockstep_client second   opens a second Robot while the first is open, prints how
//                            that fails, then reads the battery through the first
#include <rovanta/error.h>
#include <rovanta/robot.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const char *port = std::getenv("ROVANTA_PORT");
    if (!port || (mode != "exit" && mode != "second")) {
        std::cerr << "usage: ROVANTA_PORT=sim:PATH lockstep_client exit|second" << std::endl;
        return 2;
    }
    rovanta::Robot robot(port);
    if (mode == "exit") {
        robot.motors(50, 50);
        robot.log("last", "before exit");
        std::exit(0);
    }
    try {
        rovanta::Robot second(port);
        std::cout << "second: opened" << std::endl;
    } catch (const rovanta::Error &error) {
        const bool openFailed = error.kind() == rovanta::Error::Kind::OpenFailed;
        std::cout << "second: " << (openFailed ? "OpenFailed " : "other ")
                  << (error.osError() == EBUSY ? "EBUSY " : "no EBUSY ") << error.what()
                  << std::endl;
    }
    std::cout << "first: " << robot.battery() << std::endl;
    return 0;
}
