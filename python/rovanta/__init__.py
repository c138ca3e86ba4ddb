# SPDX-License-Identifier: GPL-3.0-or-later
"""Drive the Rovanta educational robot over its serial line.

    import rovanta
    with rovanta.Robot() as robot:          # the robot's USB adapter, or $ROVANTA_PORT
        print(robot.battery(), "V")
        robot.motors(40, 40)
        robot.sleep(2)

Every call blocks until the robot has answered or the timeout has passed. Errors
are raised as rovanta.Error and its subclasses, with the port and speed in the
message. Numbers sent to the robot may be int or float: they are rounded to whole
numbers as round() does, and a number out of range raises OutOfRange (a
ValueError) naming the range, with nothing sent.
"""
import enum
import functools
import math
import operator
import os
import textwrap
import threading
import time
import weakref
from typing import NamedTuple

from . import _core
from ._core import _on_stop_signal  # noqa: F401 - the stop signals' handler, for tests

__version__ = _core.__version__

__all__ = ["Robot", "Direction", "Servo", "Obstacles", "Compass", "Analog", "PortInfo",
           "ports", "find_port", "Error", "OpenFailed", "NoReply", "BadReply", "LinkLost",
           "OutOfRange"]


class Error(Exception):
    """Anything that went wrong with the robot or its port."""

    def __str__(self):
        # OSError would print "[Errno 2] ..." once errno is set; the message says more.
        return str(self.args[0]) if len(self.args) == 1 else super().__str__()


class OpenFailed(Error, OSError):
    """The port could not be opened, no port is open, or none was named and none
    could be found. errno and strerror tell the system's reason where there is
    one (errno.ENOENT: no such port, EACCES: no rights on it, EBUSY: in use), else
    they are None."""


class NoReply(Error, TimeoutError):
    """The robot did not answer within the timeout."""


class BadReply(Error):
    """The robot's reply had the wrong tag or a value that does not parse."""


class LinkLost(Error, ConnectionError):
    """The port failed or vanished during the call (the adapter was unplugged)."""


class OutOfRange(Error, ValueError):
    """A value the robot cannot take; nothing was sent."""


_core._use_errors(Error, OpenFailed, NoReply, BadReply, LinkLost, OutOfRange)


class Obstacles(NamedTuple):
    """The two obstacle sensors at the robot's front: True where something is near
    (within about 20 cm, 45 degrees to that side). They see only while the IR
    emitters are on; opening the robot switches them on."""

    left: bool
    right: bool


class Compass(NamedTuple):
    """The compass in whole degrees: bearing 0..359 (0 north, 90 east), and the
    robot's roll and pitch (negative one way, positive the other)."""

    bearing: int
    roll: int
    pitch: int


class Analog(NamedTuple):
    """One analog input: raw, the 10-bit reading 0..1023, and the same as volts,
    0..5 (raw * 5 / 1023)."""

    raw: int
    volts: float


class PortInfo(NamedTuple):
    """A serial port of this computer: its path (/dev/ttyUSB0), the adapter's own
    description and maker (may be empty), and whether it is a USB serial adapter."""

    path: str
    description: str
    maker: str
    usb: bool


def _enum_name(word):
    return word.upper().replace("-", "_")


# The words are the library's own, as the rovanta command takes them.
Direction = enum.Enum(
    "Direction", [(_enum_name(word), word) for word in _core.DIRECTIONS], module=__name__)
Direction.__doc__ = """A direction of drive(), as on the panel's drive pad. Each one's value
is its word, which drive() also takes: {}.""".format(", ".join(_core.DIRECTIONS))

Servo = enum.Enum(
    "Servo", [(_enum_name(word), word) for word in _core.SERVOS], module=__name__)
Servo.__doc__ = """A servo of servo(). Each one's value is its word, which servo() also
takes: {}.""".format(", ".join(_core.SERVOS))

# The C library's int, which the robot's numbers are passed as: anything beyond it is
# out of every range, and the library says so with the range.
_INT_MIN = -2**31
_INT_MAX = 2**31 - 1


def _type_name(value):
    return type(value).__name__


def _whole(value, call, name):
    """A number as the whole number round() makes of it: int, float, and anything
    with __index__ or __float__, but not bool (a True where a number belongs is a
    slip, not a duty of 1)."""
    if isinstance(value, bool):
        raise TypeError(f"{call}(): {name} must be a number, not bool")
    try:
        whole = operator.index(value)
    except TypeError:
        if not hasattr(type(value), "__float__"):
            raise TypeError(f"{call}(): {name} must be a number, not {_type_name(value)}") \
                from None
        number = float(value)
        if math.isnan(number):
            raise OutOfRange(f"{call}(): {name} is not a number (nan)") from None
        if math.isinf(number):
            whole = _INT_MAX if number > 0 else _INT_MIN
        else:
            whole = round(number)
    return max(_INT_MIN, min(_INT_MAX, whole))


