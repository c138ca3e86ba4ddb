# SPDX-License-Identifier: GPL-3.0-or-later
"""rovanta run and robot-sim --lockstep, as real processes on a real socket: the same
program, world and seed give the same record and summary byte for byte (faults
included); robot.sleep and robot.time move and read simulated time (and the real
clock on robot-sim's pseudo-terminal); the run stops at its time limit and at its
wall-clock limit; a program's exit status or signal reaches the summary; a wall-clock
pause is told once; the record is read back with nothing but csv and json, as
docs/run-record.md shows; bad command lines get one line and status 2. Hostile
programs cannot hold robot-sim: one that never reads its answers, one that floods
without a line end, a second Robot, a program that hangs, and a record on a full disk.
The examples in lockstep are left to tests/client/test_examples.py.

CTest sets ROVANTA_TEST_ROVANTA (the rovanta command), ROVANTA_TEST_ROBOT_SIM and
PYTHONPATH (the module)."""
import csv
import errno
import json
import os
import re
import resource
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

import rovanta
from toolpaths import tool_path

ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")

COLUMNS = ("time_s,event,x_cm,y_cm,bearing_deg,speed_cm_s,left_duty,right_duty,wall,"
           "over_line,battery_v,obstacle_left,obstacle_right,button,compass_bearing,"
           "compass_roll,compass_pitch,sonar_cm,line0,line1,line2,line3,line4,line5,line6,"
           "line7,analog0,analog1,analog2,analog3,analog4,analog5,name,value").split(",")

# Drives a little, reads every sensor, logs, sleeps; prints its clock on the way.
DRIVER = """
import os, rovanta
with rovanta.Robot(os.environ["ROVANTA_PORT"]) as robot:
    robot.motors(60, 40)
    for step in range(40):
        lines = robot.lines()
        robot.log("dark", sum(1 for value in lines if value > 500))
        robot.battery(); robot.sonar(); robot.compass(); robot.obstacles()
        robot.sleep(0.02)
    robot.log("note", "done, at last")
    print("time", robot.time())
"""

# Reads through lost and damaged replies; opening is tried again if its check is lost.
FAULT_DRIVER = """
import os, rovanta
for attempt in range(10):
    try:
        robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
        break
    except rovanta.Error:
        pass
robot.timeout = 0.1
robot.motors(50, 50)
for step in range(60):
    try:
        robot.log("sonar", robot.sonar())
    except rovanta.Error as error:
        robot.log("error", str(error).split(":")[0])
robot.brake()
robot.close()
"""


# Connects to the run's socket itself and never reads: it writes requests until its
# writes block. SIGTERM is ignored, so SIGKILL must follow.
NEVER_READS = """
import os, signal, socket
signal.signal(signal.SIGTERM, signal.SIG_IGN)
with open(os.environ["PID_FILE"], "w") as f:
    f.write(str(os.getpid()))
link = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
link.connect(os.environ["ROVANTA_PORT"][len("sim:"):])
link.sendall(b"HELLO 1 57600\\n")
while True:
    link.sendall(b"DROP 0\\n" * 1000)
"""

# Floods 128 MiB without a line end, connecting again whenever robot-sim closes the
# connection, and then reads robot-sim's (its parent's) resident memory.
FLOODS = """
import os, socket
def resident_kib():
    with open("/proc/%d/status" % os.getppid()) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
total, sent, closed, before, answer = 128 << 20, 0, 0, None, b""
while sent < total:
    link = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    link.connect(os.environ["ROVANTA_PORT"][len("sim:"):])
    link.sendall(b"HELLO 1 57600\\n")
    before = before or resident_kib()
    try:
        while sent < total:
            link.sendall(b"A" * 65536)
            sent += 65536
    except OSError:
        closed += 1
        answer = link.recv(4096)
    link.close()
print("closed", closed)
print("answer", answer.decode().splitlines()[-1])
print("grew", resident_kib() - before, "KiB")
"""

# A second Robot in the program and one in another process (the rovanta command) while
# the first is open; then the first goes on, and after it is closed a new one opens.
SECOND_ROBOT = """
import errno, os, subprocess, rovanta
port = os.environ["ROVANTA_PORT"]
robot = rovanta.Robot(port)
try:
    rovanta.Robot(port)
except rovanta.OpenFailed as error:
    print("python:", errno.errorcode[error.errno], error)
done = subprocess.run([os.environ["ROVANTA"], "read", "battery"], capture_output=True,
                      text=True)
print("command:", done.returncode, done.stderr.strip())
print("first:", robot.battery())
robot.sleep(1)
robot.close()
with rovanta.Robot(port) as again:
    print("again:", again.battery())
print("pid", os.getpid())
"""

