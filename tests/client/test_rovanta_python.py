# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module rovanta against robot-sim: values come back as Python types,
the with block stops the robot, errors are rovanta exceptions with the library's
messages, and help() has something to say. Then how programs stop: real processes
get real signals while they drive, and robot-sim's list of frames shows each brake;
Ctrl+C ends a waiting call; threads share one Robot. Run with python3 -m unittest;
CTest sets PYTHONPATH to the built module and ROBOT_SIM to the simulator."""
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

import rovanta


class SimulatedRobot:
    """robot-sim in plain mode, its output collected line by line."""

    def __init__(self, *options):
        self.process = subprocess.Popen(
            [os.environ.get("ROBOT_SIM", "robot-sim"), "--plain", "--seed", "3", *options],
            stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.port = self.wait_for(r"^port (\S+)$").group(1)

    def wait_for(self, pattern, start=0):
        """The match of the first output line from `start` on that matches."""
        deadline = time.monotonic() + 10
        expression = re.compile(pattern)
        index = start
        while time.monotonic() < deadline:
            while index < len(self.lines):
                match = expression.search(self.lines[index])
                if match:
                    return match
                index += 1
            line = self.process.stdout.readline()
            if not line:
                break
            self.lines.append(line.rstrip("\n"))
        raise AssertionError("robot-sim never printed " + pattern)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class RobotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = SimulatedRobot()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def test_reads_give_python_values(self):
        with rovanta.Robot(self.sim.port) as robot:
            robot.timeout = 1.0
            self.assertAlmostEqual(robot.battery(), 8.2, delta=0.7)
            self.assertIsInstance(robot.obstacles().left, bool)
            self.assertEqual(robot.button(), 0)
            self.assertEqual(robot.compass().bearing, 90)
            self.assertGreater(robot.sonar(), 0)
            lines = robot.lines()
            self.assertIsInstance(lines, list)
            self.assertEqual(len(lines), 8)
            analog = robot.analog(2)
            self.assertAlmostEqual(analog.volts, analog.raw * 5 / 1023)
            self.assertEqual(robot.port, self.sim.port)
            self.assertEqual(robot.baud, 57600)

    def test_with_block_stops_the_robot(self):
        start = len(self.sim.lines)
        with self.assertRaises(KeyboardInterrupt):
            with rovanta.Robot(self.sim.port) as robot:
                robot.motors(40, -40)
                raise KeyboardInterrupt
        self.assertFalse(robot.is_open)
        duty = self.sim.wait_for(r"motor duty left 40 right -40", start)
        self.assertTrue(duty)
        self.sim.wait_for(r"\| brake", start)

    def test_values_out_of_range_raise(self):
        with rovanta.Robot(self.sim.port) as robot:
            with self.assertRaisesRegex(rovanta.OutOfRangeError,
                                        r'^"motor duty": left duty 101 is out of range '
                                        r"-100\.\.100$"):
                robot.motors(101, 0)
            with self.assertRaises(ValueError):
                robot.buzzer(20)
            with self.assertRaises(rovanta.Error):
                robot.lcd(1, "x" * 17)
            with self.assertRaises(rovanta.OutOfRangeError):
                robot.servo("wrist", 10)

    def test_open_failure_names_port_and_speed(self):
        with self.assertRaisesRegex(rovanta.OpenError,
                                    r"^cannot open /dev/no-such-robot at 9600 baud: "):
            rovanta.Robot("/dev/no-such-robot", 9600)

    def test_every_firmware_speed_opens(self):
        # The opening check reads the battery: it answers only at the robot's speed,
        # the odd rates beyond the classic list included.
        for baud in (9600, 14400, 28800, 115200):
            with self.subTest(baud=baud):
                sim = SimulatedRobot("--firmware-baud", str(baud))
                try:
                    with rovanta.Robot(sim.port, baud) as robot:
                        self.assertEqual(robot.baud, baud)
                        self.assertGreater(robot.sonar(), 0)
                finally:
                    sim.stop()

    def test_silence_raises_no_reply(self):
        master, slave = os.openpty()
        try:
            with rovanta.Robot(os.ttyname(slave), check=False) as robot:
                robot.timeout = 0.05
                with self.assertRaisesRegex(
                        rovanta.NoReplyError,
                        r'^no reply to "read sonar" within 0.05 s on /dev/pts/\d+ at 57600 '
                        r"baud$"):
                    robot.sonar()
        finally:
            os.close(master)
            os.close(slave)

    def test_opening_checks_that_the_robot_answers(self):
        master, slave = os.openpty()
        try:
            with self.assertRaisesRegex(rovanta.OpenError, r"57600.*rovanta-port-doctor"):
                rovanta.Robot(os.ttyname(slave))
            robot = rovanta.Robot()
            robot.timeout = 0.05
            robot.open(os.ttyname(slave), check=False)
            self.assertTrue(robot.is_open)
            robot.close()
        finally:
            os.close(master)
            os.close(slave)

    def test_with_block_without_driving_sends_no_brake(self):
        start = len(self.sim.lines)
        with rovanta.Robot(self.sim.port) as robot:
            robot.battery()
            self.assertFalse(robot.has_driven)
        with rovanta.Robot(self.sim.port) as robot:
            robot.led(True)
        end = self.sim.wait_for(r"\| LED on", start)
        brakes = [line for line in self.sim.lines[start:] if "| brake" in line]
        self.assertEqual(brakes, [], end)

    def test_help_reads_well(self):
        self.assertIn("with block", rovanta.Robot.__doc__)
        for name in ("battery", "lines", "motors", "servo", "lcd"):
            self.assertTrue(getattr(rovanta.Robot, name).__doc__, name)
        self.assertTrue(issubclass(rovanta.LinkLostError, rovanta.Error))
        for doc in (rovanta.Robot.__doc__, rovanta.Robot.__init__.__doc__,
                    rovanta.Robot.open.__doc__):
            self.assertRegex(doc, r"(?s)checks that the robot answers.*57600.*"
                                  r"rovanta-port-doctor.*check=False.*IR emitters")
        self.assertRegex(rovanta.Robot.__doc__, r"SIGTERM and SIGHUP")


# A program that drives until a signal ends it; the parent sends the signal once it
# says "ready" (and, for a waiting call, once robot-sim has the call's frame).
CHILD = r"""
import signal, sys, time, rovanta
port, mode, number = sys.argv[1], sys.argv[2], int(sys.argv[3])
if mode == "own handler":
    signal.signal(number, lambda *args: sys.exit(5))
