# SPDX-License-Identifier: GPL-3.0-or-later
"""rovanta calibrate against robot-sim in lockstep, in the calibration world, as real
processes: for each of three robots whose profiles the script does not see
(calibration-profiles/), the fitted values come back within the tolerances below, and
rovanta run takes the written file. The asking through a pipe: Enter, s and q, the step
skipped, the robot braked on q; the robot braked when the run's time limit stops it.

Run by hand with --table after "source build/env.sh", it prints the table of
docs/simulator.md ("How well the calibration fits"), each fitted value against the true
one for the three robots, with the rovanta and robot-sim on the PATH:
    python3 tests/robot-sim/test_calibrate.py --table

CTest sets ROVANTA_TEST_ROVANTA and ROVANTA_TEST_ROBOT_SIM."""
import csv
import json
import os
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from toolpaths import tool_path

HERE = os.path.dirname(os.path.abspath(__file__))
PROFILES = os.path.join(HERE, "calibration-profiles")
ROBOTS = ("weak-left", "weak-right", "sluggish")
SEED = 1

# How far each fitted value may be from the true one: a share of the true value, or an
# amount in the value's unit.
TOLERANCES = {
    "left_top_speed_cm_s": ("share", 0.10),
    "right_top_speed_cm_s": ("share", 0.10),
    "motor_dead_band_percent": ("amount", 3),
    "motor_time_constant_s": ("share", 0.20),
    "compass_noise_sd_deg": ("share", 0.20),
    "brake_distance_cm": ("share", 0.25),
    "battery_start_v": ("amount", 0.02),
    "battery_sag_v": ("amount", 0.05),
    "line_noise_sd_counts": ("share", 0.20),
    "line_offset_spread_counts": ("share", 0.50),
    "line_gain_spread_percent": ("share", 0.50),
    "sonar_noise_sd_cm": ("share", 0.30),
    "sonar_noise_sd_per_m_cm": ("amount", 0.5),
    "sonar_miss_chance": ("amount", 0.02),
    "sonar_range_cm": ("amount", 1),
}


def profile_path(robot):
    return os.path.join(PROFILES, robot + ".json")


def run(args, **options):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **options)


def tools():
    """rovanta, with the environment in which rovanta run finds robot-sim."""
    if "ROVANTA_TEST_ROVANTA" not in os.environ and shutil.which("rovanta"):
        return shutil.which("rovanta")  # by hand, for the table
    os.environ["ROVANTA_ROBOT_SIM"] = tool_path("ROVANTA_TEST_ROBOT_SIM")
    return tool_path("ROVANTA_TEST_ROVANTA")


def calibrate(rovanta, robot, folder, name=None):
    """The profile fitted to this robot, and what calibrate printed."""
    out = os.path.join(folder, robot + "-fitted.json")
    result = run([rovanta, "run", "--world", "calibration", "--seed", str(SEED),
                  "--profile", profile_path(robot), "--for", "120", "--",
                  rovanta, "calibrate", "--yes", "--out", out]
                 + (["--name", name] if name else []))
    if result.returncode != 0:
        raise AssertionError(result.stdout + result.stderr)
    with open(out, encoding="utf-8") as f:
        return json.load(f), result.stdout


def error_of(key, true, fitted):
    """The error as the tolerance counts it, and the tolerance."""
    kind, allowed = TOLERANCES[key]
    if kind == "share":
        return abs(fitted - true) / true, allowed
    return abs(fitted - true), allowed


class Lines:
    """robot-sim's output, read as it comes, line by line."""

    def __init__(self, stream):
        self.stream = stream
        self.pending = b""

    def until(self, text, bound=60):
        """Reads lines until one holds the text, and returns it; None if none came within
        the (generous) bound for each piece of output."""
        with selectors.DefaultSelector() as selector:
            selector.register(self.stream, selectors.EVENT_READ)
            while True:
                while b"\n" in self.pending:
                    line, self.pending = self.pending.split(b"\n", 1)
                    if text.encode() in line:
                        return line.decode()
                if not selector.select(bound):
                    return None
                more = os.read(self.stream.fileno(), 65536)
                if not more:
                    return None
                self.pending += more

    def rest(self):
        """The lines still to come, up to the end of the output."""
        while more := os.read(self.stream.fileno(), 65536):
            self.pending += more
        return self.pending.decode().splitlines()


