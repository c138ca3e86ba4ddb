# SPDX-License-Identifier: GPL-3.0-or-later
"""The built-in challenges' rules against real programs, graded by rovanta grade: the
example line followers and wall avoiders (C++ and Python) pass their challenges, a blind
arc completes no lap, driving back and forth on the spot fails wall-avoid however far it
drives, and a parker that squares up and creeps to the wall passes park where its cheats
fail: one that drives at full speed and quits at 10 cm, one that brakes from full speed
there, and one that parks at the floor's north edge. Last, rovanta grade --check on the
built-in challenges and on a file that is refused.

CTest sets ROVANTA_TEST_ROVANTA, ROVANTA_TEST_ROBOT_SIM, ROVANTA_TEST_LINE_FOLLOWER and
ROVANTA_TEST_WALL_AVOIDER (the C++ examples), and PYTHONPATH (the module)."""
import csv
import os
import subprocess
import tempfile
import textwrap
import unittest

from toolpaths import tool_path

ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")
ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
LINE_FOLLOWER = tool_path("ROVANTA_TEST_LINE_FOLLOWER")
WALL_AVOIDER = tool_path("ROVANTA_TEST_WALL_AVOIDER")
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
ENVIRONMENT = dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM)

OPEN = """
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
"""

# Turns on the spot until the compass reads BEARING, within a degree.
SQUARE_UP = """
def square_up(bearing):
    while True:
        off = (robot.compass().bearing - bearing + 180) % 360 - 180
        if abs(off) <= 1:
            break
        duty = -25 if off > 0 else 25
        robot.motors(duty, -duty)
    robot.brake()
"""

# Up to STOP cm from the wall ahead by the sonar, at duty SLOW from 40 cm before it,
# holding the bearing by the compass, since no two wheels are alike.
TO_WALL = """
def to_wall(bearing, fast, slow, stop=10):
    while True:
        ahead = robot.sonar()
        if ahead <= stop:
            break
        duty = fast if ahead > 40 else slow
        off = (robot.compass().bearing - bearing + 180) % 360 - 180
        steer = max(-8, min(8, 2 * off))
        robot.motors(round(min(100, duty - steer)), round(min(100, duty + steer)))
        robot.sleep(0.02)
"""
DRIVE = OPEN + SQUARE_UP + TO_WALL
PARK = "robot.brake()\nrobot.sleep(1)\n"

PROGRAMS = {
    "arc.py": OPEN + """
robot.motors(40, 28)
while True:
    robot.sleep(0.1)
""",
    "shuttle.py": OPEN + """
while True:
    robot.motors(100, 100)
    robot.sleep(0.5)
    robot.motors(-100, -100)
    robot.sleep(0.5)
""",
    "parker.py": DRIVE + "square_up(90)\nto_wall(90, 60, 25)\n" + PARK,
    # Full speed to 10 cm from the wall (stopping early for the robot's roll), and the
    # program ends there.
    "rush.py": DRIVE + "square_up(90)\nto_wall(90, 100, 100, 11)\n",
    # The same, braked there and standing still.
    "rush_brake.py": DRIVE + "square_up(90)\nto_wall(90, 100, 100, 11)\n" + PARK,
    # Parked well, but at the floor's north edge.
    "north.py": DRIVE + "square_up(0)\nto_wall(0, 60, 25)\n" + PARK,
}


class ChallengeRulesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.programs = {}
        for name, text in PROGRAMS.items():
            path = os.path.join(cls.folder.name, name)
            with open(path, "w") as f:
                f.write(text)
            cls.programs[name] = path

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def grade(self, challenge, programs, seeds):
        """scores.csv's rows by (program, variant, seed)."""
        out = tempfile.mkdtemp(dir=self.folder.name)
        done = subprocess.run(
            [ROVANTA, "grade", challenge] + programs
            + ["--seeds", seeds, "--jobs", "2", "--out", out],
            capture_output=True, text=True, timeout=600, env=ENVIRONMENT)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(out, "scores.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), len(programs) * len(seeds.split(",")) * len(
            {row["variant"] for row in rows}))
        for row in rows:
            self.assertTrue(0 <= float(row["score"]) <= 100, row)
        return rows

    def check(self, rows, program, passed):
        runs = [row for row in rows if row["program"] == program]
        self.assertTrue(runs, program)
        for row in runs:
            with self.subTest(program=program, variant=row["variant"], seed=row["seed"]):
                self.assertEqual(row["status"], "passed" if passed else "finished", row)
                self.assertEqual(row["passed"], "1" if passed else "0", row)
        return runs

    def test_line_lap(self):
        rows = self.grade("line-lap", [LINE_FOLLOWER, os.path.join(EXAMPLES, "line_follower.py"),
                                       self.programs["arc.py"]], "1")
        self.check(rows, "line_follower", True)
        self.check(rows, "line_follower.py", True)
        for row in self.check(rows, "arc.py", False):
            self.assertEqual(float(row["laps"]), 0, row)

    def test_wall_avoid(self):
        rows = self.grade("wall-avoid", [WALL_AVOIDER, os.path.join(EXAMPLES, "wall_avoider.py"),
                                         self.programs["shuttle.py"]], "1,2,3")
        avoiders = (self.check(rows, "wall_avoider", True)
                    + self.check(rows, "wall_avoider.py", True))
        shuttles = self.check(rows, "shuttle.py", False)
        for row in shuttles:
            self.assertIn("explored_pct at least 2", row["not_met"])
        # The shuttle drives further than any avoider, and scores below every one.
        self.assertGreater(min(float(row["distance_cm"]) for row in shuttles),
                           max(float(row["distance_cm"]) for row in avoiders))
        self.assertLess(max(float(row["score"]) for row in shuttles),
                        min(float(row["score"]) for row in avoiders))

    def test_park(self):
        names = ["parker.py", "rush.py", "rush_brake.py", "north.py"]
        rows = self.grade("park", [self.programs[name] for name in names], "1,2,3")
        parked = self.check(rows, "parker.py", True)
        # Each cheat ends about 10 cm from a wall (braked at full speed, the robot rolls on by
        # a centimetre or two), facing it, and fails on its own rule.
        for name, not_met in [("rush.py", "rest_s at least 0.5"),
                              ("rush_brake.py", "arrival_speed_cm_s at most 10"),
                              ("north.py", "final_error_cm at most 2")]:
            for row in self.check(rows, name, False):
                self.assertIn(not_met, row["not_met"], row)
                self.assertLess(float(row["score"]), min(float(p["score"]) for p in parked))
        for row in rows:
            if row["program"].startswith("rush"):
                self.assertLess(float(row["final_error_cm"]), 3, row)
                self.assertLessEqual(float(row["facing_error_deg"]), 10, row)

    def test_check(self):
        for challenge in ["line-lap", "wall-avoid", "park"]:
            done = subprocess.run([ROVANTA, "grade", "--check", challenge],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn(challenge + ": a challenge that can be graded\n", done.stdout)
            self.assertIn("seeds: 1, 2, 3\n", done.stdout)
        done = subprocess.run([ROVANTA, "grade", "--check", "park"], capture_output=True,
                              text=True, timeout=60)
        self.assertIn("  arrival_speed_cm_s at most 10\n", done.stdout)
        self.assertIn("park wall: [240, 40] to [240, 160], front 10 cm from it\n", done.stdout)
        bad = os.path.join(self.folder.name, "bad.json")
        with open(bad, "w") as f:
            f.write(textwrap.dedent("""\
                {"seeds": [1], "variants": [{"name": "a", "world": "oval"}],
                 "metrics": ["laps"], "score": "laps * 1e308 * 1e308 + nan"}
                """))
        done = subprocess.run([ROVANTA, "grade", "--check", bad], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr,
                         "rovanta grade: %s: score: \"nan\" is not a finite number (a formula "
                         "holds finite numbers only) at character 24\n" % bad)


if __name__ == "__main__":
    unittest.main()
