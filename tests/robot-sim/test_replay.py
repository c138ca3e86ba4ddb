# SPDX-License-Identifier: GPL-3.0-or-later
"""rovanta replay with real processes and files: a lockstep record of the C++ line
follower replayed in the same world, seed and profile follows the original sample for
sample; a record written by the client library on robot-sim's pseudo-terminal (as on a
real robot) is replayed with its frames at their recorded times; a replay repeats byte
for byte; what cannot be replayed is refused in one line. rovanta-scope takes the two
records together and refuses a second file it cannot read before any window opens.

CTest sets ROVANTA_TEST_ROVANTA, ROVANTA_TEST_ROBOT_SIM, ROVANTA_TEST_ROVANTA_SCOPE,
ROVANTA_TEST_EXAMPLES_BIN (the built C++ examples) and PYTHONPATH (the module)."""
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest

from toolpaths import tool_path

ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
ROVANTA = tool_path("ROVANTA_TEST_ROVANTA")
SCOPE = tool_path("ROVANTA_TEST_ROVANTA_SCOPE")
LINE_FOLLOWER = os.path.join(tool_path("ROVANTA_TEST_EXAMPLES_BIN"), "line_follower")
# Only a failure bound for a process to end, long enough for a loaded machine.
WAIT_S = 120
# 19 bytes of 10 bits at 57600 baud.
FRAME_WIRE_S = 19 * 10 / 57600
# The roll, the pitch and the analog inputs move on a clock of their own.
WANDERING = {"compass_roll", "compass_pitch"} | {"analog%d" % i for i in range(6)}

# Opens the robot on its port as a program on a real robot does, with its record in
# $ROVANTA_RECORD: drives, reads, waits on the wall clock, brakes.
REAL_PROGRAM = textwrap.dedent("""
    import sys, rovanta
    with rovanta.Robot(sys.argv[1]) as robot:
        robot.motors(60, 40)
        for step in range(5):
            robot.lines()
            robot.sonar()
        robot.sleep(0.2)
        robot.brake()
        robot.compass()
    """)


def read_record(path):
    """The header and the rows of a record, as docs/run-record.md shows."""
    with open(path, newline="") as f:
        header = json.loads(f.readline()[2:])
        return header, list(csv.DictReader(f))


def of(rows, event):
    return [row for row in rows if row["event"] == event]


class ReplayTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def run_tool(self, *args):
        done = subprocess.run(list(args), capture_output=True, text=True, timeout=WAIT_S,
                              env=dict(os.environ, ROVANTA_ROBOT_SIM=ROBOT_SIM),
                              cwd=self.folder.name)
        return done.returncode, done.stdout, done.stderr

    def replay(self, record, *options):
        output = self.path("replayed.csv")
        status, out, errors = self.run_tool(ROVANTA, "replay", record, "--record", output,
                                            *options)
        self.assertEqual(status, 0, errors)
        self.assertEqual(errors, "")
        return output, out

    def lockstep_record(self, *options, name="lap.csv", profile="ideal"):
        record = self.path(name)
        status, _, errors = self.run_tool(ROVANTA, "run", "--profile", profile, "--for", "10",
                                          "--record", record, *options, "--", LINE_FOLLOWER)
        self.assertEqual(status, 0, errors)
        return record

    def real_record(self):
        """A record of the client library on robot-sim's pseudo-terminal."""
        record = self.path("real.csv")
        sim = subprocess.Popen([ROBOT_SIM, "--plain", "--seed", "2"], stdout=subprocess.PIPE,
                               text=True)
        try:
            port = None
            for line in sim.stdout:
                if line.startswith("port "):
                    port = line.split()[1]
                    break
            self.assertIsNotNone(port, "robot-sim told no port")
            program = subprocess.run([sys.executable, "-c", REAL_PROGRAM, port],
                                     capture_output=True, text=True, timeout=WAIT_S,
                                     env=dict(os.environ, ROVANTA_RECORD=record))
            self.assertEqual(program.returncode, 0, program.stderr)
        finally:
            sim.terminate()
            sim.wait(WAIT_S)
            sim.stdout.close()
        return record

    def test_lockstep_record_replayed_sample_for_sample(self):
        # The typical robot's noise is drawn for the millisecond of each reading, which
        # a frame a microsecond off keeps.
        for profile in ("ideal", "typical"):
            with self.subTest(profile):
                self.replayed_sample_for_sample(profile)

    def replayed_sample_for_sample(self, profile):
        original = self.lockstep_record(profile=profile)
        replayed, summary = self.replay(original, "--profile", profile)
        self.assertRegex(summary, r"^replayed 1\d{3} of 1\d{3} commands over 10\.000 s: "
                                  r"\S+replayed\.csv \(world circle, seed 0, profile "
                                  + profile + r"\)\n$")
        header, rows = read_record(original)
        replay_header, replay_rows = read_record(replayed)
        self.assertEqual(replay_header, dict(header, source="replay"))
        samples, replay_samples = of(rows, "sample"), of(replay_rows, "sample")
        self.assertEqual([s["time_s"] for s in replay_samples], [s["time_s"] for s in samples])
        self.assertEqual(len(samples), 1001)
        # The record keeps the frames' times to the microsecond: the pose and the line
        # readings may come out a last digit apart, everything else is the same but the
        # wandering readings, which may be one step of their clock apart at its ticks.
        for sample, again in zip(samples, replay_samples):
            for column in ("x_cm", "y_cm", "bearing_deg", "speed_cm_s"):
                self.assertLessEqual(abs(float(again[column]) - float(sample[column])), 0.005,
                                     (column, sample["time_s"]))
            for column in ("line%d" % i for i in range(8)):
                self.assertLessEqual(abs(int(again[column]) - int(sample[column])), 2,
                                     (column, sample["time_s"]))
            on_tick = round(float(sample["time_s"]) * 1000) % 100 == 0
            for column in sample:
                if not column.startswith("line") and not column.endswith(("_cm", "_deg")) \
                        and column != "speed_cm_s" and (column not in WANDERING or not on_tick):
                    self.assertEqual(again[column], sample[column], (column, sample["time_s"]))
        # The same commands in the same order, each arriving when it did.
        commands, replay_commands = of(rows, "command"), of(replay_rows, "command")
        self.assertEqual([(c["name"], c["value"]) for c in replay_commands],
                         [(c["name"], c["value"]) for c in commands])
        for command, again in zip(commands, replay_commands):
            self.assertLessEqual(abs(float(again["time_s"]) - float(command["time_s"])), 2e-6)
        self.assertEqual(replay_rows[-1], rows[-1])  # the end row: the time limit
        # The same inputs, the same bytes.
        with open(replayed, "rb") as f:
            first = f.read()
        self.replay(original, "--profile", profile)
        with open(replayed, "rb") as f:
            self.assertEqual(f.read(), first)

    def test_real_robot_record_replayed_at_its_times(self):
        real = self.real_record()
        real_header, real_rows = read_record(real)
        self.assertEqual(real_header["source"], "robot")
        replayed, summary = self.replay(real, "--profile", "typical")
        self.assertIn("(world circle, seed 1, profile typical)", summary)
        header, rows = read_record(replayed)
        self.assertEqual((header["source"], header["world"], header["seed"],
                          header["sample_step_s"], header["profile"]["name"], header["port"]),
                         ("replay", "circle", 1, 0.01, "typical", real_header["port"]))
        # Samples every 10 ms to the real record's end, or to its last frame's arrival
        # (the brake on closing, written just before the end).
        self.assertEqual(real_rows[-1]["event"], "end")
        last = max(float(real_rows[-1]["time_s"]),
                   float(of(real_rows, "command")[-1]["time_s"]) + FRAME_WIRE_S)
        times = [float(s["time_s"]) for s in of(rows, "sample")]
        self.assertEqual(len(times), int(last * 100 + 1e-6) + 1)
        self.assertEqual(times, [round(i * 0.01, 6) for i in range(len(times))])
        self.assertEqual((rows[-1]["event"], rows[-1]["name"]), ("end", "closed"))
        self.assertAlmostEqual(float(rows[-1]["time_s"]), last, delta=2e-6)
        # Every frame the program wrote, in order, served its wire time after it was
        # written, and answered.
        sent, served = of(real_rows, "command"), of(rows, "command")
        self.assertEqual([c["value"] for c in served], [c["value"] for c in sent])
        self.assertGreaterEqual(len(sent), 14)
        for written, arrived in zip(sent, served):
            delay = float(arrived["time_s"]) - float(written["time_s"])
            self.assertAlmostEqual(delay, FRAME_WIRE_S, delta=2e-6)
        self.assertEqual(len(of(rows, "reply")), len(of(real_rows, "reply")))
        # The wheels turned as told, and the robot moved.
        duties = {(s["left_duty"], s["right_duty"]) for s in of(rows, "sample")}
        self.assertIn(("60", "40"), duties)
        first, final = of(rows, "sample")[0], of(rows, "sample")[-1]
        self.assertNotEqual((first["x_cm"], first["y_cm"]), (final["x_cm"], final["y_cm"]))

        # The scope takes the two together; a second file it cannot read is one line
        # and status 2, before any window.
        missing = self.path("missing.csv")
        scope = subprocess.run([SCOPE, real, missing], capture_output=True, text=True,
                               timeout=WAIT_S, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(scope.returncode, 2)
        self.assertRegex(scope.stderr, r"^rovanta-scope: %s: cannot open: [^\n]+\n$"
                         % re.escape(missing))

    def test_what_cannot_be_replayed_is_refused(self):
        thin = self.lockstep_record("--thin-record")
        full = self.lockstep_record(name="full.csv")
        not_record = self.path("notes.txt")
        with open(not_record, "w") as f:
            f.write("shopping list\n")
        cut = self.path("bad-row.csv")
        with open(thin) as f:
            head = f.readline() + f.readline()
        with open(cut, "w") as f:
            f.write(head.replace(',"commands":false', "")
                    + "0.000000,command" + "," * 31 + "read sonar,AA FF Q0\n")
        too_long = self.path("too-long.csv")
        with open(too_long, "w") as f:
            f.write(head.replace(',"commands":false', "") + "86400.5,end" + "," * 31 + "exit,0\n")
        lost_world = self.path("lost-world.csv")
        with open(full) as f:
            text = f.read()
        with open(lost_world, "w") as f:
            f.write(text.replace('"world":"circle"', '"world":"atlantis"', 1))
        fix = r"\(record the run with its commands: ROVANTA_RECORD on a real robot, rovanta " \
              r"run --record without --thin-record, rovanta grade --full-records\)"
        cases = [
            ("thin record", [thin], 2,
             r"lap\.csv: a thin record, without its command rows, cannot be replayed " + fix),
            ("missing file", [self.path("missing.csv")], 2,
             r"missing\.csv: cannot read: No such file or directory"),
            ("not a record", [not_record], 2, r"notes\.txt: line 1: not a run record"),
            ("bad frame bytes", [cut], 2,
             r"bad-row\.csv: line 3: bad frame bytes \"AA FF Q0\" in column value"),
            ("unknown profile", [full, "--profile", "tipical"], 2,
             r"tipical: no such built-in profile"),
            ("unknown world", [full, "--world", "ovall"], 2,
             r"--world ovall: no such world .*did you mean oval\?"),
            ("longer than a day", [too_long], 2,
             r"too-long\.csv: line 3: time 86400\.5 s is more than a day, longer than a "
             r"replay runs"),
            ("record's world not found", [lost_world], 2,
             r"lost-world\.csv: its world \"atlantis\" is not built in, and there is no "
             r"atlantis\.json beside it or in the current folder \(give --world\)"),
            ("no record to write", [full], 2, r"usage: rovanta replay RECORD --record FILE"),
        ]
        for name, args, status, message in cases:
            with self.subTest(name):
                record = [] if name == "no record to write" else \
                    ["--record", self.path("out.csv")]
                profile = [] if "--profile" in args else ["--profile", "ideal"]
                got, out, errors = self.run_tool(ROVANTA, "replay", *args, *profile, *record)
                self.assertEqual(got, status, errors)
                self.assertEqual(out, "")
                self.assertRegex(errors, r"^rovanta replay: (\S+/)?%s[^\n]*\n$" % message)
        # A record with the rows' layout but no command: only the header and an end.
        with open(cut, "w") as f:
            f.write(head.replace(',"commands":false', "") + "0.000000,end" + "," * 31
                    + "closed,\n")
        got, _, errors = self.run_tool(ROVANTA, "replay", cut, "--profile", "ideal", "--record",
                                       self.path("o.csv"))
        self.assertEqual(got, 2)
        self.assertRegex(errors, r"^rovanta replay: \S+bad-row\.csv: no command rows to "
                                 r"replay " + fix + "\n$")
        # The simulated run's record cannot be written: status 3.
        got, _, errors = self.run_tool(ROVANTA, "replay", full, "--profile", "ideal", "--record",
                                       self.path("nowhere/x.csv"))
        self.assertEqual(got, 3)
        self.assertRegex(errors, r"^rovanta replay: cannot write the record \S+nowhere/x\.csv: "
                                 r"No such file or directory\n$")


if __name__ == "__main__":
    unittest.main()
