# SPDX-License-Identifier: GPL-3.0-or-later
"""The client library's side of robot-sim --lockstep, with real programs under rovanta
run: what a program sent reaches the simulated robot however the program ends (exit()
with the Robot open, a crash right after a brake, a robot.sleep or a time.sleep, the end
without closing), so that the record holds all that it did; SIGTERM, SIGHUP and an
uncaught C++ exception brake the robot, whichever thread opened it, unless the program
set its own handler; a speed that is not positive is refused on opening; a second Robot
of a C++ program fails at once as a busy port, and the first goes on (Python's is in
tests/robot-sim/test_lockstep.py).

CTest sets ROVANTA_TEST_ROVANTA, ROVANTA_TEST_ROBOT_SIM, ROVANTA_TEST_LOCKSTEP_CLIENT
(lockstep_client.cpp) and PYTHONPATH."""
import csv
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from toolpaths import tool_path

ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")
LOCKSTEP_CLIENT = tool_path("ROVANTA_TEST_LOCKSTEP_CLIENT")

DRIVE = "motor duty left 50 right 50"
BRAKE = "brake left 100 right 100"


def python(source):
    return [sys.executable, "-c", textwrap.dedent("""
        import os, signal, time, rovanta
        robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
        robot.motors(50, 50)
        robot.log("last", "before the end")
        """) + textwrap.dedent(source)]


# Opens the Robot in a worker thread that drives, then reads on and on, while the main
# thread sends the process the signal.
PYTHON_THREAD = textwrap.dedent("""
    import os, signal, sys, threading, rovanta
    driving = threading.Event()
    def work():
        robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
        robot.motors(50, 50)
        robot.log("last", "driving")
        driving.set()
        while True:
            robot.lines()
    if len(sys.argv) > 2:
        signal.signal(getattr(signal, sys.argv[1]), lambda *_: os._exit(7))
    threading.Thread(target=work, daemon=True).start()
    driving.wait()
    os.kill(os.getpid(), getattr(signal, sys.argv[1]))
    threading.Event().wait()
    """)


class LockstepClientTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def run_program(self, command):
        """rovanta run --record FILE -- COMMAND: its status, stdout, stderr and the
        record's rows as (event, name, value)."""
        record = os.path.join(self.folder.name, "run.csv")
        done = subprocess.run([ROVANTA, "run", "--record", record, "--"] + command,
                              capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM))
        with open(record, newline="") as f:
            f.readline()
            rows = [(row["event"], row["name"], row["value"]) for row in csv.DictReader(f)]
        return done.returncode, done.stdout, done.stderr, rows

    def test_what_was_sent_reaches_the_robot_however_the_program_ends(self):
        log = ("log", "last", "before the end")
        cases = [
            # what ends the program, the command, the rows it must leave, the end row
            ("C++ std::exit() with the Robot open", [LOCKSTEP_CLIENT, "exit"],
             [DRIVE, ("log", "last", "before exit")], ("end", "exit", "0")),
            ("a crash after a brake", python("robot.brake(); os.abort()"),
             [DRIVE, log, BRAKE], ("end", "signal", "SIGABRT")),
            ("a crash after robot.sleep", python("robot.sleep(0.5); os.abort()"),
             [DRIVE, log], ("end", "signal", "SIGABRT")),
            ("a crash after time.sleep", python("time.sleep(0.001); os.abort()"),
             [DRIVE, log, ("note", "time.sleep", "")], ("end", "signal", "SIGABRT")),
            ("the end of the program, the Robot open", python("pass"),
             [DRIVE, log, BRAKE], ("end", "exit", "0")),
        ]
        for name, command, expected, end in cases:
            with self.subTest(name):
                _, _, errors, rows = self.run_program(command)
                seen = [row for row in rows if row[0] in ("log", "note")]
                seen += [row[1] for row in rows if row[0] == "command"
                         and row[1] in (DRIVE, BRAKE)]
                for row in expected:
                    self.assertIn(row, seen, errors)
                self.assertEqual(rows[-1], end, errors)

    def test_stop_signals_and_uncaught_exceptions_brake(self):
        driving = ("log", "last", "driving")
        cases = [
            # what ends the program, the command, whether it brakes, the end row
            ("SIGTERM, C++ worker thread", [LOCKSTEP_CLIENT, "thread", "TERM"], True,
             ("end", "signal", "SIGTERM")),
            ("SIGHUP, C++ worker thread", [LOCKSTEP_CLIENT, "thread", "HUP"], True,
             ("end", "signal", "SIGHUP")),
            ("SIGTERM, C++ main thread", [LOCKSTEP_CLIENT, "thread", "TERM", "main"], True,
             ("end", "signal", "SIGTERM")),
            ("SIGTERM, C++ program's own handler", [LOCKSTEP_CLIENT, "thread", "TERM", "own"],
             False, ("end", "exit", "7")),
            ("SIGTERM, Python worker thread", [sys.executable, "-c", PYTHON_THREAD, "SIGTERM"],
             True, ("end", "signal", "SIGTERM")),
            ("SIGHUP, Python worker thread", [sys.executable, "-c", PYTHON_THREAD, "SIGHUP"],
             True, ("end", "signal", "SIGHUP")),
            ("SIGTERM, Python program's own handler",
             [sys.executable, "-c", PYTHON_THREAD, "SIGTERM", "own"], False,
             ("end", "exit", "7")),
        ]
        for name, command, brakes, end in cases:
            with self.subTest(name):
                _, _, errors, rows = self.run_program(command)
                self.assertIn(driving, rows, errors)
                sent = [row[1] for row in rows if row[0] == "command"]
                self.assertIn(DRIVE, sent, errors)
                self.assertEqual(sent.count(BRAKE), 1 if brakes else 0, errors)
                if brakes:
                    self.assertGreater(sent.index(BRAKE), sent.index(DRIVE))
                self.assertEqual(rows[-1], end, errors)
        # The duty of 150 is refused; the error, left uncaught, ends the program.
        _, _, errors, rows = self.run_program([LOCKSTEP_CLIENT, "uncaught"])
        sent = [row[1] for row in rows if row[0] == "command" and row[1] in (DRIVE, BRAKE)]
        self.assertEqual(sent, [DRIVE, BRAKE], errors)
        self.assertIn("motor duty", errors)
        self.assertEqual(rows[-1], ("end", "signal", "SIGABRT"), errors)

    def test_speed_not_positive_is_refused(self):
        for baud in ("0", "-9600"):
            message = (r"cannot open sim:\S+ at %s baud: the port does not take that speed"
                       % baud)
            with self.subTest(baud=baud):
                status, output, errors, _ = self.run_program([LOCKSTEP_CLIENT, "baud", baud])
                self.assertEqual(status, 0, errors)
                self.assertRegex(output, "^OutOfRange " + message + "\n")
                status, output, errors, _ = self.run_program([
                    sys.executable, "-c",
                    "import os, rovanta\n"
                    "try:\n"
                    "    rovanta.Robot(os.environ['ROVANTA_PORT'], baud=%s)\n"
                    "except rovanta.OutOfRange as error:\n"
                    "    print('OutOfRange', error)\n" % baud])
                self.assertEqual(status, 0, errors)
                self.assertRegex(output, "^OutOfRange " + message + "\n")
                status, output, errors, _ = self.run_program(
                    [ROVANTA, "--baud", baud, "read", "battery"])
                self.assertNotEqual(status, 0)
                self.assertRegex(errors, "^rovanta: " + message + "\n$")

    def test_record_that_cannot_be_written(self):
        # The program's own record of what it sent and read ($ROVANTA_RECORD), beside
        # robot-sim's: /dev/full takes nothing, a file size limit keeps what fits.
        program = textwrap.dedent("""
            import errno, os, resource, sys, rovanta
            resource.setrlimit(resource.RLIMIT_FSIZE, (4000, 4000))
            os.environ["ROVANTA_RECORD"] = sys.argv[1]
            count = -1
            try:
                robot = rovanta.Robot(os.environ["ROVANTA_PORT"])
                for count in range(10000):
                    robot.lines()
            except rovanta.OpenFailed as error:
                print(errno.errorcode[error.errno], count, error)
            """)
        limited = os.path.join(self.folder.name, "limited.csv")
        cases = [("full disk", "/dev/full", "ENOSPC", "No space left on device"),
                 ("file size limit", limited, "EFBIG", "File too large")]
        for name, record, code, reason in cases:
            with self.subTest(name):
                status, output, errors, _ = self.run_program(
                    [sys.executable, "-c", program, record])
                self.assertEqual(status, 0, errors)
                self.assertRegex(output, r"^%s (-1|\d{1,3}) cannot write the record %s: %s "
                                         r"\(the record stops here\)\n"
                                 % (code, record, reason))
        with open(limited, "rb") as f:
            kept = f.read()
        self.assertEqual(len(kept), 4000)
        self.assertTrue(kept.startswith(b'# {"format":"rovanta-record"'))
        self.assertNotIn(b",end,closed", kept)

    def test_second_robot_of_a_cpp_program(self):
        status, output, errors, rows = self.run_program([LOCKSTEP_CLIENT, "second"])
        self.assertEqual(status, 0, errors)
        self.assertRegex(output, r"(?m)^second: OpenFailed EBUSY port sim:\S+ is busy: "
                                 r"held by lockstep_client \(pid \d+\), the Robot already "
                                 r"open in this run")
        self.assertIn("first: 8.2\n", output)
        self.assertEqual([row for row in rows if row[0] == "note"],
                         [("note", "second robot", "")])


if __name__ == "__main__":
    unittest.main()