def _index(value, call, name):
    """A whole number that names something (a display line, a channel, a speed in
    baud): an int or anything with __index__, never rounded."""
    if isinstance(value, bool):
        raise TypeError(f"{call}(): {name} must be an int, not bool")
    try:
        return max(_INT_MIN, min(_INT_MAX, operator.index(value)))
    except TypeError:
        raise TypeError(f"{call}(): {name} must be an int, not {_type_name(value)}") \
            from None


def _real(value, call, name):
    if isinstance(value, bool) or not hasattr(type(value), "__float__"):
        raise TypeError(f"{call}(): {name} must be a number, not {_type_name(value)}")
    return float(value)


def _switch(value, call, name):
    if isinstance(value, bool):
        return value
    try:
        return operator.index(value) != 0
    except TypeError:
        raise TypeError(f"{call}(): {name} must be True or False, not {_type_name(value)}") \
            from None


def _text(value, call, name, hint=""):
    if not isinstance(value, str):
        raise TypeError(f"{call}(): {name} must be a str, not {_type_name(value)}{hint}")
    try:
        value.encode()
    except UnicodeEncodeError as error:
        # A lone surrogate, as os.fsdecode() leaves for bytes that are not UTF-8.
        raise OutOfRange(f"{call}(): {name} has {error.object[error.start]!r}, "
                         "which is not a character") from None
    return value


def _path(value, call, name):
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{call}(): {name} must be a str or a path, not {_type_name(value)}")
    path = os.fspath(value)
    if not isinstance(path, str):
        raise TypeError(f"{call}(): {name} must be a str path, not bytes")
    return path


def _word(value, kind, call, name):
    """The word of an enum member, or of a word that names one."""
    words = [member.value for member in kind]
    if isinstance(value, kind):
        return str(value.value)
    if not isinstance(value, str):
        raise TypeError(f"{call}(): {name} must be a rovanta.{kind.__name__} or a str, "
                        f"not {_type_name(value)}")
    if value not in words:
        raise OutOfRange(f"{call}(): {name} \"{value}\" is not one of " + ", ".join(words))
    return value


# Said in the help of Robot(), open() and the class.
_PORT_DOC = """\
port is the serial port's path, e.g. "/dev/ttyUSB0", or robot-sim's
pseudo-terminal. None (or "") finds it as find_port() does: $ROVANTA_PORT when
set, else the one USB serial adapter plugged in; else OpenFailed lists the ports."""

_OPEN_DOC = """\
Opening checks that the robot answers, by reading its battery once: if it does
not, OpenFailed says so (the robot listens at 57600 baud, and rovanta-port-doctor
checks the port). check=False leaves that read out. Then the IR emitters are
switched on, so that obstacles are seen."""


def _with_doc(*paragraphs):
    """Adds paragraphs to a method's help."""
    def add(function):
        extra = "\n\n".join(textwrap.indent(text, " " * 8) for text in paragraphs)
        function.__doc__ = function.__doc__.rstrip() + "\n\n" + extra + "\n"
        return function
    return add


# While a Robot on the simulated robot of "rovanta run" is open, time.sleep tells it of
# every call: the robot stands still through them, and the run's record and summary
# say so. time.sleep is itself again once no such Robot is open.
_sleep_watchers = weakref.WeakSet()
_plain_sleep = time.sleep


def _noted_sleep(seconds):
    for robot in list(_sleep_watchers):
        try:
            robot._robot.note_wall_sleep()
        except Error:
            pass  # the run is over or the link gone: the sleep is still a sleep
    _unwatch_sleep(None)
    _plain_sleep(seconds)


def _watch_sleep(robot):
    global _plain_sleep, _plain_start
    if time.sleep is not _noted_sleep:
        _plain_sleep = time.sleep
        time.sleep = functools.wraps(_plain_sleep)(_noted_sleep)
    if threading.Thread.start is not _noted_start:
        _plain_start = threading.Thread.start
        threading.Thread.start = _noted_start
    _sleep_watchers.add(robot)


# ... and a thread the program starts takes part in the simulated robot's turns from its
# start, so that the order of the threads' calls does not depend on which of them
# happened to call first (docs/run-record.md, "Threads in lockstep").
_plain_start = threading.Thread.start


