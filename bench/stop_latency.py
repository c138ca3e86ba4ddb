#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How soon programs stop: the time from a signal to the end of a call that waits for
a silent robot (5 s timeout), in the Python module and in the rovanta command, and
from a pulled cable (robot-sim --unplug-after) to the end of `rovanta drive --for 60`.
Writes one JSON object with min, median and max in milliseconds per figure.

    PYTHONPATH=build/python bench/stop_latency.py --build build [--runs 20] [--out F]
"""
import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

import rovanta


def summary(samples_ms):
    return {"runs": len(samples_ms), "min_ms": round(min(samples_ms), 1),
            "median_ms": round(statistics.median(samples_ms), 1),
            "max_ms": round(max(samples_ms), 1)}


def python_ctrl_c(runs):
    """Ctrl+C to KeyboardInterrupt out of robot.sonar(), in this process."""
    samples = []
    master, slave = os.openpty()
    try:
        with rovanta.Robot(os.ttyname(slave), check=False) as robot:
            robot.timeout = 5.0
            for _ in range(runs):
                sent = []

                def interrupt():
                    sent.append(time.monotonic())
                    os.kill(os.getpid(), signal.SIGINT)

                timer = threading.Timer(0.2, interrupt)
                timer.start()
                try:
                    robot.sonar()
                except KeyboardInterrupt:
                    samples.append((time.monotonic() - sent[0]) * 1000)
                timer.join()
                os.read(master, 4096)  # the frames sent so far
    finally:
        os.close(master)
        os.close(slave)
    return summary(samples)


def command_signal(rovanta_binary, number, runs):
    """A signal to the end of `rovanta read sonar` waiting on a silent robot."""
    samples = []
    for _ in range(runs):
        master, slave = os.openpty()
        try:
            process = subprocess.Popen([rovanta_binary, "--port", os.ttyname(slave),
                                        "--no-check", "--timeout", "5", "read", "sonar"],
                                       stderr=subprocess.DEVNULL)
            received = b""
            while len(received) < 38:  # the IR frame of opening, then the read frame
                received += os.read(master, 4096)
            sent = time.monotonic()
            process.send_signal(number)
            process.wait(10)
            samples.append((time.monotonic() - sent) * 1000)
        finally:
            os.close(master)
            os.close(slave)
    return summary(samples)


def drive_unplugged(rovanta_binary, robot_sim, runs):
    """robot-sim vanishing like a pulled cable to the end of `rovanta drive --for 60`."""
    samples = []
    for _ in range(runs):
        sim = subprocess.Popen([robot_sim, "--plain", "--unplug-after", "1"],
                               stdout=subprocess.PIPE, text=True)
        port = None
        while port is None:
            match = re.match(r"port (\S+)", sim.stdout.readline())
            port = match.group(1) if match else None
        drive = subprocess.Popen([rovanta_binary, "--port", port, "drive", "forward", "--for",
                                  "60"], stderr=subprocess.DEVNULL)
        for line in sim.stdout:
            if line.startswith("unplugged"):
                break
        gone = time.monotonic()
        drive.wait(10)
        samples.append((time.monotonic() - gone) * 1000)
        sim.wait(10)
        sim.stdout.close()
    return summary(samples)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--out")
    options = parser.parse_args()
    rovanta_binary = os.path.join(options.build, "tools/rovanta/rovanta")
    robot_sim = os.path.join(options.build, "tools/robot-sim/robot-sim")
    load_before = os.getloadavg()
    results = {
        "python_ctrl_c": python_ctrl_c(options.runs),
        "command_ctrl_c": command_signal(rovanta_binary, signal.SIGINT, options.runs),
        "command_sigterm": command_signal(rovanta_binary, signal.SIGTERM, options.runs),
        "drive_unplugged": drive_unplugged(rovanta_binary, robot_sim, max(1, options.runs // 4)),
        "load_average": [round(value, 2) for value in load_before],
        "cores": os.cpu_count(),
    }
    text = json.dumps(results, indent=2)
    if options.out:
        with open(options.out, "w") as out:
            out.write(text + "\n")
    print(text)


if __name__ == "__main__":
    sys.exit(main())
