# SPDX-License-Identifier: GPL-3.0-or-later
"""Several Python threads share one rovanta.Robot and make mixed calls on it. Every
call must return a right value or raise rovanta.Error; anything else (a wrong value,
another exception, a crash, a hang) fails the run. Prints one JSON line with the
counts, and exits 0 only when nothing was wrong.

    python3 rovanta_threads.py PORT [--threads 8] [--calls 500]
"""
import argparse
import json
import sys
import threading
import time

import rovanta


def check_battery(robot, index):
    volts = robot.battery()
    return isinstance(volts, float) and 0 < volts < 10


def check_sonar(robot, index):
    return 0 <= robot.sonar() < 1000


def check_lines(robot, index):
    values = robot.lines()
    return (isinstance(values, tuple) and len(values) == 8
            and all(0 <= value <= 1023 for value in values))


def check_analog(robot, index):
    channel = index % 6
    analog = robot.analog(channel)
    return 0 <= analog.raw <= 1023 and abs(analog.volts - analog.raw * 5 / 1023) < 1e-9


def check_compass(robot, index):
    bearing, roll, pitch = robot.compass()
    return isinstance(bearing, int) and 0 <= bearing < 360


def check_obstacles(robot, index):
    obstacles = robot.obstacles()
    return isinstance(obstacles.left, bool) and isinstance(obstacles.right, bool)


def check_button(robot, index):
    return robot.button() in (0, 1, 2, 3)


def check_led(robot, index):
    return robot.led(index % 2 == 0) is None


def check_lcd(robot, index):
    return robot.lcd(1 + index % 2, "call %d" % index) is None


def check_timeout(robot, index):
    return robot.timeout == 1.0 and robot.is_open


CHECKS = [check_battery, check_sonar, check_lines, check_analog, check_compass,
          check_obstacles, check_button, check_led, check_lcd, check_timeout]


def worker(robot, number, calls, counts, lock):
    mine = {"ok": 0, "errors": 0, "wrong": 0, "other": 0}
    for index in range(calls):
        check = CHECKS[(number + index) % len(CHECKS)]
        try:
            outcome = "ok" if check(robot, index) else "wrong"
        except rovanta.Error:
            outcome = "errors"
        except Exception as error:  # noqa: BLE001 - counted, then shown
            print("thread %d: %r" % (number, error), file=sys.stderr)
            outcome = "other"
        mine[outcome] += 1
    with lock:
        for key, value in mine.items():
            counts[key] += value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--calls", type=int, default=500)
    options = parser.parse_args()

    counts = {"ok": 0, "errors": 0, "wrong": 0, "other": 0}
    lock = threading.Lock()
    start = time.monotonic()
    with rovanta.Robot(options.port) as robot:
        robot.timeout = 1
        threads = [threading.Thread(target=worker,
                                    args=(robot, number, options.calls, counts, lock))
                   for number in range(options.threads)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    counts["calls"] = options.threads * options.calls
    counts["seconds"] = round(time.monotonic() - start, 3)
    print(json.dumps(counts))
    done = counts["ok"] + counts["errors"] == counts["calls"]
    return 0 if done and counts["wrong"] == counts["other"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