@functools.wraps(_plain_start)
def _noted_start(thread):
    _plain_start(thread)
    for robot in list(_sleep_watchers):
        try:
            robot._robot.expect_thread(thread.native_id)
        except Error:
            pass


def _unwatch_sleep(robot):
    if robot is not None:
        _sleep_watchers.discard(robot)
    for other in list(_sleep_watchers):
        if not other.is_open:
            _sleep_watchers.discard(other)
    # Left alone if the program has put its own time.sleep in place since.
    if not _sleep_watchers and time.sleep is _noted_sleep:
        time.sleep = _plain_sleep
    if not _sleep_watchers and threading.Thread.start is _noted_start:
        threading.Thread.start = _plain_start


class Robot:
    __doc__ = """The robot on a serial port. Use it in a with block, which brakes the
    motors at its end if they were driven, also when the program is interrupted
    (Ctrl+C) or fails. While a Robot is open, SIGTERM and SIGHUP brake it too,
    whichever thread opened it (unless the program has its own handler for them),
    and so does the program's normal end. One Robot may be shared by threads: its
    calls take turns, in the order they asked, and robot.sleep lets the other
    threads' calls go on.

        with rovanta.Robot() as robot:
            robot.drive("forward", 50)
            robot.sleep(1.5)

    Numbers sent to the robot may be int or float (rounded as round() does); out
    of range they raise OutOfRange, a ValueError, with nothing sent. Times
    are in seconds.

""" + textwrap.indent(_PORT_DOC + "\n\n" + _OPEN_DOC, " " * 4) + "\n"

    @_with_doc(_PORT_DOC, _OPEN_DOC)
    def __init__(self, port=None, baud=_core.DEFAULT_BAUD, *, check=True):
        """Opens the robot's port, at 57600 baud by default: Robot("/dev/ttyUSB0"),
        or Robot() for the port find_port() finds."""
        self._robot = _core.Robot()
        self._open("Robot", port, baud, check)

    @_with_doc(_PORT_DOC, _OPEN_DOC)
    def open(self, port=None, baud=_core.DEFAULT_BAUD, *, check=True):
        """Opens the port (again, after close()), at 57600 baud by default."""
        self._open("open", port, baud, check)

    def _open(self, call, port, baud, check):
        name = "" if port is None else _path(port, call, "port")
        _unwatch_sleep(self)
        self._robot.open(name, _index(baud, call, "baud"), _switch(check, call, "check"))
        if self._robot.port().startswith("sim:"):
            _watch_sleep(self)

    def close(self):
        """Closes the port without sending anything (no brake: see the with block)."""
        self._robot.close()
        _unwatch_sleep(self)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        """Brakes the motors if they were driven, and closes the port."""
        try:
            self._robot.brake_and_close(kind is None)
        finally:
            _unwatch_sleep(self)

    def __repr__(self):
        if not self._robot.is_open():
            return "<rovanta.Robot, closed>"
        return f"<rovanta.Robot on {self._robot.port()} at {self._robot.baud()} baud>"

    @property
    def is_open(self):
        """Whether the port is open."""
        return bool(self._robot.is_open())

    @property
    def has_driven(self):
        """Whether motors() or drive() was called since the port was opened: only
        then do the with block and the stop signals brake."""
        return bool(self._robot.has_driven())

    @property
    def port(self):
        """The port's path."""
        return str(self._robot.port())

    @property
    def baud(self):
        """The line's speed, in baud."""
        return int(self._robot.baud())

    @property
    def timeout(self):
        """How long each call may wait for the robot's answer, in seconds (0.25)."""
        return float(self._robot.timeout())

    @timeout.setter
    def timeout(self, seconds):
        self._robot.set_timeout(_real(seconds, "timeout", "seconds"))

    @property
    def quiet_gap(self):
        """The quiet time, in seconds, after which a reply without a line end is
        complete: a few character times plus the adapter's latency."""
        return float(self._robot.quiet_gap())

    @quiet_gap.setter
    def quiet_gap(self, seconds):
        self._robot.set_quiet_gap(_real(seconds, "quiet_gap", "seconds"))

    def battery(self):
        """The battery's voltage, in volts."""
        return float(self._robot.battery())

    def obstacles(self):
        """The obstacle sensors, as Obstacles(left, right): True where something is
        near. They need the IR emitters on, which opening does (see ir())."""
        return Obstacles(*self._robot.obstacles())

    def button(self):
        """The push button held: 1, 2 or 3, or 0 for none."""
        return int(self._robot.button())

    def compass(self):
        """The compass, as Compass(bearing, roll, pitch) in whole degrees: bearing
        0..359, 0 north and 90 east. Unpacks: bearing, roll, pitch = robot.compass()."""
        return Compass(*self._robot.compass())

    def sonar(self):
        """The distance to what is straight ahead, in whole cm."""
        return int(self._robot.sonar())

    def lines(self):
        """The eight line sensors, left to right, each 0..1023: higher is darker,
        about 900 over a dark line and about 100 over a light floor."""
        return tuple(self._robot.lines())

    def analog(self, channel):
        """Analog input 0..5, as Analog(raw, volts): raw 0..1023, volts 0..5."""
        return Analog(*self._robot.analog(_index(channel, "analog", "channel")))

    def lcd(self, line, text):
        """Writes line 1 or 2 of the display: at most 16 Latin-1 characters."""
        self._robot.lcd(_index(line, "lcd", "line"),
                        _text(text, "lcd", "text", " (str(value) makes one)"))

    def led(self, on):
        """Switches the LED on (True) or off (False)."""
        self._robot.led(_switch(on, "led", "on"))

    def ir(self, on):
        """Switches the obstacle sensors' IR emitters on (True) or off (False).
        Opening switches them on; without them obstacles() sees nothing."""
        self._robot.ir(_switch(on, "ir", "on"))

    def motors(self, left, right):
        """Sets the motor duties, -100..100 each, negative for reverse. Like every
        command, it returns once its frame has had its time on the wire (3.5 ms at
        57600 baud), so that commands never queue up on the way to the robot."""
        self._robot.motors(_whole(left, "motors", "left"), _whole(right, "motors", "right"))

    def drive(self, direction, speed):
        """Drives as the panel's drive pad does: direction a rovanta.Direction or its
        word ("forward", "forward-right", "right", "back-right", "back", "back-left",
        "left", "forward-left"), speed 0..100. The diagonals run the inner wheel at
        half speed. brake() stops."""
        word = _word(direction, Direction, "drive", "direction")
        self._robot.drive(word, _whole(speed, "drive", "speed"))

    def brake(self):
        """Brakes both motors."""
        self._robot.brake()

    def buzzer(self, hertz):
        """Sounds the buzzer at 31..12000 Hz; 0 stops it, as buzzer_off() does."""
        self._robot.buzzer(_whole(hertz, "buzzer", "hertz"))

    def buzzer_off(self):
        """Stops the buzzer: the same as buzzer(0)."""
        self._robot.buzzer(0)

    def servo(self, name, position):
        """Moves a servo, a rovanta.Servo or its word ("pan", "tilt", "lift" or
        "grip"), to position 0..255."""
        word = _word(name, Servo, "servo", "name")
        self._robot.servo(word, _whole(position, "servo", "position"))

    def sleep(self, seconds):
        """Waits on the robot's clock: real time on a serial port, simulated time on
        the simulated robot of 'rovanta run'. Use it, not time.sleep, to let the
        robot drive. Other threads' calls on the robot go on meanwhile."""
        self._robot.sleep(_real(seconds, "sleep", "seconds"))

    def time(self):
        """Seconds on the robot's clock since the port was opened."""
        return float(self._robot.time())

    def log(self, name, value):
        """Logs a value of the program's own in the run record, as a "log" row.

        name is a str. value is a number (int, float, bool, or anything float()
        takes, recorded in its shortest form: 0.25, 1, and 1 for True) or a str,
        recorded as it is. The simulated robot of 'rovanta run' records name and
        value of at most 32000 bytes together (UTF-8), else OutOfRange; on a serial
        port they go to the record that record() writes, if one is open."""
        name = _text(name, "log", "name")
        if isinstance(value, str):
            self._robot.log_text(name, _text(value, "log", "value"))
        elif isinstance(value, bool):
            self._robot.log(name, float(value))
        elif hasattr(type(value), "__float__"):
            self._robot.log(name, float(value))
        else:
            raise TypeError(f"log(): value must be a number or a str, not {_type_name(value)}")

    def record(self, path):
        """Writes a run record of the frames sent, the replies read and the logged
        values to path (docs/run-record.md); an empty path stops it. Without a
        call, $ROVANTA_RECORD names the file. A row that cannot be written (a full
        disk) raises OpenFailed with its errno from the call it was for, and the
        record stops there."""
        self._robot.record(_path(path, "record", "path"))


def ports():
    """The serial ports of this computer, as PortInfo(path, description, maker, usb)."""
    return [PortInfo(*port) for port in _core.ports()]


def find_port():
    """The robot's port when none is named: $ROVANTA_PORT when set and not empty,
    else the one USB serial adapter plugged in. Otherwise OpenFailed, listing the
    ports."""
    return str(_core.find_port())
