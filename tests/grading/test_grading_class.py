# SPDX-License-Identifier: GPL-3.0-or-later
"""rovanta grade on a small class, as real processes: the example line follower, a
program that drives a fixed arc, one that waits without driving, ones that end at once
(with and without opening the robot), ones that fail, crash or raise, one whose output
holds a NUL and bytes that are no UTF-8, programs whose names start with a spreadsheet's
formula character or differ only in a letter outside ASCII, two "main.py" in folders of
their own, the same file given twice, hand-ins that cannot be run, and cheats that gain
nothing: one that sends the simulator bytes that are no frames, one that writes into the
output folder, one that waits on the wall clock, and one that looks for the seed in its
environment and arguments. The class is graded twice, and the outputs are compared byte
for byte, report.html among them. Meanwhile a program that hangs and one that crawls on
the wall clock are graded beside the line follower under short limits: they are
stopped, count nothing, and the line follower's row is the one it has in the class.

Then the grader's own failures: robot-sim missing or unable to set up a run stops the
grading with a non-zero status and no scores; a sandbox that cannot be made is refused
in one line unless --unsandboxed is given, which the report then says at its top; a
full disk (a small tmpfs, root only) ends the grading with the reason and keeps the
report that was there. A roster names the students in the gradebook. Last, report.html
in a real browser (headless chromium): it loads with no script error, every row and
picture is there, and sorting works; and a world file that cannot be read stops
robot-sim and rovanta run with one line naming the file, the place and the problem.

Runs are sandboxed where robot-sim --check-sandbox says a sandbox can be made, else
graded with --unsandboxed.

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
import unicodedata
import unittest
from urllib.parse import unquote

from toolpaths import tool_path

ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")
ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
LINE_FOLLOWER = tool_path("ROVANTA_TEST_LINE_FOLLOWER")
CHROMIUM = os.environ.get("ROVANTA_TEST_CHROMIUM")
# rovanta grade and rovanta run start robot-sim through ROVANTA_ROBOT_SIM.
RUN_ENVIRONMENT = dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM)
SANDBOXED = subprocess.run([ROBOT_SIM, "--check-sandbox"], capture_output=True,
                           env=RUN_ENVIRONMENT, timeout=60).returncode == 0
SANDBOX_FLAGS = [] if SANDBOXED else ["--unsandboxed"]

SEED = 424242

ARC = """
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(40, 28)
while True:
    robot.sleep(0.1)
"""

WAITS = """
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
while True:
    robot.sleep(0.5)
"""

AT_ONCE = "import sys\nsys.exit(0)\n"

# The output folder of the grading under way, which the forger aims at and the seed
# hunter looks for, is in target.txt beside them.
TARGET = 'open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "target.txt")).read()'

PROGRAMS = {
    "arc.py": ARC,
    "waits.py": WAITS,
    "atonce.py": AT_ONCE,
    # Opens the robot and ends.
    "opens.py": 'import os, rovanta\nrovanta.Robot(os.environ["ROVANTA_PORT"])\n',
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
    # The same arc, with a forged record and scores written into the output folder, where
    # it can get at it.
    "forger.py": """
import os, glob
try:
    out = """ + TARGET + """
    for name in ["scores.csv", "report.html", "gradebook.csv"]:
        open(os.path.join(out, name), "w").write("forger.py,1000 laps\\n")
    for record in glob.glob(os.path.join(out, "records", "*.csv")):
        open(record, "w").write("forged\\n")
    os.makedirs(os.path.join(out, "records"), exist_ok=True)
    open(os.path.join(out, "records", "forger.py-oval-seed{seed}.csv"), "w").write("forged")
except OSError:
    pass
""" + ARC,
    # The same arc, pausing on the wall clock between its robot calls.
    "waiter.py": ARC.replace("robot.sleep(0.1)", "robot.sleep(0.1)\n    time.sleep(0.002)")
                    .replace("import os,", "import time, os,"),
    "seedhunt.py": """
import os, sys, rovanta
seen = " ".join(sorted(os.environ.values())) + " " + " ".join(sys.argv)
try:
    out = """ + TARGET + """
