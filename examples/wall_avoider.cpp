// SPDX-License-Identifier: GPL-3.0-or-later
// Wall avoider: the robot drives around and turns away before it hits a wall.
//
// The sonar tells how far away the wall straight ahead is, in cm; the two obstacle
// sensors see a wall close by ahead-left or ahead-right (their IR emitters must be
// on). When something is near we turn on the spot, away from the side that sees it,
// until the way ahead is clear again and neither sensor sees anything.
//
// Run:  ./wall_avoider [PORT]    (no port: $ROVANTA_PORT, else the one USB adapter)
// Stop: Ctrl+C. The robot is braked when the program ends.
#include <rovanta/robot.h>

#include <csignal>
#include <iostream>

namespace {

constexpr int Speed = 50;     // duty while driving ahead
constexpr int TurnSpeed = 40; // duty of each wheel while turning on the spot
constexpr int NearCm = 35;    // closer than this, we turn
constexpr int ClearCm = 60;   // we turn until the way ahead is this clear

volatile std::sig_atomic_t stopRequested = 0;

} // namespace

int main(int argc, char *argv[])
{
    // No port named: the library finds it ($ROVANTA_PORT, else the one USB adapter).
    const std::string port = argc > 1 ? argv[1] : "";
    // Ctrl+C and SIGTERM only set a flag, so that the loop ends and the robot is braked.
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    try {
        rovanta::Robot robot(port);
        robot.ir(true); // the obstacle sensors need their emitters
        while (!stopRequested) {
            const rovanta::Obstacles obstacles = robot.obstacles();
            if (robot.sonar() > NearCm && !obstacles.left && !obstacles.right) {
                robot.motors(Speed, Speed);
                continue;
            }
            // Turn right when the wall is on the left, else turn left.
            const int turn = obstacles.left && !obstacles.right ? TurnSpeed : -TurnSpeed;
            robot.motors(turn, -turn);
            // The same way round until nothing is near: turning back each time the other
            // sensor sees the wall would keep us on the spot.
            while (!stopRequested) {
                const rovanta::Obstacles near = robot.obstacles();
                if (robot.sonar() >= ClearCm && !near.left && !near.right)
                    break;
            }
        }
        robot.brake();
        std::cout << "stopped" << std::endl;
    } catch (const rovanta::Error &error) {
        // A stop was asked for while a call was under way: under "rovanta run" the time
        // limit sends SIGTERM before the next call meets the end of the run.
        if (stopRequested) {
            std::cout << "stopped" << std::endl;
            return 0;
        }
        std::cerr << error.what() << std::endl;
        return 1;
    }
    return 0;
}
