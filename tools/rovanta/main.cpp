// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta: the robot from the shell. Catches Ctrl+C, SIGTERM and SIGHUP (the terminal
// closed) so that the robot can be braked before the program ends, and hands
// everything else to RovantaCli::run.
#include "cli.h"
#include "grade.h"
#include "replay.h"
#include "run.h"
#include "web.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal)
{
    if (!stopSignal)
        stopSignal = signal;
}

void catchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::string(argv[1]) == "run")
        return RovantaCli::runProgram({argv + 2, argv + argc}, std::cout, std::cerr);
    if (argc > 1 && std::string(argv[1]) == "replay")
        return RovantaCli::replayCommand({argv + 2, argv + argc}, std::cout, std::cerr);
    if (argc > 1 && std::string(argv[1]) == "grade")
        return RovantaCli::gradeCommand(argc, argv, std::cout, std::cerr);
    if (argc > 1 && std::string(argv[1]) == "web")
        return RovantaCli::webCommand(argc, argv, std::cout, std::cerr);
    catchStopSignals();
    const char *port = std::getenv("ROVANTA_PORT");
    RovantaCli::Environment environment{std::cout, std::cerr, port ? port : ""};
    environment.stopSignal = [] { return int(stopSignal); };
    return RovantaCli::run({argv + 1, argv + argc}, environment);
}