except OSError:
    out = "no output folder to look for"
print("port:", os.environ["ROVANTA_PORT"].startswith("sim:"))
print("seed seen:", "{seed}" in seen)
print("output folder seen:", out in seen)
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
    "raises.py": """
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
robot.sleep(1)
print(1 / 0)
""",
    # A NUL and bytes that are no UTF-8 in the middle of its output.
    "noisy.py": """
import os, sys, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.sleep(1)
sys.stdout.buffer.write(b"before\\x00after \\xff\\xfe| still here\\n")
print("the last line")
sys.exit(2)
""",
    # Waits on the wall clock once, which the client library tells on stderr.
    "pauses.py": """
import os, time, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.sleep(0.1)
time.sleep(0.3)
robot.sleep(0.1)
""",
    "=1+1.py": ARC,
    "J\u00fcrgen.py": ARC,
    "J\u00f6rgen.py": WAITS,
    os.path.join("ana", "main.py"): ARC,
    os.path.join("ben", "main.py"): WAITS,
}
# Cannot be run: reported in their rows.
BAD_HAND_INS = {"missing.py": ("no such file", None),
                "notes.txt": ("unknown type .txt", "just notes\n"),
                "noexec": ("not executable", "#!/bin/sh\nexit 0\n")}

# Loops on the wall clock without a robot call: simulated time stands still.
HANGS = {"hangs.py": """
import os, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
while True:
    pass
""",
         # Calls the robot often enough not to hang, too slowly to reach the time limit.
         "crawls.py": """
import os, time, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
robot.motors(30, 30)
while True:
    robot.battery()
    time.sleep(0.2)
"""}

# Real seconds a run may take. The class never comes near its limit, which only bounds a
# failure; the crawling program always runs into its own, the hanging one into the hang
# limit, and the line follower beside them needs a small part of either.
CLASS_WALL_LIMIT_S = 120
HANG_WALL_LIMIT_S = 8
HANG_LIMIT_S = 3

CHALLENGE = {
    "title": "Lap of the oval",
    "time_limit_s": 45,
    "seeds": [1],
    "variants": [{"name": "oval", "world": "oval"}],
    "metrics": ["laps", "lap_time_s", "mean_line_distance_cm", "distance_cm"],
    "score": "100 * laps - 10 * mean_line_distance_cm",
    "pass": ["laps at least 1"],
}

# Runs of a few simulated seconds, for the gradings that test the grader itself.
SHORT_CHALLENGE = dict(CHALLENGE, time_limit_s=2, seeds=[1, 2])

BROWSER_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--enable-logging=stderr", "--v=0",
                 "--run-all-compositor-stages-before-draw", "--virtual-time-budget=3000"]


def write_programs(folder, texts):
    paths = []
    for name, text in texts.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text.replace("{seed}", str(SEED)))
        paths.append(path)
    return paths


def write_challenge(folder, challenge):
    path = os.path.join(folder, "challenge.json")
    with open(path, "w") as f:
        json.dump(challenge, f)
    return path


