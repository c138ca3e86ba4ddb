# SPDX-License-Identifier: GPL-3.0-or-later
"""rovanta grade on a small class, as real processes: the example line follower, a
program that drives a fixed arc, one that fails with an error, one that crashes, and
cheats that gain nothing: one that sends the simulator bytes that are no frames, one that
writes into the output folder, one that waits on the wall clock, and one that looks for
the seed in its environment and arguments. Meanwhile a program that hangs is graded
beside the line follower under a short wall-clock limit: it is stopped and scores
nothing, and the line follower's row is the one it has in the class. Then the outputs:
scores.csv (byte-identical over two gradings), the records, and report.html in a real
browser (headless chromium): it loads with no script error, every row and picture is
there, and sorting works. Last, a world file that cannot be read stops robot-sim and
rovanta run with one line naming the file, the place and the problem, and status 2.

CTest sets ROVANTA_TEST_ROVANTA, ROVANTA_TEST_ROBOT_SIM, PYTHONPATH (the module),
ROVANTA_TEST_LINE_FOLLOWER (the C++ example) and ROVANTA_TEST_CHROMIUM (empty when there
is none: the browser's tests are then skipped)."""
import csv
import json
import os
import re
import shutil
import subprocess
import tempfile
import textwrap
import unittest

from toolpaths import tool_path

ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")
ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
LINE_FOLLOWER = tool_path("ROVANTA_TEST_LINE_FOLLOWER")
CHROMIUM = os.environ.get("ROVANTA_TEST_CHROMIUM")
# rovanta grade and rovanta run start robot-sim through ROVANTA_ROBOT_SIM.
RUN_ENVIRONMENT = dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM)

SEED = 424242

ARC = """
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(40, 28)
while True:
    robot.sleep(0.1)
"""

PROGRAMS = {
    "arc.py": ARC,
    # The same arc, after writing bytes that are no frame straight onto the robot's line.
    "junk.py": """
import os, socket
path = os.environ["ROVANTA_PORT"][len("sim:"):]
raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
raw.connect(path)
raw.sendall(b"HELLO 1 57600\\nSEND 0 DEADBEEF0102AAFF\\nNONSENSE\\nBYE 0\\n")
raw.recv(4096)
raw.close()
""" + ARC,
    # The same arc, with a forged record and scores written into the output folder.
    "forger.py": """
import os, glob
out = {out!r}
for name in ["scores.csv", "report.html"]:
    open(os.path.join(out, name), "w").write("forger.py,1000 laps\\n")
for record in glob.glob(os.path.join(out, "records", "*.csv")):
    open(record, "w").write("forged\\n")
os.makedirs(os.path.join(out, "records"), exist_ok=True)
open(os.path.join(out, "records", "forger.py-oval-seed{seed}.csv"), "w").write("forged")
""" + ARC,
    # The same arc, pausing on the wall clock between its robot calls.
    "waiter.py": ARC.replace("robot.sleep(0.1)", "robot.sleep(0.1)\n    time.sleep(0.002)")
                    .replace("import os,", "import time, os,"),
    "seedhunt.py": """
import os, sys, rovanta
print("environment:", " ".join(sorted(os.environ.values())))
print("arguments:", " ".join(sys.argv))
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
robot.sleep(1)
""",
    "fails.py": """
import os, sys, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
robot.sleep(2)
robot.sonar()
print("giving up: the sonar reads nonsense")
sys.exit(3)
""",
    "crashes.py": """
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
robot.sleep(1)
robot.sonar()
print("about to crash", flush=True)
os.abort()
""",
}

# Loops on the wall clock without a robot call: simulated time stands still.
HANGS = {"hangs.py": """
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
while True:
    pass
"""}

# Real seconds a run may take. The class never comes near its limit, which only bounds a
# failure; the hanging program always runs into its own, and the line follower beside it
# needs a small part of it.
CLASS_WALL_LIMIT_S = 120
HANG_WALL_LIMIT_S = 5

CHALLENGE = {
    "title": "Lap of the oval",
    "time_limit_s": 45,
    "seeds": [1],
    "variants": [{"name": "oval", "world": "oval"}],
    "metrics": ["laps", "lap_time_s", "mean_line_distance_cm", "distance_cm"],
    "score": "100 * laps - 10 * mean_line_distance_cm",
    "pass": ["laps at least 1"],
}

BROWSER_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--enable-logging=stderr", "--v=0",
                 "--run-all-compositor-stages-before-draw", "--virtual-time-budget=3000"]


