# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module rovanta against robot-sim: values come back as Python types,
the with block stops the robot, errors are rovanta exceptions with the library's
messages, and help() has something to say. Run with python3 -m unittest; CTest sets
PYTHONPATH to the built module and ROBOT_SIM to the simulator."""
import os
import re
import subprocess
import time
import unittest

import rovanta


class SimulatedRobot:
    """robot-sim in plain mode, its output collected line by line."""

    def __init__(self):
        self.process = subprocess.Popen(
            [os.environ.get("ROBOT_SIM", "robot-sim"), "--plain", "--seed", "3"],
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
            robot.timeout = 1000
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

    def test_silence_raises_no_reply(self):
        master, slave = os.openpty()
        try:
            with rovanta.Robot(os.ttyname(slave)) as robot:
                robot.timeout = 50
                with self.assertRaisesRegex(
                        rovanta.NoReplyError,
                        r'^no reply to "read sonar" within 50 ms on /dev/pts/\d+ at 57600 '
                        r"baud$"):
                    robot.sonar()
        finally:
            os.close(master)
            os.close(slave)

    def test_help_reads_well(self):
        self.assertIn("with block", rovanta.Robot.__doc__)
        for name in ("battery", "lines", "motors", "servo", "stop", "lcd"):
            self.assertTrue(getattr(rovanta.Robot, name).__doc__, name)
        self.assertTrue(issubclass(rovanta.LinkLostError, rovanta.Error))


if __name__ == "__main__":
    unittest.main()