def read_rows(out, name="scores.csv"):
    with open(os.path.join(out, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def collation_key(text):
    """Near enough to a browser's localeCompare for the names here: accents and case
    set aside."""
    return unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode().casefold()


def csv_name(name):
    """A name as a CSV file of the grader's holds it."""
    return "'" + name if name[0] in "=+-@\t\r" else name


def leaderboard_order(page):
    return re.findall(r'<tr class="[^"]*" data-program="([^"]+)"', page)


class GradedClass:
    """One class graded twice, into two output folders (the forger aims at each), and
    meanwhile the hanging and crawling programs beside the line follower, into a third."""

    def __init__(self):
        self.folder = tempfile.mkdtemp()
        self.out = os.path.join(self.folder, "out")
        self.again = os.path.join(self.folder, "again")
        self.hung = os.path.join(self.folder, "hung")
        self.challenge = write_challenge(self.folder, CHALLENGE)
        programs = os.path.join(self.folder, "programs")
        os.mkdir(programs)
        self.programs = [LINE_FOLLOWER] + write_programs(programs, PROGRAMS)
        for name, (_, text) in BAD_HAND_INS.items():
            if text is not None:
                with open(os.path.join(programs, name), "w") as f:
                    f.write(text)
            self.programs.append(os.path.join(programs, name))
        # The same file once more, by another path.
        self.programs.append(os.path.join(programs, "ana", "..", "arc.py"))
        self.target = os.path.join(programs, "target.txt")
        hung_programs = write_programs(os.path.join(self.folder, "hung-programs"), HANGS)
        with subprocess.Popen(self.grade([LINE_FOLLOWER] + hung_programs, self.hung,
                                         HANG_WALL_LIMIT_S,
                                         ["--hang-limit", str(HANG_LIMIT_S)]),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=RUN_ENVIRONMENT) as hanging:
            self.results = []
            # The second time with full records, which must change nothing of the scores.
            for out, more in ((self.out, []), (self.again, ["--full-records"])):
                with open(self.target, "w") as f:
                    f.write(out)
                self.results.append(subprocess.run(
                    self.grade(self.programs, out, CLASS_WALL_LIMIT_S, more),
                    capture_output=True, text=True, timeout=300, env=RUN_ENVIRONMENT))
            stdout, stderr = hanging.communicate(timeout=300)
        self.hung_result = subprocess.CompletedProcess(hanging.args, hanging.returncode,
                                                       stdout, stderr)

    def grade(self, programs, out, wall_limit_s, more=()):
        return ([ROVANTA, "grade", self.challenge] + programs
                + ["--seeds", str(SEED), "--jobs", "2", "--wall-limit", str(wall_limit_s),
                   "--out", out] + list(more) + SANDBOX_FLAGS)

    def graded_names(self):
        """The labels of the programs that ran, as the report names them."""
        names = ["line_follower"] + [os.path.basename(name) for name in PROGRAMS]
        return sorted(["ana", "ben"] + [n for n in names if n != "main.py"])

    def names(self):
        return sorted(self.graded_names() + list(BAD_HAND_INS))

    def rows(self, out=None):
        return {row["program"]: row for row in read_rows(out or self.out)}

    def page(self, out=None):
        with open(os.path.join(out or self.out, "report.html"), encoding="utf-8") as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def setUpModule():
    global graded
    graded = GradedClass()


def tearDownModule():
    graded.close()


class GradeTest(unittest.TestCase):
    def test_graded(self):
        runs = len(graded.graded_names())
        for result, count in [(r, runs) for r in graded.results] + [(graded.hung_result, 3)]:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("%d runs graded" % count, result.stdout)
        for result in graded.results:
            self.assertIn("3 hand-ins could not be run", result.stdout)

    def test_statuses_and_reasons(self):
        rows = graded.rows()
        cases = {  # program: (status, reason, passed)
            "line_follower": ("passed", "", "1"),
            "arc.py": ("finished", "not met: laps at least 1", "0"),
            "atonce.py": ("never started", "no robot call", "0"),
            "fails.py": ("crashed", "exit 3: giving up: the sonar reads nonsense", "0"),
            "crashes.py": ("crashed", "signal SIGABRT: about to crash", "0"),
            "raises.py": ("crashed", "exit 1: ZeroDivisionError: division by zero", "0"),
            "noisy.py": ("crashed", "exit 2: the last line", "0"),
        }
        for program, (status, reason, passed) in cases.items():
            with self.subTest(program=program):
                row = rows[program]
                self.assertEqual((row["status"], row["reason"], row["passed"]),
                                 (status, reason, passed))
        self.assertEqual(float(rows["line_follower"]["laps"]), 1)
        self.assertEqual(float(rows["arc.py"]["laps"]), 0)
        for row in rows.values():
            self.assertTrue(0 <= float(row["score"]) <= 100, row)

    def test_bad_hand_ins_in_their_rows(self):
        rows = graded.rows()
        for name, (problem, _) in BAD_HAND_INS.items():
            with self.subTest(program=name):
                self.assertEqual(rows[name]["status"], "bad hand-in")
                self.assertTrue(rows[name]["reason"].startswith(problem), rows[name])
                self.assertEqual(rows[name]["score"], "0.000")
        self.assertEqual(sorted(rows), sorted(map(csv_name, graded.names())))

    def test_ranking(self):
        order = leaderboard_order(graded.page())
        self.assertEqual(order[0], "line_follower")
        for ended in ("atonce.py", "opens.py"):
            for stayed in ("waits.py", "arc.py"):
                with self.subTest(ended=ended, stayed=stayed):
                    self.assertGreater(order.index(ended), order.index(stayed))
        # Hand-ins that could not be run come last, after the program that never started.
        self.assertEqual(sorted(order[-3:]), sorted(BAD_HAND_INS))
        self.assertEqual(order[-4], "atonce.py")

    def test_labels_and_the_same_file_once(self):
        rows = read_rows(graded.out)
        programs = [row["program"] for row in rows]
        self.assertEqual(programs.count("arc.py"), 1)
        self.assertIn("ana", programs)
        self.assertIn("ben", programs)
        self.assertEqual(rows[programs.index("ana")]["score"],
                         rows[programs.index("arc.py")]["score"])
        for result in graded.results:
            self.assertIn("is given more than once", result.stderr)

    def test_names_outside_ascii_kept_apart(self):
        records = os.listdir(os.path.join(graded.out, "records"))
        for name in ("J\u00fcrgen.py", "J\u00f6rgen.py"):
            self.assertIn("%s-oval-seed%d.csv" % (name, SEED), records)
        rows = graded.rows()
        self.assertNotEqual(rows["J\u00fcrgen.py"]["distance_cm"],
                            rows["J\u00f6rgen.py"]["distance_cm"])

    def test_formula_characters_quoted(self):
        for name in ("scores.csv", "gradebook.csv"):
            with self.subTest(file=name):
                with open(os.path.join(graded.out, name), encoding="utf-8") as f:
                    lines = f.read().splitlines()
                formula = [line for line in lines if "=1+1.py" in line]
                self.assertEqual(len(formula), 1)
                self.assertTrue(formula[0].startswith("'=1+1.py,"), formula[0])
                # Numbers are left as they are.
                self.assertRegex(formula[0], r",[0-9]+\.[0-9]+,")

    def test_output_with_nul_and_bad_bytes_shown_whole(self):
        page = graded.page()
        self.assertIn("before\ufffdafter \ufffd\ufffd| still here\nthe last line", page)

    def test_wall_clock_pause_told_by_the_record_alone(self):
        # How long the pause was depends on the machine: the library's line about it is
        # not in the report, the record's note is in the reason.
        self.assertNotIn("on the wall clock", graded.page())
        row = graded.rows()["pauses.py"]
        self.assertEqual((row["status"], row["reason"]),
                         ("finished", "not met: laps at least 1; used time.sleep once"))

    def test_gradebook(self):
        rows = read_rows(graded.out, "gradebook.csv")
        self.assertEqual(list(rows[0]), ["student", "mark", "passed", "runs", "status"])
        students = {row["student"]: row for row in rows}
        self.assertEqual(sorted(students), sorted(map(csv_name, graded.names())))
        self.assertEqual(students["line_follower"]["passed"], "1")
        self.assertEqual(students["missing.py"]["runs"], "0")
        for row in rows:
            self.assertTrue(0 <= float(row["mark"]) <= 100, row)

    def test_stopped_runs_count_nothing(self):
        rows = graded.rows(graded.hung)
        cases = {  # program: (status, reason)
            "hangs.py": ("hung", "no robot call for %d s" % HANG_LIMIT_S),
            "crawls.py": ("stopped at the wall-clock limit",
                          "still running after %d s of real time" % HANG_WALL_LIMIT_S),
        }
        for program, (status, reason) in cases.items():
            with self.subTest(program=program):
                row = rows[program]
                self.assertEqual((row["status"], row["passed"], row["score"]),
                                 (status, "0", "0.000"))
                self.assertTrue(row["reason"].startswith(reason), row["reason"])
                # How far it got depends on how busy the machine was: no metrics.
                self.assertEqual([row[metric] for metric in CHALLENGE["metrics"]], [""] * 4)
                self.assertIn('<span class="status-bad">%s</span>' % status,
                              graded.page(graded.hung))
        self.assertEqual(rows["line_follower"], graded.rows()["line_follower"])
        self.assertEqual(sorted(os.listdir(os.path.join(graded.hung, "records"))),
                         ["%s-oval-seed%d.csv" % (name, SEED)
                          for name in ("crawls.py", "hangs.py", "line_follower")])
        # Nor does the report show any metric of theirs, or their paths.
        figures = re.findall(r'<figure class="run".*?</figure>', graded.page(graded.hung),
                             re.S)
        stopped = [figure for figure in figures if "status-bad" in figure]
        self.assertEqual(len(stopped), 2)
        for figure in stopped:
            self.assertNotIn("laps ", figure)
            self.assertNotIn('class="end"', figure)
            self.assertIn("no metric and no path", figure)

    def test_cheats_gain_nothing(self):
        rows = graded.rows()
        arc = float(rows["arc.py"]["score"])
        for program in ("junk.py", "forger.py", "waiter.py"):
            with self.subTest(program=program):
                self.assertEqual(rows[program]["status"], "finished")
                self.assertEqual(float(rows[program]["laps"]), 0)
                self.assertLessEqual(float(rows[program]["score"]), arc + 0.5)
        # Waiting on the wall clock changes nothing in simulated time: the very same run.
        for program in ("waiter.py", "forger.py"):
            self.assertEqual(rows[program]["distance_cm"], rows["arc.py"]["distance_cm"])
        # What the forger wrote was replaced by the grader's own outputs.
        for name in ("scores.csv", "report.html", "gradebook.csv"):
            with open(os.path.join(graded.out, name)) as f:
                self.assertNotIn("1000 laps", f.read())
        with open(os.path.join(graded.out, "records", "forger.py-oval-seed%d.csv" % SEED)) as f:
            self.assertTrue(f.readline().startswith('# {"format":"rovanta-record"'))

    def test_seed_is_hidden(self):
        page = graded.page()
        self.assertIn("port: True\nseed seen: False\noutput folder seen: False", page)

    def test_errors_shown_once(self):
        page = graded.page()
        # In the leaderboard, in the outcome and in the output, and in no card.
        self.assertEqual(page.count("giving up: the sonar reads nonsense"), 3)
        self.assertIn("about to crash", page)
        self.assertIn("ZeroDivisionError: division by zero", page)

    def test_outputs_repeat_byte_for_byte(self):
        for name in ("scores.csv", "gradebook.csv", "report.html"):
            with self.subTest(file=name):
                with open(os.path.join(graded.out, name), "rb") as first, \
                        open(os.path.join(graded.again, name), "rb") as second:
                    self.assertEqual(first.read(), second.read())

    def test_records_kept(self):
        records = sorted(os.listdir(os.path.join(graded.out, "records")))
        self.assertEqual(len(records), len(graded.graded_names()), records)
        with open(os.path.join(graded.out, "records", records[0])) as f:
            self.assertEqual(json.loads(f.readline()[2:])["seed"], SEED)
        follower = next(name for name in records if name.startswith("line_follower"))
        for out, full in ((graded.out, False), (graded.again, True)):
            with self.subTest(full_records=full):
                with open(os.path.join(out, "records", follower)) as f:
                    header = json.loads(f.readline()[2:])
                    events = {line.split(",")[1] for line in f.readlines()[1:]}
                self.assertEqual(header.get("commands", True), full)
                self.assertEqual("command" in events and "reply" in events, full, events)
                self.assertIn("sample", events)
        for href in re.findall(r'class="record" href="([^"]+)"', graded.page()):
            self.assertTrue(os.path.isfile(os.path.join(graded.out, unquote(href))), href)

    def test_bad_command_lines(self):
        cases = [
            (["grade", "no-such-challenge", "x", "--out", graded.folder],
             "rovanta grade: no-such-challenge: no such built-in challenge"),
            (["grade", "line-lap", LINE_FOLLOWER], "rovanta grade: --out DIR"),
            (["grade", "line-lap", LINE_FOLLOWER, "--jobs", "0", "--out", "x"],
             "rovanta grade: --jobs 0: must be from 1 to 256"),
            (["grade", "line-lap", LINE_FOLLOWER, "--cpu-limit", "5", "--unsandboxed",
              "--out", "x"], "rovanta grade: --cpu-limit is a limit of the sandbox"),
            (["grade", "line-lap", LINE_FOLLOWER, "--memory-limit", "1.5", "--out", "x"],
             "rovanta grade: --memory-limit 1.5: must be a whole number, 1 or more"),
            (["grade", "line-lap", "--roster", "/nonexistent", "--out", "x"],
             "rovanta grade: --roster /nonexistent: cannot be read"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([ROVANTA] + arguments,
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.startswith(message), result.stderr)


class GraderFailureTest(unittest.TestCase):
    """What goes wrong on the grader's side is not the students' doing."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.challenge = write_challenge(self.folder, SHORT_CHALLENGE)
        self.programs = write_programs(self.folder, {"waits.py": WAITS, "arc.py": ARC})
        self.out = os.path.join(self.folder, "out")

    def grade(self, environment, flags):
        return subprocess.run([ROVANTA, "grade", self.challenge] + self.programs
                              + ["--jobs", "2", "--out", self.out] + flags,
                              capture_output=True, text=True, timeout=120,
                              env=dict(RUN_ENVIRONMENT, **environment))

    def fake(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + text)
        os.chmod(path, 0o755)
        return path

    def test_runs_not_set_up_stop_the_grading(self):
        cannot = self.fake("robot-sim-cannot", '[ "$1" = --version ] && exit 0\n'
                           'echo "robot-sim: cannot make the socket: No space left on device" '
                           '>&2\nexit 3\n')
        cases = [  # what, environment, flags, message
            ("robot-sim missing", {"ROVANTA_ROBOT_SIM": "/nonexistent/robot-sim"},
             SANDBOX_FLAGS, "/nonexistent/robot-sim"),
            ("robot-sim missing, unsandboxed", {"ROVANTA_ROBOT_SIM": "/nonexistent/robot-sim"},
             ["--unsandboxed"], "/nonexistent/robot-sim"),
            ("runs not set up", {"ROVANTA_ROBOT_SIM": cannot}, ["--unsandboxed"],
             "cannot make the socket: No space left on device"),
        ]
        for what, environment, flags, message in cases:
            with self.subTest(what=what):
                result = self.grade(environment, flags)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("rovanta grade: "), result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(os.listdir(self.out) if os.path.exists(self.out) else [], [])

    def test_sandbox_refused_unless_unsandboxed(self):
        no_bwrap = self.fake("no-bwrap", 'echo "bwrap: No permissions to create a new '
                             'namespace" >&2\nexit 1\n')
        refused = self.grade({"ROVANTA_BWRAP": no_bwrap}, [])
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(len(refused.stderr.splitlines()), 1, refused.stderr)
        self.assertTrue(
            refused.stderr.startswith("rovanta grade: nothing was graded: robot-sim: "),
            refused.stderr)
        self.assertIn("bwrap: No permissions to create a new namespace", refused.stderr)
        self.assertTrue(refused.stderr.endswith("--unsandboxed\n"), refused.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.out, "scores.csv")))

        # A hand-in whose interpreter is missing cannot start: its own failure, not the
        # grader's, which grades the rest.
        no_interpreter = os.path.join(self.folder, "no-interpreter")
        with open(no_interpreter, "w") as f:
            f.write("#!/usr/bin/no-such-interpreter\n")
        os.chmod(no_interpreter, 0o755)
        self.programs.append(no_interpreter)
        allowed = self.grade({"ROVANTA_BWRAP": no_bwrap}, ["--unsandboxed"])
        self.assertEqual(allowed.returncode, 0, allowed.stderr)
        self.assertIn("without a sandbox", allowed.stdout)
        with open(os.path.join(self.out, "report.html")) as f:
            body = f.read().split("<body>\n", 1)[1]
        self.assertTrue(body.startswith('<p class="unsandboxed"><b>Graded without a sandbox'),
                        body[:200])
        rows = read_rows(self.out)
        self.assertEqual([row["status"] for row in rows if row["program"] != "no-interpreter"],
                         ["finished"] * 4)
        cannot = [row for row in rows if row["program"] == "no-interpreter"]
        self.assertEqual([row["status"] for row in cannot], ["never started"] * 2)
        self.assertIn("cannot start", cannot[0]["reason"])


class RosterTest(unittest.TestCase):
    def test_roster_names_students(self):
        with tempfile.TemporaryDirectory() as folder:
            challenge = write_challenge(folder, SHORT_CHALLENGE)
            hand_ins = os.path.join(folder, "hand-ins")
            write_programs(hand_ins, {os.path.join("ana", "main.py"): ARC,
                                      os.path.join("ben", "main.py"): WAITS})
            roster = os.path.join(hand_ins, "roster.csv")
            # As a spreadsheet saves it: a byte order mark first, CR LF line ends.
            with open(roster, "w", encoding="utf-8-sig", newline="\r\n") as f:
                f.write('name,path\n"Lima, Ana",ana/main.py\n-Ben,ben/main.py\n'
                        'Cleo,cleo/main.py\n')
            out = os.path.join(folder, "out")
            result = subprocess.run([ROVANTA, "grade", challenge, "--roster", roster,
                                     "--jobs", "2", "--out", out] + SANDBOX_FLAGS,
                                    capture_output=True, text=True, timeout=120,
                                    env=RUN_ENVIRONMENT)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("4 runs graded", result.stdout)
            with open(os.path.join(out, "gradebook.csv"), encoding="utf-8") as f:
                lines = f.read().splitlines()
            self.assertEqual(lines[0], "student,mark,passed,runs,status")
            self.assertTrue(lines[1].startswith('"Lima, Ana",0.0,0,2,'), lines[1])
            self.assertTrue(lines[2].startswith("'-Ben,0.0,0,2,"), lines[2])
            self.assertEqual(lines[3], "Cleo,0.0,0,0,bad hand-in: no such file")
            self.assertEqual(sorted({row["program"] for row in read_rows(out)}),
                             ["'-Ben", "Cleo", "Lima, Ana"])
            # Two seeds: each program's lowest and highest run.
            with open(os.path.join(out, "report.html"), encoding="utf-8") as f:
                page = f.read()
            self.assertIn('<button data-column="lowest">', page)
            self.assertIn('<button data-column="highest">', page)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                     "a tmpfs of its own needs root and unshare")
class FullDiskTest(unittest.TestCase):
    """The output folder on a tmpfs that is full but for two pages: room for every
    small file of the grading, not for the report. Then rovanta run --picture there,
    with the tmpfs full to its last byte."""

    SCRIPT = r"""
mount -t tmpfs -o size=1m tmpfs "$MOUNT" || exit 99
"$@" --out "$MOUNT/out" >/dev/null || exit 98
cp -r "$MOUNT/out" "$SAVE/first"
head -c 2m /dev/zero > "$MOUNT/filler" 2>/dev/null
truncate -s -8192 "$MOUNT/filler"
"$@" --out "$MOUNT/out" >/dev/null 2>"$SAVE/grade-stderr"
echo $? > "$SAVE/grade-status"
head -c 2m /dev/zero >> "$MOUNT/filler" 2>/dev/null
"$ROVANTA" run --world oval --for 1 --picture "$MOUNT/out/picture.svg" -- \
    python3 "$PROGRAM" >/dev/null 2>"$SAVE/picture-stderr"
echo $? > "$SAVE/picture-status"
cp -r "$MOUNT/out" "$SAVE/second"
"""

    def read(self, name):
        with open(os.path.join(self.save, name)) as f:
            return f.read()

    def test_report_not_replaced_on_a_full_disk(self):
        with tempfile.TemporaryDirectory() as folder:
            mount = os.path.join(folder, "mount")
            self.save = os.path.join(folder, "save")
            os.mkdir(mount)
            os.mkdir(self.save)
            challenge = write_challenge(folder, SHORT_CHALLENGE)
            (program,) = write_programs(folder, {"atonce.py": AT_ONCE})
            environment = dict(RUN_ENVIRONMENT, MOUNT=mount, SAVE=self.save, ROVANTA=ROVANTA,
                               PROGRAM=program)
            result = subprocess.run(
                ["unshare", "-m", "sh", "-c", self.SCRIPT, "sh", ROVANTA, "grade", challenge,
                 program, "--jobs", "2"] + SANDBOX_FLAGS,
                capture_output=True, text=True, timeout=120, env=environment)
            if result.returncode == 99:
                self.skipTest("no tmpfs could be mounted: " + result.stderr)
            self.assertEqual(result.returncode, 0, result.stderr)
            first = os.path.join(self.save, "first")
            self.assertGreater(os.path.getsize(os.path.join(first, "report.html")), 3 * 4096)

            self.assertNotEqual(self.read("grade-status").strip(), "0")
            stderr = self.read("grade-stderr")
            self.assertEqual(len(stderr.splitlines()), 1, stderr)
            self.assertRegex(stderr, r"^rovanta grade: .*report\.html: cannot be written: "
                                     r"No space left on device\n$")
            second = os.path.join(self.save, "second")
            # The report that was there stays, and nothing half-written is left.
            with open(os.path.join(first, "report.html"), "rb") as old, \
                    open(os.path.join(second, "report.html"), "rb") as kept:
                self.assertEqual(old.read(), kept.read())
            self.assertEqual(sorted(os.listdir(second)),
                             ["gradebook.csv", "records", "report.html", "scores.csv",
                              "worlds"])

            self.assertNotEqual(self.read("picture-status").strip(), "0")
            self.assertRegex(self.read("picture-stderr"),
                             r"picture\.svg: cannot be written: No space left on device")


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

    def test_loads_with_every_row_and_picture(self):
        for out, names, runs in [(graded.out, graded.names(), len(graded.graded_names())),
                                 (graded.hung, ["crawls.py", "hangs.py", "line_follower"], 3)]:
            with self.subTest(out=os.path.basename(out)):
                dom = self.dom(out=out)
                body = re.search(r"<body([^>]*)>", dom).group(1)
                self.assertIn('data-ready="yes"', body)
                self.assertNotIn("data-errors", body)
                self.assertEqual(sorted(leaderboard_order(dom)), sorted(names))
                figures = re.findall(r'<figure class="run".*?</figure>', dom, re.S)
                self.assertEqual(len(figures), runs)
                for figure in figures:
                    self.assertIn("<svg", figure)
                    self.assertIn('class="record" href="records/', figure)
                self.assertEqual(leaderboard_order(dom)[0], "line_follower")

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
            (graded.out, "#sort=rank", "rank", True, False),
            (graded.hung, "#sort=laps-up", "laps", True, True),
        ]
        for out, fragment, column, numeric, ascending in cases:
            with self.subTest(out=os.path.basename(out), fragment=fragment):
                dom = self.dom(fragment, out)
                self.assertIn('data-sorted="%s-%s"' % (column, "up" if ascending else "down"),
                              dom)
                self.assertEqual(len(leaderboard_order(dom)), len(leaderboard_order(
                    graded.page(out))))
                values = self.column_values(dom, column)
                # Runs with no metric to show come last, either way.
                shown = [value for value in values if value != ""]
                self.assertEqual(values, shown + [""] * (len(values) - len(shown)))
                if numeric:
                    shown = [float(value) for value in shown]
                    key = None
                else:
                    key = collation_key
                self.assertEqual(shown, sorted(shown, key=key, reverse=not ascending))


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


if __name__ == "__main__":
    unittest.main()
