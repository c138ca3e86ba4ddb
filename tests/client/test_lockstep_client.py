# SPDX-License-Identifier: GPL-3.0-or-later
"""The client library's side of robot-sim --lockstep, with real programs under rovanta
run: what a program sent reaches the simulated robot however the program ends (exit()
with the Robot open, a crash right after a brake, a robot.sleep or a time.sleep, the end
without closing), so that the record holds all that it did; a second Robot of a C++
program fails at once as a busy port, and the first goes on (Python's is in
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
