#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Wall avoider: the robot drives around and turns away before it hits a wall.

The sonar tells how far away the wall straight ahead is, in cm; the two obstacle
sensors see a wall close by ahead-left or ahead-right (their IR emitters must be
on). When something is near we turn on the spot, away from the side that sees it,
until the way ahead is clear again and neither sensor sees anything.

Run:  python3 wall_avoider.py           (the robot's USB adapter, or $ROVANTA_PORT)
      python3 wall_avoider.py PORT      (a port of your choice, e.g. robot-sim's)
Stop: Ctrl+C. The with block brakes the robot however the program ends.
"""
import sys

import rovanta

PORT = sys.argv[1] if len(sys.argv) > 1 else None  # None: rovanta.find_port()
SPEED = 50         # duty while driving ahead
TURN_SPEED = 40    # duty of each wheel while turning on the spot
NEAR_CM = 35       # closer than this, we turn
CLEAR_CM = 60      # we turn until the way ahead is this clear


def main():
    with rovanta.Robot(PORT) as robot:
        robot.ir(True)  # the obstacle sensors need their emitters
        while True:
            obstacles = robot.obstacles()
            if robot.sonar() > NEAR_CM and not obstacles.left and not obstacles.right:
                robot.motors(SPEED, SPEED)
                continue
            # Turn right when the wall is on the left, else turn left.
            turn = TURN_SPEED if obstacles.left and not obstacles.right else -TURN_SPEED
            robot.motors(turn, -turn)
            # The same way round until nothing is near: turning back each time the
            # other sensor sees the wall would keep us on the spot.
            while True:
                near = robot.obstacles()
                if robot.sonar() >= CLEAR_CM and not near.left and not near.right:
                    break


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        print("stopped")