# time.sleep three times while the Robot is open, once after it is closed.
TIME_SLEEPS = """
import os, time, rovanta
plain = time.sleep
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
for _ in range(3):
    time.sleep(0.001)
    robot.sleep(0.5)
robot.close()
time.sleep(0.001)
print("time.sleep is itself again:", time.sleep is plain)
"""

# A follower's loop in the main thread and a beeper beside it: the threads share the
# Robot, and each one's robot.sleep lets the other's calls go on in simulated time.
THREADS = """
import os, threading, rovanta
robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
calls = {"beeper": 0, "beeps while the follower slept": 0}
asleep = threading.Event()
def beeper():
    for number in range(10):
        robot.sonar()
        robot.buzzer(440 + number)
        calls["beeper"] += 1
        if asleep.is_set():
            calls["beeps while the follower slept"] += 1
        robot.sleep(0.1)
thread = threading.Thread(target=beeper)
thread.start()
for _ in range(40):
    robot.lines()
    robot.motors(40, 40)
    asleep.set()
    robot.sleep(0.05)
    asleep.clear()
thread.join()
robot.brake()
print(calls, round(robot.time(), 3))
"""


def read_record(path):
    """The record as docs/run-record.md reads it: the header and the rows."""
    with open(path, newline="") as f:
        first = f.readline()
        assert first.startswith("# "), first
        header = json.loads(first[2:])
        reader = csv.DictReader(f)
        return header, reader.fieldnames, list(reader)


class LockstepTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def program(self, text):
        path = self.path("program%d.py" % len(os.listdir(self.folder.name)))
        with open(path, "w") as f:
            f.write(textwrap.dedent(text))
        return path

    def run_program(self, options, source, timeout=60, environment=None, file_size=None):
        """rovanta run OPTIONS -- python3 PROGRAM: its status, summary and stderr."""
        command = [ROVANTA, "run"] + options + ["--", sys.executable, self.program(source)]
        environment = dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM, ROVANTA=ROVANTA,
                           **(environment or {}))

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))

        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                              env=environment,
                              preexec_fn=limit_file_size if file_size else None)
        return done.returncode, done.stdout, done.stderr

    @staticmethod
    def without_wall_time(summary):
        return [line for line in summary.splitlines() if not line.startswith("wall time:")]

    def test_same_program_world_and_seed_give_the_same_bytes(self):
        for name, options in [("plain", ["--seed", "4"]),
                              ("profile", ["--seed", "4", "--profile", "typical"]),
                              ("faults", ["--seed", "9", "--noise", "0.02", "--drop", "0.1",
                                          "--split", "--reply-delay", "3"])]:
            with self.subTest(name):
                outputs = []
                for run in range(2):
                    record = self.path("%s%d.csv" % (name, run))
                    status, summary, errors = self.run_program(
                        options + ["--for", "5", "--record", record],
                        FAULT_DRIVER if name == "faults" else DRIVER)
                    self.assertEqual(status, 0, errors)
                    with open(record, "rb") as f:
                        outputs.append((self.without_wall_time(summary), f.read()))
                    self.assertTrue(summary.splitlines()[-1].startswith("wall time: "))
                self.assertEqual(outputs[0][0], outputs[1][0])
                self.assertEqual(outputs[0][1], outputs[1][1], "records differ")
                if name == "faults":
                    self.assertIn(b" (lost)", outputs[0][1], "no reply was dropped")

    def test_profile_is_named_in_the_header(self):
        """rovanta run passes --profile on; robot-sim takes it too; the ideal robot's
        record has no profile in its header, and a bad profile file is one line."""
        bad = self.path("bad.json")
        with open(bad, "w") as f:
            f.write('{"sonar_miss_chance": 2}')
        environment = dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM)
        for name, command, profile in [
                ("rovanta run", [ROVANTA, "run", "--profile", "typical"], "typical"),
                ("robot-sim", [ROBOT_SIM, "--lockstep", "--profile", "worn"], "worn"),
                ("ideal", [ROVANTA, "run", "--profile", "ideal"], None),
                ("bad file", [ROVANTA, "run", "--profile", bad], bad)]:
            with self.subTest(name):
                record = self.path("profile.csv")
                done = subprocess.run(command + ["--for", "2", "--record", record, "--",
                                                 sys.executable, self.program(DRIVER)],
                                      capture_output=True, text=True, timeout=60,
                                      env=environment)
                if profile == bad:
                    self.assertEqual((done.returncode, done.stdout), (2, ""))
                    self.assertEqual(done.stderr, "robot-sim: %s: sonar_miss_chance: 2 is "
                                     "out of range: must be from 0 to 1\n" % bad)
                    continue
                self.assertEqual(done.returncode, 0, done.stderr)
                header, _, rows = read_record(record)
                if profile is None:
                    self.assertNotIn("profile", header)
                else:
                    self.assertEqual(header["profile"]["name"], profile)
                    self.assertEqual(header["profile"]["motor_dead_band_percent"], 15)
                self.assertGreater(len(rows), 100)

    def test_threads_give_the_same_record_every_time(self):
        """Simulated time moves on only while both threads wait in a robot call, and
        calls due at the same time are served in a fixed order: ten runs, one record.
        The beeper's calls go on while the follower sleeps."""
        records = set()
        outputs = set()
        for run in range(10):
            record = self.path("threads%d.csv" % run)
            status, summary, errors = self.run_program(["--for", "30", "--record", record],
                                                       THREADS)
            self.assertEqual(status, 0, errors)
            with open(record, "rb") as f:
                records.add(f.read())
            outputs.add(tuple(self.without_wall_time(summary)))
        self.assertEqual(len(records), 1, "the records differ")
        self.assertEqual(len(outputs), 1)
        _, _, rows = read_record(record)
        commands = [row["name"] for row in rows if row["event"] == "command"]
        self.assertEqual(commands.count("read sonar"), 10)
        self.assertEqual(commands.count("read line sensors"), 40)
        self.assertIn("{'beeper': 10, 'beeps while the follower slept': 10}",
                      summary.replace("\n", " "))

    def test_faults_follow_the_seed(self):
        records = []
        for seed in ("1", "2"):
            record = self.path("seed%s.csv" % seed)
            self.run_program(["--seed", seed, "--drop", "0.3", "--for", "5", "--record",
                              record], FAULT_DRIVER)
            _, _, rows = read_record(record)
            records.append([row["time_s"] for row in rows if row["name"].endswith("(lost)")])
        self.assertTrue(records[0] and records[1])
        self.assertNotEqual(records[0], records[1])

    def test_sleep_and_time_move_simulated_time(self):
        # An hour's sleep ends well within the run's wall-clock limit of a minute.
        status, summary, errors = self.run_program(
            ["--for", "4000", "--wall-limit", "60"], """
            import os, rovanta
            robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
            start = robot.time()
            robot.sleep(3600)
            print("slept", round(robot.time() - start, 9))
            robot.close()
        """, timeout=120)
        self.assertEqual(status, 0, errors)
        self.assertIn("program: exit 0\n", summary)
        self.assertIn("slept 3600.0\n", summary)
        self.assertEqual(errors, "")

    def test_rovanta_command_waits_on_simulated_time(self):
        rovanta_command = ROVANTA
        environment = dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM)
        done = subprocess.run(
            [rovanta_command, "run", "--profile", "ideal", "--for", "100", "--", "sh", "-c",
             rovanta_command + " watch battery --every 20 --count 3 && "
             + rovanta_command + " drive forward --speed 100 --for 2"],
            capture_output=True, text=True, timeout=60, env=environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual([line.split()[0] for line in lines[:3]],
                         ["t=0.000", "t=20.000", "t=40.000"])
        # 2 s at the ideal robot's 30 cm/s, and it stays put for the rest of the 40 s.
        self.assertIn("distance driven: 60.0 cm", lines)

    def test_time_limit_stops_the_program(self):
        record = self.path("limit.csv")
        status, summary, errors = self.run_program(["--for", "2.5", "--record", record], """
            import os, rovanta
            with rovanta.Robot(os.environ["ROVANTA_PORT"]) as robot:
                while True:
                    robot.motors(30, 30)
                    robot.sleep(0.1)
        """)
        self.assertEqual(status, 0, errors)
        self.assertIn("simulated time: 2.500 s", summary)
        self.assertIn("program: stopped at the time limit (time limit of 2.5 s reached)",
                      summary)
        _, _, rows = read_record(record)
        self.assertEqual((rows[-1]["event"], rows[-1]["name"], rows[-1]["value"]),
                         ("end", "time limit", "2.5"))

    def test_program_status_reaches_summary_and_record(self):
        cases = [("exit 3", "sys.exit(3)", "exit", "3", 1),
                 ("signal", "os.kill(os.getpid(), signal.SIGSEGV)", "signal", "SIGSEGV", 1),
                 ("exit 0", "pass", "exit", "0", 0)]
        for shown, ending, name, value, expected in cases:
            with self.subTest(shown):
                record = self.path("status.csv")
                status, summary, errors = self.run_program(
                    ["--profile", "ideal", "--record", record], """
                    import os, signal, sys, rovanta
                    robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
                    robot.motors(50, 50)
                    robot.sleep(1)
                    """ + ending + "\n")
                self.assertEqual(status, expected, errors)
                self.assertIn("program: %s %s\n" % (name, value), summary)
                # The robot drove through the whole sleep, a crash right after it too:
                # 1 s at half of the ideal robot's 30 cm/s.
                driven = re.search(r"^distance driven: ([0-9.]+) cm$", summary, re.M)
                self.assertAlmostEqual(float(driven.group(1)), 15, delta=0.5, msg=summary)
                _, _, rows = read_record(record)
                self.assertEqual((rows[-1]["event"], rows[-1]["name"], rows[-1]["value"]),
                                 ("end", name, value))

    def test_wall_clock_pause_is_told_once(self):
        status, summary, errors = self.run_program([], """
            import os, time, rovanta
            robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
            for _ in range(2):
                time.sleep(0.3)
                robot.battery()
            robot.close()
        """)
        self.assertEqual(status, 0, errors)
        self.assertIn("program: exit 0\n", summary)
        notices = [line for line in errors.splitlines() if "wall clock" in line]
        self.assertEqual(len(notices), 1, errors)
        self.assertIn("call robot.sleep(seconds) instead", notices[0])

    def test_wall_limit_stops_the_program(self):
        # The program also ignores SIGTERM: SIGKILL follows.
        record = self.path("wall.csv")
        status, summary, errors = self.run_program(
            ["--wall-limit", "3", "--hang-limit", "600", "--record", record], """
            import signal, time
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            time.sleep(60)
        """)
        self.assertEqual(status, 1, errors)
        self.assertIn("program: stopped at the wall-clock limit of 3 s", summary)
        _, _, rows = read_record(record)
        self.assertEqual([(row["event"], row["name"], row["value"]) for row in rows],
                         [("end", "wall limit", "3")])

    def test_program_that_never_reads_its_answers(self):
        # Before, robot-sim blocked in its send and never looked at the clock again.
        record = self.path("never-reads.csv")
        pid_file = self.path("pid")
        status, summary, errors = self.run_program(
            ["--wall-limit", "3", "--hang-limit", "600", "--record", record], NEVER_READS,
            environment={"PID_FILE": pid_file})
        self.assertEqual(status, 1, errors)
        self.assertIn("program: stopped at the wall-clock limit of 3 s", summary)
        _, _, rows = read_record(record)
        self.assertEqual((rows[-1]["event"], rows[-1]["name"]), ("end", "wall limit"))
        with open(pid_file) as f:
            group = int(f.read())
        with self.assertRaises(ProcessLookupError):
            os.killpg(group, 0)

    def test_flood_without_a_line_end_is_cut_off(self):
        status, summary, errors = self.run_program([], FLOODS)
        self.assertEqual(status, 0, errors)
        lines = summary.splitlines()
        self.assertEqual(lines[1], "answer ERR request longer than 65536 bytes")
        self.assertGreater(int(lines[0].split()[1]), 1)
        # Before, robot-sim kept all of it: 128 MiB.
        self.assertLess(int(lines[2].split()[1]), 32 * 1024, summary)

    def test_second_robot_is_refused_and_the_first_goes_on(self):
        record = self.path("second.csv")
        status, summary, errors = self.run_program(["--record", record], SECOND_ROBOT)
        self.assertEqual(status, 0, errors)
        self.assertIn("program: exit 0\n", summary)
        pid = int(re.search(r"^pid (\d+)$", summary, re.M).group(1))
        busy = (r"port sim:\S+ is busy: held by \S+ \(pid %d\), the Robot already open "
                r"in this run" % pid)
        self.assertRegex(summary, "(?m)^python: EBUSY " + busy)
        self.assertRegex(summary, "(?m)^command: 3 rovanta: " + busy)
        self.assertIn("first: 8.2\n", summary)
        self.assertIn("again: 8.2\n", summary)
        _, _, rows = read_record(record)
        notes = [row for row in rows if row["event"] == "note"]
        self.assertEqual([(row["name"], row["value"]) for row in notes],
                         [("second robot", "")] * 2)
        # The same world and clock go on after the first Robot closed: each Robot's
        # opening check and its own read, and nothing of the refused ones.
        self.assertEqual([row["name"] for row in rows if row["event"] == "reply"],
                         ["read battery"] * 4)
        self.assertGreater(float(rows[-1]["time_s"]), 1)

    def test_hung_program_is_stopped(self):
        # The hang limit counts from the start too: a program that never calls the robot
        # is stopped the same way, with nothing but the end row in its record.
        end = ("end", "hung", "2")
        cases = [("after a call", """
                      import os, signal, rovanta
                      robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
                      robot.battery()
                      signal.pause()
                  """),
                 ("without a call", "import signal; signal.pause()")]
        for name, source in cases:
            with self.subTest(name):
                record = self.path("hung.csv")
                status, summary, errors = self.run_program(
                    ["--hang-limit", "2", "--record", record], source)
                self.assertEqual(status, 1, errors)
                self.assertIn("program: hung: no robot call for 2 s\n", summary)
                _, _, rows = read_record(record)
                rows = [(row["event"], row["name"], row["value"]) for row in rows]
                self.assertEqual(rows[-1], end)
                if name == "without a call":
                    self.assertEqual(rows, [end])

    def test_time_sleep_is_counted(self):
        outputs = []
        for run in range(2):
            record = self.path("sleeps%d.csv" % run)
            status, summary, errors = self.run_program(["--record", record], TIME_SLEEPS)
            self.assertEqual(status, 0, errors)
            with open(record, "rb") as f:
                outputs.append((self.without_wall_time(summary), f.read()))
        self.assertEqual(outputs[0], outputs[1])
        summary = "\n".join(outputs[0][0])
        self.assertIn("time.sleep is itself again: True", summary)
        self.assertIn("time.sleep calls: 3 (the simulated robot does not move during them: "
                      "use robot.sleep)", summary)
        self.assertLess(summary.index("time.sleep calls:"), summary.index("program:"))
        _, _, rows = read_record(record)
        notes = [float(row["time_s"]) for row in rows
                 if (row["event"], row["name"], row["value"]) == ("note", "time.sleep", "")]
        self.assertEqual(len(notes), 3)
        # At the simulated time of each call: half a second of robot.sleep apart.
        self.assertEqual([round(b - a, 6) for a, b in zip(notes, notes[1:])], [0.5, 0.5])
        # A program without time.sleep is told nothing.
        _, summary, _ = self.run_program([], "import os, rovanta; "
                                             "rovanta.Robot(os.environ['ROVANTA_PORT'])")
        self.assertNotIn("time.sleep", summary)

    def test_record_that_cannot_be_written(self):
        # A file size limit keeps what fits; /dev/full takes nothing.
        limited = self.path("limited.csv")
        cases = [("full disk", "/dev/full", None, "No space left on device"),
                 ("file size limit", limited, 5000, "File too large")]
        for name, record, file_size, reason in cases:
            with self.subTest(name):
                status, summary, errors = self.run_program(
                    ["--record", record], DRIVER, file_size=file_size,
                    environment={"PYTHONDONTWRITEBYTECODE": "1"})
                self.assertEqual(status, 3, errors)
                self.assertIn("robot-sim: the record %s could not be written: %s\n"
                              % (record, reason), errors)
                self.assertIn("program: stopped: the record could not be written", summary)
        with open(limited, "rb") as f:
            kept = f.read()
        self.assertEqual(len(kept), 5000)
        self.assertTrue(kept.startswith(b'# {"format":"rovanta-record"'))

    def test_run_that_cannot_be_set_up(self):
        missing = os.path.join(self.folder.name, "missing")
        record = os.path.join(missing, "run.csv")
        cases = [("record, rovanta run", [ROVANTA, "run", "--record", record, "--", "true"],
                  "rovanta run: --record " + record + ": cannot be written"),
                 ("record, robot-sim", [ROBOT_SIM, "--lockstep", "--record", record, "--",
                                        "true"], "robot-sim: cannot write the record " + record),
                 ("socket", [ROBOT_SIM, "--lockstep", "--socket",
                             os.path.join(missing, "robot"), "--", "true"],
                  "robot-sim: cannot listen at " + missing)]
        for name, command, message in cases:
            with self.subTest(name):
                done = subprocess.run(command, capture_output=True, text=True, timeout=20,
                                      env=dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM))
                self.assertEqual(done.returncode, 3)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith(message), lines[0])

    def test_record_reads_back_as_documented(self):
        record = self.path("run.csv")
        status, summary, errors = self.run_program(
            ["--seed", "7", "--for", "10", "--record", record, "--record-step", "20"], DRIVER)
        self.assertEqual(status, 0, errors)
        header, fields, rows = read_record(record)
        # The robot of the default profile, with every parameter, the keys in byte order.
        profile = header.pop("profile")
        self.assertEqual(profile["name"], "typical")
        self.assertEqual(list(profile), sorted(profile))
        self.assertEqual(len(profile), 25)
        self.assertEqual(header, {"format": "rovanta-record", "version": 1,
                                  "source": "lockstep", "world": "circle", "seed": 7,
                                  "sample_step_s": 0.02, "port": "sim", "baud": 57600})
        self.assertEqual(fields, COLUMNS)
        times = [float(row["time_s"]) for row in rows]
        self.assertEqual(times, sorted(times))
        samples = [row for row in rows if row["event"] == "sample"]
        self.assertEqual([float(row["time_s"]) for row in samples[:3]], [0.0, 0.02, 0.04])
        self.assertTrue(all(row["name"] == "" and row["x_cm"] != "" for row in samples))
        self.assertGreater(float(samples[-1]["x_cm"]), 150)
        self.assertEqual((samples[-1]["left_duty"], samples[-1]["right_duty"]), ("60", "40"))
        commands = [row["name"] for row in rows if row["event"] == "command"]
        self.assertEqual(commands[-1], "brake left 100 right 100")  # by the with block
        events = {row["event"] for row in rows}
        self.assertEqual(events, {"sample", "command", "reply", "log", "end"})
        command = next(row for row in rows if row["name"] == "motor duty left 60 right 40")
        self.assertEqual(command["value"].split()[:3], ["AA", "FF", "F6"])
        self.assertTrue(all(row["x_cm"] == "" for row in rows if row["event"] != "sample"))
        replies = [row["value"] for row in rows if row["event"] == "reply"]
        self.assertIn("BV8.20", replies)
        logs = [(row["name"], row["value"]) for row in rows if row["event"] == "log"]
        self.assertEqual(logs[-1], ("note", "done, at last"))
        self.assertEqual(len(logs), 41)
        self.assertIn("distance driven: ", summary)

        thin = self.path("thin.csv")
        status, _, errors = self.run_program(
            ["--seed", "7", "--for", "10", "--record", thin, "--record-step", "20",
             "--thin-record"], DRIVER)
        self.assertEqual(status, 0, errors)
        thin_header, _, thin_rows = read_record(thin)
        self.assertEqual(thin_header, dict(header, profile=profile, commands=False))
        self.assertEqual(thin_rows, [row for row in rows
                                     if row["event"] not in ("command", "reply")])

    def test_bad_command_lines(self):
        cases = [("missing command", ["--for", "5"], "no program given"),
                 ("missing command after --", ["--"], "no program given"),
                 ("negative time", ["--for", "-1", "--", "true"], "--for -1: must be"),
                 ("zero wall limit", ["--wall-limit", "0", "--", "true"], "--wall-limit 0"),
                 ("unknown option", ["--fast", "--", "true"], "unknown option --fast")]
        for name, args, message in cases:
            with self.subTest(name):
                done = subprocess.run([ROVANTA, "run"] + args,
                                      capture_output=True, text=True, timeout=20)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith("rovanta run: "), lines[0])
                self.assertIn(message, lines[0])