def commands(record):
    """The command rows' names, in order."""
    with open(record, newline="", encoding="utf-8") as f:
        rows = [row for row in csv.reader(f) if not row[0].startswith("#")]
    header = rows[0]
    event, name = header.index("event"), header.index("name")
    return [row[name] for row in rows[1:] if row[event] == "command"]


class CalibrateTest(unittest.TestCase):
    def setUp(self):
        self.rovanta = tools()
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_fits_come_back_within_their_tolerances(self):
        for robot in ROBOTS:
            with self.subTest(robot=robot):
                with open(profile_path(robot), encoding="utf-8") as f:
                    truth = json.load(f)
                # The last one named on the command line, the others after their file.
                name = "lab robot 3" if robot == ROBOTS[-1] else None
                fitted, printed = calibrate(self.rovanta, robot, self.folder.name, name)
                for key in TOLERANCES:
                    if key == "sonar_range_cm" and truth["sonar_miss_chance"] == 0:
                        # No echo is missed: the range is not seen, and left as typical.
                        self.assertIn("sonar_range_cm", printed.split("Not determined")[1])
                        continue
                    error, allowed = error_of(key, truth[key], fitted[key])
                    self.assertLessEqual(error, allowed, f"{key}: {fitted[key]} for"
                                         f" {truth[key]}\n{printed}")
                    self.assertRegex(printed, rf"\n  {key} +[0-9.]+ \u00b1 [0-9.]+\n")
                # --yes asks nothing; what is not measured is the typical robot's, and
                # said so.
                self.assertNotIn("Enter to go on", printed)
                for key, value in (("compass_offset_deg", 3), ("wall_friction", 0.4)):
                    self.assertEqual(fitted[key], value)
                    self.assertIn(key, fitted["description"])
                    self.assertRegex(printed.split("Not determined")[1], rf"\n  {key} +{value} \(")
                # Named, and taken by the simulator, every value as written.
                self.assertEqual(fitted["name"], name or robot + "-fitted")
                record = self.path("taken.csv")
                result = run([self.rovanta, "run", "--world", "calibration", "--profile",
                              self.path(robot + "-fitted.json"), "--record", record, "--",
                              "true"])
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(record, encoding="utf-8") as f:
                    taken = json.loads(f.readline()[2:])["profile"]
                del fitted["description"]
                self.assertEqual(taken, fitted)

    def test_answers_through_a_pipe(self):
        # The answers; the questions asked; the straight drives; the brakes sent: each
        # driven step brakes twice (at its end, and after it), and q or the end of the
        # input once more.
        cases = [
            ("q\n", 1, 0, 1),
            ("", 1, 0, 1),
            # An answer it does not know, step 1 skipped, step 2 driven, q at step 3.
            ("x\ns\n\nq\n", 4, 1, 3),
        ]
        for answers, asked, drives, brakes in cases:
            with self.subTest(answers=answers):
                record, out = self.path("asked.csv"), self.path("asked.json")
                result = run([self.rovanta, "run", "--world", "calibration", "--profile",
                              profile_path("weak-left"), "--record", record, "--",
                              self.rovanta, "calibrate", "--out", out], input=answers)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn("program: exit 1", result.stdout)
                self.assertEqual(result.stdout.count("Enter to go on, s to skip this step, q"
                                                     " to stop: "), asked)
                self.assertEqual("Please answer with Enter, s or q." in result.stdout,
                                 "x" in answers)
                self.assertEqual("Skipped." in result.stdout, "s" in answers)
                self.assertIn("Stopped: the robot is braked, and nothing is written.",
                              result.stdout)
                self.assertFalse(os.path.exists(out))
                sent = commands(record)
                duties = [name for name in sent if name.startswith("motor duty")]
                # No pivot (one wheel still): only the straight drive, on both wheels.
                self.assertEqual(len(duties), drives, sent)
                self.assertTrue(all(" 0 " not in name + " " for name in duties), duties)
                self.assertEqual(sum(name.startswith("brake") for name in sent), brakes)
                self.assertTrue(sent[-1].startswith("brake"), sent[-3:])

    def test_braked_when_stopped_by_a_signal(self):
        # On robot-sim's pseudo-terminal, on the real clock: the signal comes once the
        # robot is seen to drive, and a brake must follow.
        for signal_number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=signal_number.name):
                sim = subprocess.Popen([os.environ["ROVANTA_ROBOT_SIM"], "--plain",
                                        "--profile", profile_path("weak-left")],
                                       stdout=subprocess.PIPE, bufsize=0)
                self.addCleanup(sim.stdout.close)
                self.addCleanup(sim.wait, 30)
                self.addCleanup(sim.terminate)
                lines = Lines(sim.stdout)
                port = lines.until("/dev/").split()[1]
                calibrating = subprocess.Popen(
                    [self.rovanta, "calibrate", "--port", port, "--yes", "--out",
                     self.path("never.json")], stdout=subprocess.DEVNULL,
                    stderr=subprocess.PIPE, text=True)
                self.addCleanup(calibrating.stderr.close)
                self.assertIsNotNone(lines.until("| motor duty left 100 right 0 |"))
                calibrating.send_signal(signal_number)
                self.assertEqual(calibrating.wait(60), status)
                self.assertEqual(calibrating.stderr.read(),
                                 "rovanta: calibrate: interrupted, the robot is braked\n")
                sim.terminate()
                driven = [line for line in lines.rest() if "| motor duty" in line
                          or "| brake" in line]
                self.assertIn("| brake ", driven[-1])
                self.assertFalse(os.path.exists(self.path("never.json")))

    def test_bad_command_lines(self):
        cases = [
            ([], 2, "rovanta: calibrate needs --out FILE, the profile to write\n"),
            (["--out", "/no/such/folder/p.json"], 3,
             "rovanta: calibrate: --out /no/such/folder/p.json: cannot be written: No such"
             " file or directory\n"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                record = self.path("bad.csv")
                result = run([self.rovanta, "run", "--world", "calibration", "--profile",
                              "typical", "--record", record, "--",
                              self.rovanta, "calibrate", "--yes", *args])
                self.assertIn(f"program: exit {status}", result.stdout)
                self.assertEqual(result.stderr, message)
                self.assertFalse(any(name.startswith("motor duty")
                                     for name in commands(record)))


def table(rovanta):
    """The markdown table of the true and fitted values of the three robots: for each
    key, true value, fitted value and error for each robot."""
    cells = {key: [] for key in TOLERANCES}
    with tempfile.TemporaryDirectory() as folder:
        for robot in ROBOTS:
            with open(profile_path(robot), encoding="utf-8") as f:
                truth = json.load(f)
            fitted, _ = calibrate(rovanta, robot, folder)
            for key, (kind, _) in TOLERANCES.items():
                if key == "sonar_range_cm" and truth["sonar_miss_chance"] == 0:
                    cells[key].append(f"{truth[key]:g}, not seen")
                    continue
                error, _ = error_of(key, truth[key], fitted[key])
                shown = f"{100 * error:.0f} %" if kind == "share" else f"{error:.2g}"
                cells[key].append(f"{truth[key]:g} \u2192 {fitted[key]:g} ({shown})")
    rows = ["| key | tolerance | " + " | ".join(ROBOTS) + " |", "|---" * (2 + len(ROBOTS)) + "|"]
    for key, (kind, allowed) in TOLERANCES.items():
        tolerance = f"{100 * allowed:.0f} %" if kind == "share" else f"{allowed:g}"
        rows.append(f"| `{key}` | {tolerance} | " + " | ".join(cells[key]) + " |")
    return "\n".join(rows)


if __name__ == "__main__":
    if sys.argv[1:] == ["--table"]:
        print(table(tools()))
    else:
        unittest.main()
