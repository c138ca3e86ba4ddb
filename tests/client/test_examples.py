# SPDX-License-Identifier: GPL-3.0-or-later
"""The examples against robot-sim. Their driving is judged in lockstep (rovanta run),
by the run record's samples: the line follower keeps the robot on the line
(over_line in at least 90% of the samples) for one full lap, the wall avoider drives
for 60 s of simulated time without touching a wall; both end quietly at the time
limit. Their stop on Ctrl+C is judged on
robot-sim's pseudo-terminal, in real time, by its pose lines and frames: both brake
the robot when they are interrupted. Each example runs in Python and in C++.

The line follower also takes the line lap challenge (docs/challenges.md) through
"rovanta grade": it passes on the oval and the figure of eight, from on and beside
the line.

CTest sets ROVANTA_TEST_ROBOT_SIM, ROVANTA_TEST_ROVANTA, ROVANTA_TEST_EXAMPLES (the
examples' source folder), ROVANTA_TEST_EXAMPLES_BIN (the built C++ examples) and
PYTHONPATH (the built module)."""
import csv
import json
import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from toolpaths import tool_path

ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")
EXAMPLES = tool_path("ROVANTA_TEST_EXAMPLES")
EXAMPLES_BIN = tool_path("ROVANTA_TEST_EXAMPLES_BIN")

TIME_SCALE = 3
POSE_EVERY_MS = 100
CENTRE = (150.0, 100.0)   # the middle of the simulated floor, where the line circles
# How long the tests wait for robot-sim's lines and for programs to end: only a failure
# bound, long enough for a loaded machine.
WAIT_S = 30
POSE = re.compile(r"^pose t=(\S+) x=(\S+) y=(\S+) bearing=\S+ left=(\S+) right=(\S+) "
                  r"wall=([01]) line=([01])$")


