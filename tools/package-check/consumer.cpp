// SPDX-License-Identifier: GPL-3.0-or-later
// Built by tools/check-package.sh against the installed development package, through
// find_package(Rovanta) and through pkg-config: reads the battery of the robot on the
// port given and prints it, or the library's error.
#include <rovanta/robot.h>

#include <iostream>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::cerr << "usage: consumer PORT\n";
        return 2;
    }
    try {
        rovanta::Robot robot(argv[1]);
        std::cout << "battery " << robot.battery() << " V\n";
    } catch (const rovanta::Error &error) {
        std::cerr << "consumer: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
