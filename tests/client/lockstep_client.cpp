// SPDX-License-Identifier: GPL-3.0-or-later
// A C++ program for robot-sim --lockstep (test_lockstep_client.py starts it with
// rovanta run), on the port in $ROVANTA_PORT:
//   lockstep_client exit     drives and logs, then ends with std::exit() at once, with
//                            the Robot still open: what it sent must reach the robot
//   lockstep_client second   opens a second Robot while the first is open, prints how
//                            that fails, then reads the battery through the first
//   lockstep_client thread SIGNAL [own|main]
//                            opens the Robot in a worker thread, which drives and then
//                            reads the line sensors on and on, while the main thread
//                            sends itself SIGNAL (TERM or HUP); with "own", after it has
//                            set a handler of its own that ends the program with status
//                            7; with "main", all in the main thread
//   lockstep_client uncaught drives for a second, then asks for a duty out of range
//                            and leaves the error uncaught
//   lockstep_client baud N   opens the Robot at N baud and prints how that fails
#include <rovanta/error.h>
#include <rovanta/robot.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

int threadMode(const char *port, const std::string &name, const std::string &how)
{
    const int number = name == "HUP" ? SIGHUP : SIGTERM;
    if (how == "own")
        std::signal(number, [](int) { ::_exit(7); });
    if (how == "main") {
        rovanta::Robot robot(port);
        robot.motors(50, 50);
        robot.log("last", "driving");
        ::kill(::getpid(), number);
        for (;;)
            robot.lines();
    }
    std::atomic<bool> driving{false};
    std::thread worker([&] {
        rovanta::Robot robot(port);
        robot.motors(50, 50);
        robot.log("last", "driving");
        driving = true;
        for (;;)
            robot.lines();
    });
    while (!driving)
        std::this_thread::yield();
    ::kill(::getpid(), number);
    worker.join();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const char *port = std::getenv("ROVANTA_PORT");
    if (!port
        || (mode != "exit" && mode != "second" && mode != "thread" && mode != "uncaught"
            && mode != "baud")) {
        std::cerr << "usage: ROVANTA_PORT=sim:PATH lockstep_client "
                     "exit|second|thread SIGNAL [own|main]|uncaught|baud N"
                  << std::endl;
        return 2;
    }
    if (mode == "thread")
        return threadMode(port, argc > 2 ? argv[2] : "TERM", argc > 3 ? argv[3] : "");
    if (mode == "baud") {
        try {
            rovanta::Robot robot(port, argc > 2 ? std::atoi(argv[2]) : 0);
            std::cout << "opened" << std::endl;
        } catch (const rovanta::Error &error) {
            const bool outOfRange = error.kind() == rovanta::Error::Kind::OutOfRange;
            std::cout << (outOfRange ? "OutOfRange " : "other ") << error.what() << std::endl;
        }
        return 0;
    }
    rovanta::Robot robot(port);
    if (mode == "uncaught") {
        robot.motors(50, 50);
        robot.sleep(1);
        robot.motors(150, 150);
        return 0;
    }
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