def run(robot):
    if mode != "no driving":
        robot.motors(30, 30)
    print("ready", flush=True)
    if mode == "waiting call":
        robot.timeout = 5.0
        robot.sonar()
    time.sleep(30)
if mode == "no with block":
    robot = rovanta.Robot(port)
    run(robot)
else:
    with rovanta.Robot(port, check=mode != "waiting call") as robot:
        run(robot)
"""


class StopTest(unittest.TestCase):
    """Each end a program can catch brakes a robot that drove, exactly once, and ends
    the process as the signal says; a robot that never drove gets no brake."""

    @classmethod
    def setUpClass(cls):
        cls.sim = SimulatedRobot()
        cls.deaf_sim = SimulatedRobot("--drop", "1")  # hears every frame, answers none

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.deaf_sim.stop()

    def brakes_after(self, sim, start):
        """The brake frames robot-sim got from `start` on, up to a marker frame sent
        once the program has ended."""
        with rovanta.Robot(sim.port, check=False) as robot:
            robot.led(True)
        end = start
        while True:
            match = sim.wait_for(r"\| LED on", end)
            end = sim.lines.index(match.string, end)
            if end >= start:
                break
        return [line for line in sim.lines[start:end] if "| brake" in line]

    def test_signals_brake_the_robot(self):
        rows = [
            # mode, signal, return code (negative: ended by that signal), brakes
            ("with block", signal.SIGTERM, -signal.SIGTERM, 1),
            ("with block", signal.SIGHUP, -signal.SIGHUP, 1),
            ("with block", signal.SIGINT, -signal.SIGINT, 1),
            ("no with block", signal.SIGTERM, -signal.SIGTERM, 1),
            ("no with block", signal.SIGHUP, -signal.SIGHUP, 1),
            ("waiting call", signal.SIGTERM, -signal.SIGTERM, 1),
            ("waiting call", signal.SIGINT, -signal.SIGINT, 1),
            ("own handler", signal.SIGTERM, 5, 1),
            ("no driving", signal.SIGTERM, -signal.SIGTERM, 0),
        ]
        for mode, number, code, brakes in rows:
            with self.subTest(mode=mode, signal=number.name):
                sim = self.deaf_sim if mode == "waiting call" else self.sim
                start = len(sim.lines)
                child = subprocess.Popen([sys.executable, "-c", CHILD, sim.port, mode,
                                          str(int(number))],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         text=True)
                try:
                    self.assertEqual(child.stdout.readline(), "ready\n")
                    if mode == "waiting call":
                        sim.wait_for(r"\| read sonar", start)
                    sent = time.monotonic()
                    child.send_signal(number)
                    child.wait(10)
                    # Well before the call's 5 s timeout; how soon: bench/ figures.
                    self.assertLess(time.monotonic() - sent, 2)
                finally:
                    if child.poll() is None:
                        child.kill()
                    _, errors = child.communicate()
                self.assertEqual(child.returncode, code, errors)
                self.assertEqual(len(self.brakes_after(sim, start)), brakes)

    def test_stop_signal_handlers_come_and_go(self):
        self.assertIs(signal.getsignal(signal.SIGTERM), signal.SIG_DFL)
        own = signal.signal(signal.SIGHUP, lambda *args: None)
        try:
            with rovanta.Robot(self.sim.port):
                with rovanta.Robot(self.deaf_sim.port, check=False):
                    self.assertIs(signal.getsignal(signal.SIGTERM), rovanta._on_stop_signal)
                self.assertIs(signal.getsignal(signal.SIGTERM), rovanta._on_stop_signal)
                self.assertIsNot(signal.getsignal(signal.SIGHUP), rovanta._on_stop_signal)
            self.assertIs(signal.getsignal(signal.SIGTERM), signal.SIG_DFL)
        finally:
            signal.signal(signal.SIGHUP, own)

    def test_ctrl_c_ends_a_waiting_call(self):
        master, slave = os.openpty()
        try:
            with rovanta.Robot(os.ttyname(slave), check=False) as robot:
                robot.timeout = 5.0
                timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
                start = time.monotonic()
                timer.start()
                with self.assertRaises(KeyboardInterrupt):
                    robot.sonar()
                self.assertLess(time.monotonic() - start, 2)
                timer.join()
        finally:
            os.close(master)
            os.close(slave)


class ThreadTest(unittest.TestCase):
    def test_threads_share_one_robot(self):
        """Threads making mixed calls on one Robot: every call returns a right value
        or raises rovanta.Error, no crash, no hang, no Qt warning. The full-size run
        (8 threads x 500 calls) is in docs/reliability.md."""
        sim = SimulatedRobot()
        try:
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                  "rovanta_threads.py")
            result = subprocess.run([sys.executable, script, sim.port, "--threads", "4",
                                     "--calls", "100"],
                                    capture_output=True, text=True, timeout=60)
        finally:
            sim.stop()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