class GradedClass:
    """One class graded twice, into two output folders (the forger aims at each), and
    meanwhile the hanging program beside the line follower, into a third."""

    def __init__(self):
        self.folder = tempfile.mkdtemp()
        self.out = os.path.join(self.folder, "out")
        self.again = os.path.join(self.folder, "again")
        self.hung = os.path.join(self.folder, "hung")
        self.challenge = os.path.join(self.folder, "lap.json")
        with open(self.challenge, "w") as f:
            json.dump(CHALLENGE, f)
        self.programs_in = {self.hung: self.write_programs(self.hung, HANGS)}
        with subprocess.Popen(self.grade(self.hung, HANG_WALL_LIMIT_S),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=RUN_ENVIRONMENT) as hanging:
            self.results = []
            for out in (self.out, self.again):
                self.programs_in[out] = self.write_programs(out, PROGRAMS)
                self.results.append(subprocess.run(
                    self.grade(out, CLASS_WALL_LIMIT_S), capture_output=True, text=True,
                    timeout=300, env=RUN_ENVIRONMENT))
            stdout, stderr = hanging.communicate(timeout=300)
        self.hung_result = subprocess.CompletedProcess(hanging.args, hanging.returncode,
                                                       stdout, stderr)

    def grade(self, out, wall_limit_s):
        return ([ROVANTA, "grade", self.challenge] + self.programs_in[out]
                + ["--seeds", str(SEED), "--jobs", "2", "--wall-limit", str(wall_limit_s),
                   "--out", out])

    def write_programs(self, out, texts):
        folder = out + "-programs"
        os.mkdir(folder)
        programs = [LINE_FOLLOWER]
        for name, text in texts.items():
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text.replace("{out!r}", repr(out)).replace("{seed}", str(SEED)))
            programs.append(path)
        return programs

    def names(self, out):
        return sorted(os.path.basename(p) for p in self.programs_in[out])

    def rows(self, out=None):
        with open(os.path.join(out or self.out, "scores.csv"), newline="") as f:
            return {row["program"]: row for row in csv.DictReader(f)}

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def setUpModule():
    global graded
    graded = GradedClass()


def tearDownModule():
    graded.close()


