# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python package rovanta against robot-sim: values come back as Python types
that unpack, compare and print; numbers sent are rounded, and wrong types and values
are refused in one line naming the argument; errors are rovanta exceptions with the
library's messages and the built-in bases (OSError with errno for a port that does not
open); the port is found without a name; help() has something to say. Then how
programs stop: real processes get real signals while they drive, and robot-sim's list
of frames shows each brake; Ctrl+C ends a waiting call; threads share one Robot. The
stubs are checked by mypy.stubtest (python_rovanta_stubs). Run with python3 -m
unittest; CTest sets PYTHONPATH to the built package and ROVANTA_TEST_ROBOT_SIM to
the simulator."""
import contextlib
import csv
import decimal
import errno
import fractions
import itertools
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import rovanta
from ptys import open_unlocked_pty
from toolpaths import tool_path

ROBOT_SIM = tool_path("ROVANTA_TEST_ROBOT_SIM")
# How long the tests wait for robot-sim's lines and for programs to end: only a failure
# bound, long enough for a loaded machine.
WAIT_S = 30


class SimulatedRobot:
    """robot-sim in plain mode, its output collected line by line."""

    def __init__(self, *options):
        self.process = subprocess.Popen(
            [ROBOT_SIM, "--plain", "--seed", "3", *options],
            stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.last = 0
        self.port = self.wait_for(r"^port (\S+)$").group(1)

    def wait_for(self, pattern, start=0):
        """The match of the first output line from `start` on that matches; its index
        is kept in `last`."""
        deadline = time.monotonic() + WAIT_S
        expression = re.compile(pattern)
        index = start
        while time.monotonic() < deadline:
            while index < len(self.lines):
                match = expression.search(self.lines[index])
                if match:
                    self.last = index
                    return match
                index += 1
            line = self.process.stdout.readline()
            if not line:
                break
            self.lines.append(line.rstrip("\n"))
        raise AssertionError("robot-sim never printed " + pattern)

    def stop(self):
        self.process.terminate()
        self.process.wait(WAIT_S)
        self.process.stdout.close()


def read_bytes(fd, count):
    """`count` bytes from `fd`, as they come."""
    data = b""
    while len(data) < count:
        data += os.read(fd, count - len(data))
    return data


@contextlib.contextmanager
def environment(name, value):
    """$name set to value (None: unset) for the block."""
    saved = os.environ.get(name)
    if value is None:
        os.environ.pop(name, None)
    else:
        os.environ[name] = value
    try:
        yield
    finally:
        if saved is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = saved


class SimTest(unittest.TestCase):
    """Tests on a robot-sim of their own."""

    @classmethod
    def setUpClass(cls):
        cls.sim = SimulatedRobot()
        cls.marks = itertools.count(1)

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def mark(self, robot):
        """Sends a frame of its own and waits for robot-sim's line of it: the index of
        the line after, where the frames sent from now on are listed."""
        text = "mark %d" % next(self.marks)
        robot.lcd(2, text)
        self.sim.wait_for(r'\| LCD line 2 "%s"' % text)
        return self.sim.last + 1

    def sent(self, robot, call, pattern):
        """The match of robot-sim's line for the frame `call` sends."""
        start = self.mark(robot)
        call()
        return self.sim.wait_for(pattern, start)

    def assert_nothing_sent(self, call, error):
        """`call` raises `error` and sends nothing; the error."""
        with rovanta.Robot(self.sim.port, check=False) as robot:
            start = self.mark(robot)
            with self.assertRaises(error) as raised:
                call(robot)
            end = self.mark(robot) - 1
        self.assertEqual(self.sim.lines[start:end], [])
        return raised.exception


