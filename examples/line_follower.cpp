// SPDX-License-Identifier: GPL-3.0-or-later
// Line follower: the robot follows a dark line on the floor.
//
// The eight line sensors across the robot's front read high (about 900) over the line
// and low (about 100) beside it. We work out where the line is, from -3.5 (under the
// leftmost sensor) to 3.5 (under the rightmost), and steer towards it: the wheel on
// the line's side slows down, the other one speeds up.
//
// Run:  ./line_follower [PORT]    (no port: $ROVANTA_PORT, else the one USB adapter)
// Stop: Ctrl+C. The robot is braked when the program ends.
#include <rovanta/robot.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <optional>

namespace {

constexpr int Speed = 60;    // duty of both wheels on a straight line, 0..100
constexpr int Steering = 12; // how much one step of line position changes a wheel's duty
constexpr int Dark = 500;    // a sensor reading above this is over the line

volatile std::sig_atomic_t stopRequested = 0;

// Where the line is: -3.5 (far left) .. 3.5 (far right), or nothing if no sensor sees it.
std::optional<double> linePosition(const rovanta::LineValues &values)
{
    double weight = 0.0;
    double sum = 0.0;
    for (int index = 0; index < int(values.size()); ++index) {
        if (values[index] > Dark) {
            weight += values[index];
            sum += index * values[index];
        }
    }
    if (weight == 0.0)
        return std::nullopt;
    return sum / weight - 3.5;
}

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
        double lastPosition = 0.0;
        while (!stopRequested) {
            const std::optional<double> position = linePosition(robot.lines());
            if (!position) {
                // Lost the line: turn on the spot towards where we saw it last.
                const int turn = lastPosition > 0 ? Speed : -Speed;
                robot.motors(turn, -turn);
                continue;
            }
            lastPosition = *position;
            const int correction = int(Steering * *position);
            robot.motors(std::clamp(Speed + correction, -100, 100),
                         std::clamp(Speed - correction, -100, 100));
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
