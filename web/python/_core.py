# SPDX-License-Identifier: GPL-3.0-or-later
"""rovanta._core in the browser edition: the interface of the compiled module, each
call forwarded to the page's simulated robot, which is the client library's core and
the simulator built to WebAssembly (the worker registers it as _rovanta_page)."""
import os

import _rovanta_page as _page

__version__ = str(_page.version)
DEFAULT_BAUD = int(_page.DEFAULT_BAUD)
DIRECTIONS = [str(word) for word in _page.DIRECTIONS]
SERVOS = [str(word) for word in _page.SERVOS]
# The port of the page's simulated robot, which find_port() gives.
PORT = str(_page.PORT)

_errors = {}
_open_robots = set()


class _RunEnded(BaseException):
    """The run is over (its time limit): the program ends without a word."""


def _use_errors(base, open_failed, no_reply, bad_reply, link_lost, out_of_range):
    _errors.update(Error=base, OpenFailed=open_failed, NoReply=no_reply, BadReply=bad_reply,
                   LinkLost=link_lost, OutOfRange=out_of_range)


def _on_stop_signal(number, frame):
    """No signals reach a program in the page; Stop comes as KeyboardInterrupt."""


def _value(reply):
    kind, value = reply.to_py()
    if kind == "RunEnded":
        raise _RunEnded(value)
    if kind:
        raise _errors.get(kind, RuntimeError)(value)
    return value


class Robot:
    """rovanta::Robot; rovanta.Robot wraps it."""

    def __init__(self):
        self._robot = _page.robot()

    def open(self, port, baud, check):
        port = port or find_port()
        if not port.startswith("sim:"):
            raise _errors["OpenFailed"](
                f"cannot open {port}: the page has no serial ports, only its simulated "
                f"robot ({PORT})")
        _value(self._robot.open(port, baud, check))
        _open_robots.add(self)

    def close(self):
        _open_robots.discard(self)
        _value(self._robot.close())

    def brake_and_close(self, raise_errors):
        _open_robots.discard(self)
        try:
            _value(self._robot.brake_and_close(raise_errors))
        except (Exception, _RunEnded):
            if raise_errors:
                raise

    def is_open(self):
        return bool(self._robot.is_open())

    def has_driven(self):
        return bool(self._robot.has_driven())

    def port(self):
        return str(self._robot.port())

    def baud(self):
        return int(self._robot.baud())

    def timeout(self):
        return float(self._robot.timeout())

    def set_timeout(self, seconds):
        _value(self._robot.set_timeout(seconds))

    def quiet_gap(self):
        return float(self._robot.quiet_gap())

    def set_quiet_gap(self, seconds):
        _value(self._robot.set_quiet_gap(seconds))

    def battery(self):
        return float(_value(self._robot.battery()))

    def obstacles(self):
        return tuple(_value(self._robot.obstacles()))

    def button(self):
        return _value(self._robot.button())

    def compass(self):
        return tuple(_value(self._robot.compass()))

    def sonar(self):
        return _value(self._robot.sonar())

    def lines(self):
        return tuple(_value(self._robot.lines()))

    def analog(self, channel):
        raw, volts = _value(self._robot.analog(channel))
        return raw, float(volts)

    def lcd(self, line, text):
        _value(self._robot.lcd(line, text))

    def led(self, on):
        _value(self._robot.led(on))

    def ir(self, on):
        _value(self._robot.ir(on))

    def motors(self, left, right):
        _value(self._robot.motors(left, right))

    def brake(self):
        _value(self._robot.brake())

    def buzzer(self, hertz):
        _value(self._robot.buzzer(hertz))

    def servo(self, name, position):
        _value(self._robot.servo(name, position))

    def drive(self, direction, speed):
        _value(self._robot.drive(direction, speed))

    def sleep(self, seconds):
        _value(self._robot.sleep(seconds))

    def time(self):
        return float(_value(self._robot.time()))

    def log(self, name, value):
        _value(self._robot.log(name, value))

    def log_text(self, name, text):
        _value(self._robot.log_text(name, text))

    def record(self, path):
        _value(self._robot.record(path))

    def note_wall_sleep(self):
        _value(self._robot.note_wall_sleep())

    def expect_thread(self, thread_id):
        """One thread runs in the page: there are no turns to take."""


def ports():
    """The page has no serial ports."""
    return [tuple(port) for port in _page.ports()]


def find_port():
    """$ROVANTA_PORT, which the page sets to its simulated robot's port."""
    return os.environ.get("ROVANTA_PORT") or PORT


def _stop_all():
    """At the program's end: brakes every open robot that has driven, closes it."""
    for robot in list(_open_robots):
        robot.brake_and_close(False)