# Prints the words it was given, and the world's name from the first sample's position.
ARGUMENTS = """
import os, sys, rovanta
print("arguments", sys.argv[1:])
with rovanta.Robot() as robot:
    robot.sleep(0.1)
"""


class ProgramLineTest(unittest.TestCase):
    """How rovanta run reads the program's part of its command line: a .py file runs
    with python3, a program that cannot start is told in one line with status 2 and
    no summary, rovanta run's own options after the program go to the program with a
    warning, --picture takes .svg and .png only, and worlds are named in any case."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        with open(os.path.join(self.folder.name, "prog.py"), "w") as f:
            f.write(textwrap.dedent(ARGUMENTS))

    def run_in_folder(self, args, command=None):
        done = subprocess.run((command or [ROVANTA, "run"]) + args, capture_output=True,
                              text=True, timeout=60, cwd=self.folder.name,
                              env=dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM))
        return done.returncode, done.stdout, done.stderr

    def test_python_file_runs_with_python3(self):
        for args in (["prog.py", "a"], ["--world", "OVAL", "--", "prog.py", "a"],
                     ["--world=Oval", "prog.py", "a"]):
            with self.subTest(args=args):
                status, out, errors = self.run_in_folder(args)
                self.assertEqual(status, 0, errors)
                self.assertEqual(errors, "")
                self.assertIn("arguments ['a']\n", out)
                self.assertIn("program: exit 0\n", out)
        self.assertIn("world: oval, seed 0\n", out)

    def test_program_that_cannot_start(self):
        notes = os.path.join(self.folder.name, "notes.txt")
        with open(notes, "w") as f:
            f.write("not a program\n")
        own = os.path.join(self.folder.name, "follower")
        with open(own, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(own, 0o755)
        rovanta_run = [ROVANTA, "run"]
        cases = [
            ("missing .py", rovanta_run, ["missing.py"],
             "rovanta run: cannot start missing.py: No such file or directory"),
            ("missing program", rovanta_run, ["--", "no-such-program-here"],
             "robot-sim: cannot start no-such-program-here: No such file or directory"),
            ("in this folder, named without ./", rovanta_run, ["follower"],
             "robot-sim: cannot start follower: No such file or directory "
             "(it is in this folder: ./follower)"),
            ("not executable", rovanta_run, ["./notes.txt"],
             "robot-sim: cannot start ./notes.txt: Permission denied (it is not "
             "executable: chmod +x ./notes.txt, or run it with its interpreter)"),
            ("with a picture", rovanta_run, ["--picture", "p.png", "--", "no-such-program"],
             "robot-sim: cannot start no-such-program: No such file or directory"),
            ("robot-sim itself", [ROBOT_SIM, "--lockstep", "--"], ["no-such-program"],
             "robot-sim: cannot start no-such-program: No such file or directory"),
        ]
        for name, command, args, message in cases:
            with self.subTest(name):
                status, out, errors = self.run_in_folder(args, command)
                self.assertEqual((status, out, errors), (2, "", message + "\n"))
        self.assertFalse(os.path.exists(os.path.join(self.folder.name, "p.png")))

    def test_own_options_after_the_program_go_to_it(self):
        words = ["--world", "oval", "--record", "r.csv", "--picture=p.svg", "--seed", "3"]
        status, out, errors = self.run_in_folder(["prog.py"] + words)
        self.assertEqual(status, 0, errors)
        self.assertIn("arguments %r\n" % words, out)
        self.assertIn("world: circle, seed 0\n", out)
        self.assertEqual(os.listdir(self.folder.name), ["prog.py"])
        warned = re.findall(r"^rovanta run: warning: (\S+) comes after the program, so it "
                            r"goes to the program; rovanta run's own options go before it$",
                            errors, re.M)
        self.assertEqual(warned, ["--world", "--record", "--picture", "--seed"], errors)
        # After --, the words are the program's without a word said.
        status, out, errors = self.run_in_folder(["--", "prog.py"] + words)
        self.assertEqual((status, errors), (0, ""))
        self.assertIn("arguments %r\n" % words, out)

    def test_picture_formats(self):
        status, out, errors = self.run_in_folder(["--picture", "x.jpg", "prog.py"])
        self.assertEqual((status, out), (2, ""))
        self.assertEqual(errors, "rovanta run: --picture x.jpg: the picture is SVG or PNG: "
                                 "name it .svg or .png\n")
        for name, magic in (("X.PNG", b"\x89PNG\r\n\x1a\n"), ("x.Svg", b"<svg xmlns")):
            with self.subTest(name):
                status, _, errors = self.run_in_folder(["--picture", name, "prog.py"])
                self.assertEqual(status, 0, errors)
                with open(os.path.join(self.folder.name, name), "rb") as f:
                    self.assertEqual(f.read(len(magic)), magic)

    def test_crash_is_marked_in_the_picture(self):
        with open(os.path.join(self.folder.name, "crash.py"), "w") as f:
            f.write("import os, signal, rovanta\n"
                    "robot = rovanta.Robot()\n"
                    "robot.motors(50, 50)\n"
                    "robot.sleep(1)\n"
                    "os.kill(os.getpid(), signal.SIGSEGV)\n")
        status, out, _ = self.run_in_folder(["--world", "oval", "--picture", "c.svg",
                                             "crash.py"])
        self.assertEqual(status, 1)
        self.assertIn("program: signal SIGSEGV", out)
        with open(os.path.join(self.folder.name, "c.svg")) as f:
            svg = f.read()
        self.assertEqual(svg.count('class="crash"'), 1)
        self.assertEqual(svg.count('class="end"'), 0)
        self.assertRegex(svg, r">world oval, seed 0  \u00b7  robot typical  \u00b7  program crash\.py  \u00b7  "
                              r"1\.\d\d s</text>")
        self.assertIn(">crashed here: killed by SIGSEGV</text>", svg)

    def test_world_names(self):
        status, out, errors = self.run_in_folder(["--world", "ovl", "prog.py"])
        self.assertEqual((status, out), (2, ""))
        self.assertRegex(errors, r"^rovanta run: --world ovl: no such world \(built in: "
                                 r"circle, oval, .*\); did you mean oval\?\n$")
        status, out, errors = self.run_in_folder(["--world", "moon", "prog.py"])
        self.assertEqual(status, 2)
        self.assertNotIn("did you mean", errors)

class PseudoTerminalTest(unittest.TestCase):
    """The same calls on robot-sim's pseudo-terminal run on the real clock; robot-sim's
    --record and the client's own record write the same format."""

    def test_sleep_time_and_record_on_the_real_clock(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        record = os.path.join(folder.name, "pty.csv")
        client_record = os.path.join(folder.name, "client.csv")
        sim = subprocess.Popen([ROBOT_SIM, "--plain", "--seed", "2",
                                "--record", record], stdout=subprocess.PIPE, text=True)
        try:
            port = sim.stdout.readline().split()[1]
            robot = rovanta.Robot(port)
            robot.record(client_record)
            wall = time.monotonic()
            start = robot.time()
            robot.sleep(0.3)
            slept = robot.time() - start
            wall_slept = time.monotonic() - wall
            robot.log("lap", 1.5)
            robot.sonar()
            robot.close()
        finally:
            sim.terminate()
            sim.wait(10)
            sim.stdout.close()
        self.assertGreaterEqual(slept, 0.3)
        self.assertGreaterEqual(wall_slept, 0.3)
        # The real clock, read between the test's own two readings of it: no simulated
        # jump ahead.
        self.assertLessEqual(slept, wall_slept + 1e-6)
        header, fields, rows = read_record(record)
        self.assertEqual((header["source"], header["port"]), ("robot-sim", port))
        self.assertEqual(fields, COLUMNS)
        self.assertIn("read battery", [row["name"] for row in rows if row["event"] == "reply"])
        header, fields, rows = read_record(client_record)
        self.assertEqual(header, {"format": "rovanta-record", "version": 1, "source": "robot",
                                  "port": port, "baud": 57600})
        self.assertEqual(fields, COLUMNS)
        self.assertEqual([(row["event"], row["name"]) for row in rows],
                         [("log", "lap"), ("command", "read sonar"), ("reply", "read sonar"),
                          ("end", "closed")])
        self.assertEqual(rows[0]["value"], "1.5")
        self.assertGreaterEqual(float(rows[0]["time_s"]), 0.3)
        self.assertRegex(rows[2]["value"], r"^SN\d+$")

    def test_record_on_a_full_disk(self):
        done = subprocess.run([ROBOT_SIM, "--plain", "--record", "/dev/full"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 3)
        self.assertEqual(done.stderr, "robot-sim: the record /dev/full could not be written: "
                                      "No space left on device\n")


if __name__ == "__main__":
    unittest.main()
