#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Line follower: the robot follows a dark line on the floor.

The eight line sensors across the robot's front read high (about 900) over the
line and low (about 100) beside it. We work out where the line is, from -3.5
(under the leftmost sensor) to 3.5 (under the rightmost), and steer towards it:
the wheel on the line's side slows down, the other one speeds up.

Run:  python3 line_follower.py           (the robot's USB adapter, or $ROVANTA_PORT)
      python3 line_follower.py PORT      (a port of your choice, e.g. robot-sim's)
Stop: Ctrl+C. The with block brakes the robot however the program ends.
"""
import sys

import rovanta

PORT = sys.argv[1] if len(sys.argv) > 1 else None  # None: rovanta.find_port()
SPEED = 60       # duty of both wheels on a straight line, 0..100
STEERING = 12    # how much one step of line position changes a wheel's duty
DARK = 500       # a sensor reading above this is over the line


def line_position(values):
    """Where the line is: -3.5 (far left) .. 3.5 (far right), or None if no sensor sees it."""
    dark = [(index, value) for index, value in enumerate(values) if value > DARK]
    if not dark:
        return None
    weight = sum(value for _, value in dark)
    return sum(index * value for index, value in dark) / weight - 3.5


def main():
    last_position = 0.0
    with rovanta.Robot(PORT) as robot:
        while True:
            position = line_position(robot.lines())
            if position is None:
                # Lost the line: turn on the spot towards where we saw it last.
                turn = SPEED if last_position > 0 else -SPEED
                robot.motors(turn, -turn)
                continue
            last_position = position
            correction = int(STEERING * position)
            left = max(-100, min(100, SPEED + correction))
            right = max(-100, min(100, SPEED - correction))
            robot.motors(left, right)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        print("stopped")