class ExampleRun:
    """robot-sim in plain mode with pose lines, and an example driving it."""

    def __init__(self, example):
        self.lines = []
        self.sim = subprocess.Popen(
            [ROBOT_SIM, "--plain", "--seed", "5", "--pose-every",
             str(POSE_EVERY_MS), "--time-scale", str(TIME_SCALE)],
            stdout=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        port = self.wait_for(lambda: next(
            (line[5:] for line in self.lines if line.startswith("port ")), None), WAIT_S)
        self.example = subprocess.Popen(self._command(example) + [port],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)

    @staticmethod
    def _command(example):
        kind, name = example
        if kind == "python":
            return [sys.executable, os.path.join(EXAMPLES, name + ".py")]
        return [os.path.join(EXAMPLES_BIN, name)]

    def _read(self):
        for line in self.sim.stdout:
            self.lines.append(line.rstrip("\n"))

    @staticmethod
    def wait_for(value, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            result = value()
            if result:
                return result
            time.sleep(0.05)
        raise AssertionError("gave up waiting after %s s" % seconds)

    def poses(self, start=0):
        """The pose samples from line `start` on, as dicts of numbers."""
        result = []
        for line in self.lines[start:]:
            match = POSE.match(line)
            if match:
                t, x, y, left, right, wall, on_line = map(float, match.groups())
                result.append(dict(t=t, x=x, y=y, left=left, right=right, wall=wall,
                                   line=on_line))
        return result

    def interrupt(self):
        """Ctrl+C for the example; its exit status and the robot braked after it."""
        since = len(self.lines)
        self.example.send_signal(signal.SIGINT)
        _, errors = self.example.communicate(timeout=WAIT_S)
        braked = self.wait_for(lambda: any("| brake" in line for line in self.lines[since:]),
                               WAIT_S)
        return self.example.returncode, errors, braked

    def close(self):
        if self.example.poll() is None:
            self.example.kill()
            self.example.wait()
        self.sim.terminate()
        self.sim.wait(WAIT_S)
        self.sim.stdout.close()
        self.example.stdout.close()
        self.example.stderr.close()


def turned_around_centre(poses):
    """How far, in radians, the robot has gone round the floor's middle, anticlockwise."""
    total = 0.0
    previous = None
    for pose in poses:
        angle = math.atan2(pose["y"] - CENTRE[1], pose["x"] - CENTRE[0])
        if previous is not None:
            step = angle - previous
            total += (step + math.pi) % (2 * math.pi) - math.pi
        previous = angle
    return total


def lockstep_samples(example, seconds):
    """The example run for `seconds` of simulated time by rovanta run: the record's
    samples as dicts of numbers, and the summary."""
    with tempfile.TemporaryDirectory() as folder:
        record = os.path.join(folder, "run.csv")
        done = subprocess.run(
            [ROVANTA, "run", "--seed", "5", "--for", str(seconds),
             "--record", record, "--record-step", str(POSE_EVERY_MS), "--"]
            + ExampleRun._command(example), capture_output=True, text=True, timeout=120,
            env=dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM))
        with open(record, newline="") as f:
            json.loads(f.readline()[2:])
            rows = [row for row in csv.DictReader(f) if row["event"] == "sample"]
    samples = [dict(t=float(row["time_s"]), x=float(row["x_cm"]), y=float(row["y_cm"]),
                    wall=int(row["wall"]), line=int(row["over_line"])) for row in rows]
    return samples, done


class ExamplesTest(unittest.TestCase):
    def interrupt_brakes(self, example):
        run = ExampleRun(example)
        try:
            run.wait_for(lambda: any(pose["left"] or pose["right"] for pose in run.poses()),
                         60)
            status, errors, braked = run.interrupt()
        finally:
            run.close()
        self.assertEqual(status, 0, errors)
        self.assertTrue(braked)

    def follow_line(self, kind):
        samples, done = lockstep_samples((kind, "line_follower"), 60)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Stopped at the time limit, it ends quietly.
        self.assertEqual(done.stderr, "")
        laps = [i for i in range(len(samples))
                if turned_around_centre(samples[:i + 1]) >= 2 * math.pi]
        self.assertTrue(laps, "no full lap in 60 s:\n" + done.stdout)
        lap = samples[:laps[0] + 1]
        on_line = sum(sample["line"] for sample in lap) / len(lap)
        self.assertGreaterEqual(on_line, 0.9, "on the line in %.0f%% of the lap" % (on_line * 100))
        self.interrupt_brakes((kind, "line_follower"))

    def avoid_walls(self, kind):
        samples, done = lockstep_samples((kind, "wall_avoider"), 60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        self.assertGreaterEqual(samples[-1]["t"], 60)
        touching = [sample["t"] for sample in samples if sample["wall"]]
        self.assertEqual(touching, [], "touched a wall at these times (s)")
        path = sum(math.hypot(b["x"] - a["x"], b["y"] - a["y"])
                   for a, b in zip(samples, samples[1:]))
        self.assertGreater(path, 300, "drove only %.0f cm" % path)
        self.interrupt_brakes((kind, "wall_avoider"))

    def test_line_follower_passes_line_challenge(self):
        with tempfile.TemporaryDirectory() as out:
            programs = [os.path.join(EXAMPLES_BIN, "line_follower"),
                        os.path.join(EXAMPLES, "line_follower.py")]
            result = subprocess.run(
                [ROVANTA, "grade", "line-lap"] + programs
                + ["--seeds", "1", "--out", out],
                capture_output=True, text=True, timeout=300,
                env=dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM))
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(out, "scores.csv"), newline="") as f:
                rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), 16)  # 2 programs, 4 places, 2 robots
        for row in rows:
            with self.subTest(program=row["program"], variant=row["variant"]):
                self.assertEqual(row["passed"], "1", row)

    def test_line_follower_python(self):
        self.follow_line("python")

    def test_line_follower_cpp(self):
        self.follow_line("cpp")

    def test_wall_avoider_python(self):
        self.avoid_walls("python")

    def test_wall_avoider_cpp(self):
        self.avoid_walls("cpp")


if __name__ == "__main__":
    unittest.main()