class RobotTest(SimTest):
    def test_reads_give_python_values(self):
        with rovanta.Robot(self.sim.port) as robot:
            robot.timeout = 1
            self.assertEqual(robot.timeout, 1.0)
            self.assertAlmostEqual(robot.battery(), 8.2, delta=0.7)
            left, right = robot.obstacles()
            self.assertIsInstance(left, bool)
            self.assertEqual(robot.button(), 0)
            bearing, roll, pitch = robot.compass()
            self.assertEqual((type(bearing), type(roll), type(pitch)), (int, int, int))
            self.assertAlmostEqual(bearing, 90, delta=10)  # facing east, as the compass reads
            self.assertIsInstance(robot.sonar(), int)
            self.assertGreater(robot.sonar(), 0)
            lines = robot.lines()
            self.assertEqual([type(value) for value in lines], [int] * 8)
            self.assertIsInstance(lines, tuple)
            raw, volts = robot.analog(2)
            self.assertIsInstance(raw, int)
            self.assertAlmostEqual(volts, raw * 5 / 1023)
            self.assertEqual(robot.port, self.sim.port)
            self.assertEqual(robot.baud, 57600)
            self.assertEqual(repr(robot),
                             "<rovanta.Robot on %s at 57600 baud>" % self.sim.port)
        self.assertEqual(repr(robot), "<rovanta.Robot, closed>")

    def test_values_compare_and_print(self):
        rows = [
            (rovanta.Obstacles(left=False, right=True), (False, True),
             "Obstacles(left=False, right=True)"),
            (rovanta.Compass(90, -3, 4), (90, -3, 4), "Compass(bearing=90, roll=-3, pitch=4)"),
            (rovanta.Analog(512, 2.5), (512, 2.5), "Analog(raw=512, volts=2.5)"),
            (rovanta.PortInfo("/dev/ttyUSB0", "USB serial", "Maker", True),
             ("/dev/ttyUSB0", "USB serial", "Maker", True),
             "PortInfo(path='/dev/ttyUSB0', description='USB serial', maker='Maker', "
             "usb=True)"),
        ]
        for value, as_tuple, text in rows:
            with self.subTest(text):
                self.assertEqual(value, as_tuple)
                self.assertEqual(repr(value), text)
        self.assertTrue(all(isinstance(port, rovanta.PortInfo) for port in rovanta.ports()))

    def test_wrong_types_name_the_argument(self):
        rows = [
            (lambda r: r.motors("40", 0), "motors(): left must be a number, not str"),
            (lambda r: r.motors(40, None), "motors(): right must be a number, not NoneType"),
            (lambda r: r.motors(True, 0), "motors(): left must be a number, not bool"),
            (lambda r: r.buzzer([440]), "buzzer(): hertz must be a number, not list"),
            (lambda r: r.servo("pan", "90"), "servo(): position must be a number, not str"),
            (lambda r: r.servo(1, 90),
             "servo(): name must be a rovanta.Servo or a str, not int"),
            (lambda r: r.drive(rovanta.Servo.PAN, 50),
             "drive(): direction must be a rovanta.Direction or a str, not Servo"),
            (lambda r: r.drive("forward", "fast"),
             "drive(): speed must be a number, not str"),
            (lambda r: r.lcd(1, 42),
             "lcd(): text must be a str, not int (str(value) makes one)"),
            (lambda r: r.lcd(1.0, "x"), "lcd(): line must be an int, not float"),
            (lambda r: r.led("off"), "led(): on must be True or False, not str"),
            (lambda r: r.analog("2"), "analog(): channel must be an int, not str"),
            (lambda r: setattr(r, "timeout", "1"), "timeout(): seconds must be a number, "
                                                   "not str"),
            (lambda r: r.sleep(None), "sleep(): seconds must be a number, not NoneType"),
            (lambda r: r.log("x", [1]), "log(): value must be a number or a str, not list"),
            (lambda r: r.log(1, 2), "log(): name must be a str, not int"),
            (lambda r: r.record(3), "record(): path must be a str or a path, not int"),
            (lambda r: r.open(3), "open(): port must be a str or a path, not int"),
            (lambda r: rovanta.Robot(baud=57600.0), "Robot(): baud must be an int, not float"),
        ]
        for call, message in rows:
            with self.subTest(message):
                error = self.assert_nothing_sent(call, TypeError)
                self.assertEqual(str(error), message)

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
            with self.assertRaisesRegex(rovanta.OutOfRange,
                                        r'^"motor duty": left duty 101 is out of range '
                                        r"-100\.\.100$"):
                robot.motors(101, 0)
            with self.assertRaises(ValueError):
                robot.buzzer(20)
            with self.assertRaises(rovanta.Error):
                robot.lcd(1, "x" * 17)
            with self.assertRaises(rovanta.OutOfRange):
                robot.servo("wrist", 10)
            with self.assertRaisesRegex(rovanta.OutOfRange, "not a character"):
                robot.lcd(1, "bad \udc80")  # what os.fsdecode() makes of stray bytes

    def test_exceptions_have_built_in_bases(self):
        rows = [
            (rovanta.OpenFailed, OSError),
            (rovanta.NoReply, TimeoutError),
            (rovanta.LinkLost, ConnectionError),
            (rovanta.OutOfRange, ValueError),
            (rovanta.BadReply, rovanta.Error),
        ]
        for error, base in rows:
            with self.subTest(error.__name__):
                self.assertTrue(issubclass(error, rovanta.Error))
                self.assertTrue(issubclass(error, base))
        self.assertFalse(issubclass(rovanta.BadReply, OSError))
        self.assertFalse(issubclass(rovanta.BadReply, ValueError))

    def test_system_errors_have_errno(self):
        def lost_link():
            master, slave = open_unlocked_pty()
            with rovanta.Robot(os.ttyname(slave), check=False) as robot:
                os.close(slave)
                os.close(master)
                robot.sonar()

        with rovanta.Robot(self.sim.port) as holder:
            rows = [
                # what fails, the error, its errno, its message
                (lambda: rovanta.Robot("/dev/no-such-robot", 9600), rovanta.OpenFailed,
                 errno.ENOENT, r"^cannot open /dev/no-such-robot at 9600 baud: "),
                (lambda: rovanta.Robot(holder.port), rovanta.OpenFailed, errno.EBUSY,
                 r"^port %s is busy: held by " % holder.port),
                (lost_link, rovanta.LinkLost, errno.EIO,
                 r'^link lost during "read sonar" on /dev/pts/\d+ at 57600 baud: '),
            ]
            for call, kind, number, message in rows:
                with self.subTest(errno=errno.errorcode[number]):
                    try:
                        call()
                    except OSError as error:
                        self.assertIsInstance(error, kind)
                        self.assertEqual(error.errno, number)
                        self.assertEqual(error.strerror, os.strerror(number))
                        self.assertRegex(str(error), message)
                    else:
                        self.fail("no error")

    def test_time_sleep_is_left_alone_on_a_serial_port(self):
        # Only the simulated robot of "rovanta run" hears of time.sleep
        # (tests/robot-sim/test_lockstep.py).
        plain = time.sleep
        with rovanta.Robot(self.sim.port) as robot:
            self.assertIs(time.sleep, plain)
            robot.battery()
        self.assertIs(time.sleep, plain)

    def test_finds_the_port_without_a_name(self):
        with environment("ROVANTA_PORT", self.sim.port):
            self.assertEqual(rovanta.find_port(), self.sim.port)
            with rovanta.Robot() as robot:
                self.assertEqual(robot.port, self.sim.port)
                robot.close()
                robot.open()
                self.assertTrue(robot.is_open)
        if any(port.usb for port in rovanta.ports()):
            self.skipTest("a USB serial adapter is plugged in: it would be found")
        for value in (None, ""):
            with self.subTest(ROVANTA_PORT=value), environment("ROVANTA_PORT", value):
                with self.assertRaises(rovanta.OpenFailed) as raised:
                    rovanta.Robot()
                message = str(raised.exception)
                self.assertRegex(message, r"^no port given \(ROVANTA_PORT is not set\) and "
                                          r"no USB serial adapter found; ports: ")
                for port in rovanta.ports():
                    self.assertIn(port.path, message)
                with self.assertRaises(OSError):
                    rovanta.find_port()

    def test_open_failure_names_port_and_speed(self):
        with self.assertRaisesRegex(rovanta.OpenFailed,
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
        master, slave = open_unlocked_pty()
        try:
            with rovanta.Robot(os.ttyname(slave), check=False) as robot:
                robot.timeout = 0.05
                with self.assertRaisesRegex(
                        TimeoutError,
                        r'^no reply to "read sonar" within 0\.05 s on /dev/pts/\d+ at 57600 '
                        r"baud$") as raised:
                    robot.sonar()
                self.assertIsInstance(raised.exception, rovanta.NoReply)
                self.assertIsNone(raised.exception.errno)
        finally:
            os.close(master)
            os.close(slave)

    def test_opening_checks_that_the_robot_answers(self):
        master, slave = open_unlocked_pty()
        try:
            with self.assertRaisesRegex(rovanta.OpenFailed, r"57600.*rovanta-port-doctor"):
                rovanta.Robot(os.ttyname(slave))
            robot = rovanta.Robot(os.ttyname(slave), check=False)
            self.assertTrue(robot.is_open)
            robot.close()
        finally:
            os.close(master)
            os.close(slave)

    def test_with_block_without_driving_sends_no_brake(self):
        with rovanta.Robot(self.sim.port, check=False) as robot:
            start = self.mark(robot)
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
        for name in ("battery", "lines", "motors", "servo", "drive", "brake", "lcd"):
            self.assertTrue(getattr(rovanta.Robot, name).__doc__, name)
        self.assertFalse(hasattr(rovanta.Robot, "stop"))
        scales = [
            ("lines", r"0\.\.1023: higher is darker"),
            ("sonar", r"\bcm\b"),
            ("analog", r"raw 0\.\.1023, volts 0\.\.5"),
            ("obstacles", r"IR emitters on"),
            ("battery", r"volts"),
            ("timeout", r"seconds"),
            ("quiet_gap", r"seconds"),
            ("log", r"name is a str\. value is a number .* or a str.* 32000 bytes"),
            ("buzzer", r"0 stops it"),
            ("buzzer_off", r"buzzer\(0\)"),
        ]
        for name, scale in scales:
            with self.subTest(name):
                self.assertRegex(" ".join(getattr(rovanta.Robot, name).__doc__.split()),
                                 scale)
        for doc in (rovanta.Robot.__doc__, rovanta.Robot.__init__.__doc__,
                    rovanta.Robot.open.__doc__):
            self.assertRegex(doc, r"(?s)checks that the robot answers.*57600.*"
                                  r"rovanta-port-doctor.*check=False.*IR emitters")
        self.assertRegex(rovanta.Robot.__doc__, r"SIGTERM and SIGHUP")


class ArgumentTest(SimTest):
    """Numbers and words sent to the robot. These tests drive robot-sim's robot, so
    they have their own: RobotTest reads the compass of one that never moved."""

    def test_numbers_are_rounded(self):
        rows = [
            # call, pattern of robot-sim's line, the numbers it must show
            (lambda r: r.motors(40.4, -40.6), r"motor duty left (\S+) right (\S+)", "40 -41"),
            (lambda r: r.motors(40.5, 41.5), r"motor duty left (\S+) right (\S+)", "40 42"),
            (lambda r: r.motors(fractions.Fraction(81, 2), decimal.Decimal("-7.51")),
             r"motor duty left (\S+) right (\S+)", "40 -8"),
            (lambda r: r.motors(-0.4, 99.5), r"motor duty left (\S+) right (\S+)", "0 100"),
            (lambda r: r.drive("forward", 60.7), r"motor duty left (\S+) right (\S+)",
             "61 61"),
            (lambda r: r.buzzer(440.49), r"buzzer (\S+) Hz", "440"),
            (lambda r: r.buzzer(0), r"buzzer (\S+) Hz", "0"),
            (lambda r: r.buzzer_off(), r"buzzer (\S+) Hz", "0"),
            (lambda r: r.servo("tilt", 254.5), r"tilt servo (\S+)", "254"),
        ]
        with rovanta.Robot(self.sim.port) as robot:
            for number, (call, pattern, shown) in enumerate(rows):
                with self.subTest(row=number, shown=shown):
                    match = self.sent(robot, lambda: call(robot), r"\| " + pattern)
                    self.assertEqual(" ".join(match.groups()), shown)

    def test_numbers_out_of_range_send_nothing(self):
        rows = [
            (lambda r: r.motors(100.6, 0), r"left duty 101 is out of range -100\.\.100$"),
            (lambda r: r.motors(0, -1e12), r"right duty -\d+ is out of range -100\.\.100$"),
            (lambda r: r.motors(float("inf"), 0), r"out of range -100\.\.100$"),
            (lambda r: r.motors(float("nan"), 0), r"^motors\(\): left is not a number"),
            (lambda r: r.servo("pan", 255.5), r"256 is out of range 0\.\.255$"),
            (lambda r: r.buzzer(30.4),
             r"30 is out of range 31\.\.12000 \(0 stops the buzzer\)$"),
            (lambda r: r.drive("back", 100.6), r"101 is out of range 0\.\.100$"),
        ]
        for number, (call, message) in enumerate(rows):
            with self.subTest(row=number):
                error = self.assert_nothing_sent(call, rovanta.OutOfRange)
                self.assertRegex(str(error), message)
                self.assertIsInstance(error, ValueError)

    def test_drive_takes_directions_and_their_words(self):
        rows = [
            (rovanta.Direction.FORWARD, "forward", "60 60"),
            (rovanta.Direction.FORWARD_RIGHT, "forward-right", "60 30"),
            (rovanta.Direction.RIGHT, "right", "60 -60"),
            (rovanta.Direction.BACK_RIGHT, "back-right", "-60 -30"),
            (rovanta.Direction.BACK, "back", "-60 -60"),
            (rovanta.Direction.BACK_LEFT, "back-left", "-30 -60"),
            (rovanta.Direction.LEFT, "left", "-60 60"),
            (rovanta.Direction.FORWARD_LEFT, "forward-left", "30 60"),
        ]
        self.assertEqual([row[0] for row in rows], list(rovanta.Direction))
        pattern = r"\| motor duty left (\S+) right (\S+)"
        with rovanta.Robot(self.sim.port) as robot:
            for direction, word, duties in rows:
                with self.subTest(word):
                    self.assertEqual(direction.value, word)
                    for given in (direction, word):
                        match = self.sent(robot, lambda: robot.drive(given, 60), pattern)
                        self.assertEqual(" ".join(match.groups()), duties)
                    self.assertTrue(robot.has_driven)
        error = self.assert_nothing_sent(lambda r: r.drive("ahead", 50), ValueError)
        self.assertEqual(str(error), 'drive(): direction "ahead" is not one of forward, '
                         "forward-right, right, back-right, back, back-left, left, "
                         "forward-left")
        self.assertIsInstance(error, rovanta.OutOfRange)


def command_rows(path):
    """The command rows of a run record: (time in s, name)."""
    with open(path, newline="") as f:
        f.readline()
        return [(float(row["time_s"]), row["name"]) for row in csv.DictReader(f)
                if row["event"] == "command"]


def frames_ahead(commands, index, baud):
    """How many frames were still on robot-sim's wire when the frame `index` came: the
    frames before it that arrived back to back, each one frame time after the one
    before, as only frames queued behind each other do."""
    frame = 19 * 10 / baud
    ahead = 0
    while ahead < index:
        gap = commands[index][0] - commands[index - ahead - 1][0]
        if abs(gap - (ahead + 1) * frame) > 2e-6:
            break
        ahead += 1
    return ahead


class PacingTest(unittest.TestCase):
    """A write returns once its frame can have left the line, so no frames pile up
    behind it: a brake reaches the robot behind one frame at most, and a reply is
    always the answer to its own request, also with a thread that drives beside
    threads that read."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def test_brake_after_many_motor_calls_waits_behind_one_frame_at_most(self):
        # robot-sim's clock runs twice as fast as the real one, so that its own pauses
        # on a busy machine do not queue frames that the program sent apart.
        record = os.path.join(self.folder.name, "sim.csv")
        sim = SimulatedRobot("--firmware-baud", "9600", "--time-scale", "2",
                             "--record", record)
        try:
            with rovanta.Robot(sim.port, 9600) as robot:
                for _ in range(40):
                    robot.motors(50, 50)
                robot.brake()
            # The block's own brake at its end is the last frame.
            sim.wait_for(r"\| brake")
            sim.wait_for(r"\| brake", sim.last + 1)
        finally:
            sim.stop()
        commands = command_rows(record)
        names = [name for _, name in commands]
        brake = names.index("brake left 100 right 100")
        self.assertEqual(names[brake - 40:brake], ["motor duty left 50 right 50"] * 40)
        self.assertLessEqual(frames_ahead(commands, brake, 9600), 1)

    def test_replies_answer_their_own_request_beside_a_driving_thread(self):
        rows = [
            # readers, reads each, motors() calls of the driving thread
            ("one thread: motors() calls, then reads", 1, 4, 400),
            ("a driving thread beside seven readers", 7, 15, 400),
        ]
        for name, readers, reads, drives in rows:
            with self.subTest(name):
                wrong, errors = self.run_threads(readers, reads, drives)
                self.assertEqual((wrong, errors), (0, []))

    def run_threads(self, readers, reads, drives):
        """Runs the threads on one Robot with its record on, and compares each reply
        the library returned with the one robot-sim sent for that very request: the
        number that differ, and the errors."""
        record = os.path.join(self.folder.name, "client.csv")
        sim = SimulatedRobot()
        errors = []

        def drive(robot):
            for number in range(drives):
                robot.motors(40 + number % 2, 40)

        def read(robot):
            for number in range(reads):
                try:
                    (robot.sonar, robot.lines, robot.battery)[number % 3]()
                except rovanta.Error as error:
                    errors.append(str(error))

        try:
            with rovanta.Robot(sim.port, check=False) as robot:
                robot.record(record)
                if readers == 1:
                    drive(robot)
                    read(robot)
                else:
                    threads = [threading.Thread(target=drive, args=(robot,))]
                    threads += [threading.Thread(target=read, args=(robot,))
                                for _ in range(readers)]
                    for thread in threads:
                        thread.start()
                    for thread in threads:
                        thread.join()
                robot.record("")
                robot.led(True)
            sim.wait_for(r"\| LED on")
        finally:
            sim.stop()
        # Opening sent the IR frame before the record began.
        frames = [line.split(" | ") for line in sim.lines if line.startswith("rx ")][1:]
        with open(record, newline="") as f:
            f.readline()
            client = [(row["event"], row["value"]) for row in csv.DictReader(f)
                      if row["event"] in ("command", "reply")]
        sent = [index for index, (event, _) in enumerate(client) if event == "command"]
        self.assertGreaterEqual(len(frames), len(sent))
        wrong = 0
        for number, index in enumerate(sent):
            following = client[index + 1] if index + 1 < len(client) else ("", "")
            if following[0] == "reply" and frames[number][2] != "tx " + following[1]:
                wrong += 1
        return wrong, errors


# A program that drives until a signal ends it; the parent sends the signal once it
# says "ready" (and, for a waiting call, once robot-sim has the call's frame). It sleeps,
# or waits for a reply, for an hour: only the signal can end it within the parent's wait.
CHILD = r"""
import signal, sys, threading, time, rovanta
port, mode, number = sys.argv[1], sys.argv[2], int(sys.argv[3])
if mode == "own handler":
    signal.signal(number, lambda *args: sys.exit(5))
def run(robot):
    if mode != "no driving":
        robot.motors(30, 30)
    print("ready", flush=True)
    if mode.endswith("waiting call"):
        robot.timeout = 3600
        robot.sonar()
    time.sleep(3600)
if mode == "thread waiting":
    # Opened in the main thread; a worker thread waits for a reply when the signal
    # comes. Its call, cut short, raises, and its error is printed whole.
    robot = rovanta.Robot(port, check=False)
    robot.motors(30, 30)
    robot.timeout = 3600
    threading.Thread(target=robot.sonar).start()
    print("ready", flush=True)
    time.sleep(3600)
elif mode.startswith("worker"):
    # Python sets signal handlers in the main thread only: the library's own brakes.
    threading.Thread(target=lambda: run(rovanta.Robot(port, check=mode == "worker")),
                     daemon=True).start()
    threading.Event().wait()
elif mode == "no with block":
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
            ("thread waiting", signal.SIGTERM, -signal.SIGTERM, 1),
            ("worker", signal.SIGTERM, -signal.SIGTERM, 1),
            ("worker", signal.SIGHUP, -signal.SIGHUP, 1),
            ("worker waiting call", signal.SIGTERM, -signal.SIGTERM, 1),
            ("own handler", signal.SIGTERM, 5, 1),
            ("no driving", signal.SIGTERM, -signal.SIGTERM, 0),
        ]
        for mode, number, code, brakes in rows:
            with self.subTest(mode=mode, signal=number.name):
                waits = mode.endswith("waiting call") or mode == "thread waiting"
                sim = self.deaf_sim if waits else self.sim
                start = len(sim.lines)
                child = subprocess.Popen([sys.executable, "-c", CHILD, sim.port, mode,
                                          str(int(number))],
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         text=True)
                try:
                    self.assertEqual(child.stdout.readline(), "ready\n")
                    if waits:
                        sim.wait_for(r"\| read sonar", start)
                    child.send_signal(number)
                    child.wait(WAIT_S)
                finally:
                    if child.poll() is None:
                        child.kill()
                    _, errors = child.communicate()
                self.assertEqual(child.returncode, code, errors)
                self.assertEqual(len(self.brakes_after(sim, start)), brakes)
                if mode == "thread waiting":
                    self.assertRegex(errors, r"(?s)^Exception in thread .*\nrovanta\.LinkLost: "
                                             r"the program is ending: the call was cut "
                                             r"short\n$")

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
        """Ctrl+C, once the call's frame has come, ends a call whose timeout is an hour.
        A call deaf to it gets its reply after the wait, and the test fails."""
        master, slave = open_unlocked_pty()
        ended = threading.Event()
        deaf = threading.Event()

        def interrupt_the_call():
            read_bytes(master, 2 * 19)  # the IR frame of opening, then the read's
            os.kill(os.getpid(), signal.SIGINT)
            if not ended.wait(WAIT_S):
                deaf.set()
                os.write(master, b"SN1\n")

        try:
            with rovanta.Robot(os.ttyname(slave), check=False) as robot:
                robot.timeout = 3600
                thread = threading.Thread(target=interrupt_the_call)
                thread.start()
                try:
                    with self.assertRaises(KeyboardInterrupt):
                        robot.sonar()
                finally:
                    ended.set()
                    thread.join()
                self.assertFalse(deaf.is_set(), "Ctrl+C did not end the call")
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