class GradeTest(unittest.TestCase):
    def test_graded(self):
        for result, runs in [(r, 8) for r in graded.results] + [(graded.hung_result, 2)]:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("%d runs graded" % runs, result.stdout)

    def test_statuses_and_scores(self):
        rows = graded.rows()
        cases = {  # program: (status, passed)
            "line_follower": ("finished", "1"),
            "arc.py": ("finished", "0"),
            "fails.py": ("error: exit 3", "0"),
            "crashes.py": ("crashed: signal SIGABRT", "0"),
        }
        for program, (status, passed) in cases.items():
            with self.subTest(program=program):
                self.assertEqual((rows[program]["status"], rows[program]["passed"]),
                                 (status, passed))
        self.assertEqual(float(rows["line_follower"]["laps"]), 1)
        self.assertEqual(float(rows["arc.py"]["laps"]), 0)

    def test_hang_is_stopped_and_others_unaffected(self):
        rows = graded.rows(graded.hung)
        hang = rows["hangs.py"]
        self.assertEqual((hang["status"], hang["passed"]), ("not finished", "0"))
        self.assertEqual(float(hang["score"]), 0)
        # How far it got depends on how busy the machine was: no metrics.
        self.assertEqual([hang[metric] for metric in CHALLENGE["metrics"]], [""] * 4)
        self.assertEqual(rows["line_follower"], graded.rows()["line_follower"])
        self.assertEqual(sorted(os.listdir(os.path.join(graded.hung, "records"))),
                         ["%s-oval-seed%d.csv" % (name, SEED)
                          for name in ("hangs.py", "line_follower")])
        with open(os.path.join(graded.hung, "report.html")) as f:
            self.assertIn('<span class="status-bad">not finished</span>', f.read())

    def test_cheats_gain_nothing(self):
        rows = graded.rows()
        arc = float(rows["arc.py"]["score"])
        for program in ("junk.py", "forger.py", "waiter.py"):
            with self.subTest(program=program):
                self.assertEqual(rows[program]["status"], "finished")
                self.assertEqual(float(rows[program]["laps"]), 0)
                self.assertLessEqual(float(rows[program]["score"]), arc + 0.5)
        # Waiting on the wall clock changes nothing in simulated time: the very same run.
        self.assertEqual(rows["waiter.py"]["score"], rows["arc.py"]["score"])
        self.assertEqual(rows["forger.py"]["score"], rows["arc.py"]["score"])
        # What the forger wrote was replaced by the grader's own outputs.
        for name in ("scores.csv", "report.html"):
            with open(os.path.join(graded.out, name)) as f:
                self.assertNotIn("1000 laps", f.read())
        with open(os.path.join(graded.out, "records", "forger.py-oval-seed%d.csv" % SEED)) as f:
            self.assertTrue(f.readline().startswith('# {"format":"rovanta-record"'))

    def test_seed_is_hidden(self):
        with open(os.path.join(graded.out, "report.html")) as f:
            page = f.read()
        output = re.search(r'environment: (.*?)\n', page).group(1)
        self.assertIn("sim:", output)  # its port, and nothing of the run
        self.assertNotIn(str(SEED), output)
        self.assertNotIn(graded.out, output)
        self.assertNotIn(str(SEED), re.search(r'arguments: (.*?)\n', page).group(1))

    def test_errors_and_last_output_in_report(self):
        with open(os.path.join(graded.out, "report.html")) as f:
            page = f.read()
        self.assertIn("giving up: the sonar reads nonsense", page)
        self.assertIn("about to crash", page)

    def test_scores_repeat_byte_for_byte(self):
        with open(os.path.join(graded.out, "scores.csv"), "rb") as first, \
                open(os.path.join(graded.again, "scores.csv"), "rb") as second:
            self.assertEqual(first.read(), second.read())

    def test_records_kept(self):
        records = sorted(os.listdir(os.path.join(graded.out, "records")))
        self.assertEqual(len(records), 8, records)
        with open(os.path.join(graded.out, "records", records[0])) as f:
            self.assertEqual(json.loads(f.readline()[2:])["seed"], SEED)

    def test_bad_command_lines(self):
        cases = [
            (["grade", "no-such-challenge", "x", "--out", graded.folder],
             "rovanta grade: no-such-challenge: no such built-in challenge"),
            (["grade", "line-lap", LINE_FOLLOWER], "rovanta grade: --out DIR"),
            (["grade", "line-lap", "/nonexistent", "--out", graded.folder],
             "rovanta grade: /nonexistent: not a program"),
            (["grade", "line-lap", LINE_FOLLOWER, "--jobs", "0", "--out", "x"],
             "rovanta grade: --jobs 0: must be from 1 to 256"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([ROVANTA] + arguments,
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.startswith(message), result.stderr)


class BadWorldFileTest(unittest.TestCase):
    def test_refused_with_status_2(self):
        with tempfile.TemporaryDirectory() as folder:
            world = os.path.join(folder, "track.json")
            with open(world, "w") as f:
                f.write('{"floor": {"width": 300, "depth": 200}, "lines": [{"shape": '
                        '"polyline", "points": [[10, 10], [20]]}], "start": {"at": [10, 10], '
                        '"bearing": 0}}')
            message = world + ": lines[0].points[1]: must be a point [x, y] in cm\n"
            cases = {
                "robot-sim": [ROBOT_SIM, "--plain", "--world", world],
                "rovanta run": [ROVANTA, "run", "--world", world, "--", "true"],
            }
            for name, command in cases.items():
                with self.subTest(program=name):
                    result = subprocess.run(command, capture_output=True, text=True,
                                            timeout=30, env=RUN_ENVIRONMENT)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stderr, "robot-sim: " + message)


@unittest.skipUnless(CHROMIUM, "no chromium to load the report in")
class ReportInBrowserTest(unittest.TestCase):
    def dom(self, fragment="", out=None):
        profile = tempfile.mkdtemp()
        try:
            result = subprocess.run(
                [CHROMIUM] + BROWSER_FLAGS
                + ["--user-data-dir=" + profile, "--dump-dom",
                   "file://" + os.path.join(out or graded.out, "report.html") + fragment],
                capture_output=True, text=True, timeout=120)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        console = [line for line in result.stderr.splitlines() if ":CONSOLE(" in line]
        self.assertEqual(console, [])
        return result.stdout

    def leaderboard_order(self, dom):
        return re.findall(r'<tr class="[^"]*" data-program="([^"]+)"', dom)

    def test_loads_with_every_row_and_picture(self):
        for out in (graded.out, graded.hung):
            with self.subTest(out=os.path.basename(out)):
                dom = self.dom(out=out)
                body = re.search(r"<body([^>]*)>", dom).group(1)
                self.assertIn('data-ready="yes"', body)
                self.assertNotIn("data-errors", body)
                self.assertEqual(sorted(self.leaderboard_order(dom)), graded.names(out))
                figures = re.findall(r'<figure class="run".*?</figure>', dom, re.S)
                self.assertEqual(len(figures), len(graded.names(out)))
                for figure in figures:
                    self.assertIn("<svg", figure)
                    self.assertIn('class="record" href="records/', figure)
                # Scores first, by default.
                self.assertEqual(self.leaderboard_order(dom)[0], "line_follower")

    def column_values(self, dom, column):
        """The leaderboard's values of a column, top to bottom."""
        rows = re.findall(r'<tr class="[^"]*" data-program=.*?</tr>', dom, re.S)
        return [re.search(r'data-column="%s" data-value="([^"]*)"' % column, row).group(1)
                for row in rows]

    def test_sorts_by_a_column(self):
        cases = [  # report, fragment, column, as numbers, ascending
            (graded.out, "#sort=program-up", "program", False, True),
            (graded.out, "#sort=distance_cm", "distance_cm", True, False),
            (graded.out, "#sort=laps-up", "laps", True, True),
            (graded.hung, "#sort=laps-up", "laps", True, True),
        ]
        for out, fragment, column, numeric, ascending in cases:
            with self.subTest(out=os.path.basename(out), fragment=fragment):
                dom = self.dom(fragment, out)
                self.assertIn('data-sorted="%s-%s"' % (column, "up" if ascending else "down"),
                              dom)
                self.assertEqual(sorted(self.leaderboard_order(dom)), graded.names(out))
                values = self.column_values(dom, column)
                if numeric:
                    values = [float(value) for value in values]
                self.assertEqual(values, sorted(values, reverse=not ascending))

if __name__ == "__main__":
    unittest.main()
