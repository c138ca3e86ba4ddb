// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta: the robot from the shell. Catches Ctrl+C and SIGTERM so that a drive can
// brake before the program ends, and hands everything else to RovantaCli::run.
#include "cli.h"
#include "grade.h"
#include "run.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal)
{
    stopSignal = signal;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::string(argv[1]) == "run")
        return RovantaCli::runProgram({argv + 2, argv + argc}, std::cout, std::cerr);
    if (argc > 1 && std::string(argv[1]) == "grade")
        return RovantaCli::gradeCommand(argc, argv, std::cout, std::cerr);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    const char *port = std::getenv("ROVANTA_PORT");
    RovantaCli::Environment environment{std::cout, std::cerr, port ? port : ""};
    environment.stopRequested = [] { return stopSignal != 0; };
    return RovantaCli::run({argv + 1, argv + argc}, environment);
}
