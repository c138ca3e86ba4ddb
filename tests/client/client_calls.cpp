// SPDX-License-Identifier: GPL-3.0-or-later
// A C++ program for rovanta run (test_client_core_record.py starts it) that makes the
// Robot calls of a corerun script through the library's socket link:
//   client_calls SCRIPT RESULTS
// opens the Robot on $ROVANTA_PORT at the script's "client" line, makes each "call"
// line's call, and writes what each returned to RESULTS, as corerun writes it.
#include "rovanta/clientcore/callscript.h"

#include <rovanta/robot.h>

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::cerr << "usage: client_calls SCRIPT RESULTS\n";
        return 2;
    }
    std::ifstream script(argv[1]);
    std::ofstream results(argv[2]);
    rovanta::Robot robot;
    for (std::string line; std::getline(script, line);) {
        if (line.rfind("client ", 0) == 0) {
            try {
                robot.open("");
                results << "ok\n";
            } catch (const rovanta::Error &error) {
                results << rovanta::detail::errorLine(error) << '\n';
            }
        } else if (line.rfind("call ", 0) == 0) {
            results << rovanta::detail::runCall(robot, line.substr(5)) << '\n';
        }
    }
    return results ? 0 : 1;
}
