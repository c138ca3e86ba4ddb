// SPDX-License-Identifier: GPL-3.0-or-later
// The rovanta command as a plain function: its arguments in, its exit status out, and
// what it prints written to the streams it is given. The table of subcommands and the
// robot's opening live here, the options in the option table (arguments.h); main()
// only wires in the process.
#ifndef ROVANTA_CLI_H
#define ROVANTA_CLI_H

#include <rovanta/ports.h>

#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace RovantaCli {

// The exit statuses of every rovanta command, run and grade included.
enum ExitStatus {
    Ok = 0,
    // The robot did not answer, or answered wrongly; for run, the program failed; for
    // grade, the grading could not be done.
    Failed = 1,
    BadUsage = 2, // bad usage (a UsageError) or a value out of range
    // The port could not be chosen or opened; for run, the run could not be set up
    // (robot-sim, the sandbox, the socket, the record).
    NotSetUp = 3,
    // Ended by a signal: 128 and the signal's number, as the shell reports a process
    // the signal killed (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP).
    SignalBase = 128,
};

struct Environment
{
    std::ostream &out;
    std::ostream &err;
    // $ROVANTA_PORT, empty when unset; with the ports, what rovanta::findPort chooses
    // from when no --port is given.
    std::string portVariable;
    std::function<std::vector<rovanta::PortInfo>()> ports = rovanta::availablePorts;
    // The first of Ctrl+C, SIGTERM or SIGHUP that has come, or 0.
    std::function<int()> stopSignal = [] { return 0; };
    // Where calibrate reads its answers.
    std::istream *in = &std::cin;
};

// Runs the command with these arguments (without the program name).
int run(const std::vector<std::string> &args, Environment &environment);

} // namespace RovantaCli

#endif // ROVANTA_CLI_H
