// SPDX-License-Identifier: GPL-3.0-or-later
// The Python module rovanta: rovanta.Robot and its exceptions over the C++ client
// library, with no logic of its own. Blocking calls let other Python threads run.
#include <rovanta/ports.h>
#include <rovanta/robot.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;

namespace {

// One Python exception class per kind of rovanta::Error, all derived from
// rovanta.Error; OutOfRangeError is also a ValueError.
struct Exceptions
{
    PyObject *base = nullptr;
    PyObject *open = nullptr;
    PyObject *noReply = nullptr;
    PyObject *badReply = nullptr;
    PyObject *linkLost = nullptr;
    PyObject *outOfRange = nullptr;

    PyObject *forKind(rovanta::Error::Kind kind) const
    {
        switch (kind) {
        case rovanta::Error::Kind::OpenFailed:
            return open;
        case rovanta::Error::Kind::NoReply:
            return noReply;
        case rovanta::Error::Kind::BadReply:
            return badReply;
        case rovanta::Error::Kind::LinkLost:
            return linkLost;
        case rovanta::Error::Kind::OutOfRange:
            return outOfRange;
        }
        return base;
    }
};

Exceptions exceptions;

PyObject *addException(py::module_ &module, const char *name, const char *doc, PyObject *bases)
{
    const std::string qualified = std::string("rovanta.") + name;
    PyObject *type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (!type)
        throw py::error_already_set();
    module.add_object(name, py::handle(type));
    return type;
}

void addExceptions(py::module_ &module)
{
    exceptions.base = addException(module, "Error",
                                   "Anything that went wrong with the robot or its port.",
                                   nullptr);
    exceptions.open = addException(
        module, "OpenError", "The port could not be opened, or no port is open.", exceptions.base);
    exceptions.noReply = addException(module, "NoReplyError",
                                      "The robot did not answer within the timeout.",
                                      exceptions.base);
    exceptions.badReply = addException(
        module, "BadReplyError", "The robot's reply had the wrong tag or a value that does "
                                 "not parse.",
        exceptions.base);
    exceptions.linkLost = addException(module, "LinkLostError",
                                       "The port failed or vanished during the call.",
                                       exceptions.base);
    py::tuple rangeBases = py::make_tuple(py::handle(exceptions.base),
                                          py::handle(PyExc_ValueError));
    exceptions.outOfRange = addException(
        module, "OutOfRangeError", "A value the robot cannot take; nothing was sent.",
        rangeBases.ptr());
    py::register_exception_translator([](std::exception_ptr pointer) {
        try {
            if (pointer)
                std::rethrow_exception(pointer);
        } catch (const rovanta::Error &error) {
            PyErr_SetString(exceptions.forKind(error.kind()), error.what());
        }
    });
}

rovanta::Servo servoNamed(const std::string &name)
{
    if (name == "pan")
        return rovanta::Servo::Pan;
    if (name == "tilt")
        return rovanta::Servo::Tilt;
    if (name == "lift")
        return rovanta::Servo::Lift;
    if (name == "grip")
        return rovanta::Servo::Grip;
    throw rovanta::Error(rovanta::Error::Kind::OutOfRange,
                         "servo \"" + name + "\" is not one of pan, tilt, lift, grip");
}

std::string number(double value)
{
    return py::str(py::float_(value));
}

void addValueTypes(py::module_ &module)
{
    py::class_<rovanta::Obstacles>(module, "Obstacles",
                                   "The two obstacle sensors: True where something is near.")
        .def_readonly("left", &rovanta::Obstacles::left, "Something near ahead-left.")
        .def_readonly("right", &rovanta::Obstacles::right, "Something near ahead-right.")
        .def("__repr__", [](const rovanta::Obstacles &o) {
            return std::string("Obstacles(left=") + (o.left ? "True" : "False")
                   + ", right=" + (o.right ? "True" : "False") + ')';
        });
    py::class_<rovanta::Compass>(module, "Compass", "The compass, in degrees.")
        .def_readonly("bearing", &rovanta::Compass::bearing, "0 north, 90 east.")
        .def_readonly("roll", &rovanta::Compass::roll)
        .def_readonly("pitch", &rovanta::Compass::pitch)
        .def("__repr__", [](const rovanta::Compass &c) {
            return "Compass(bearing=" + number(c.bearing) + ", roll=" + number(c.roll)
                   + ", pitch=" + number(c.pitch) + ')';
        });
    py::class_<rovanta::Analog>(module, "Analog", "One analog input.")
        .def_readonly("raw", &rovanta::Analog::raw, "The 10-bit reading, 0..1023.")
        .def_readonly("volts", &rovanta::Analog::volts, "The reading as volts, 0..5.")
        .def("__repr__", [](const rovanta::Analog &a) {
            return "Analog(raw=" + std::to_string(a.raw) + ", volts=" + number(a.volts) + ')';
        });
}

void stopAndClose(rovanta::Robot &robot, const py::object &type)
{
    if (robot.isOpen()) {
        try {
            py::gil_scoped_release release;
            robot.stop();
        } catch (const rovanta::Error &) {
            // Leaving on an exception: that one matters more than a failed stop.
            if (type.is_none())
                throw;
        }
    }
    robot.close();
}

} // namespace

PYBIND11_MODULE(rovanta, module)
{
    module.doc() = "Drive the Rovanta educational robot over its serial line.\n\n"
                   "    import rovanta\n"
                   "    with rovanta.Robot(\"/dev/ttyUSB0\") as robot:\n"
                   "        print(robot.battery())\n"
                   "        robot.motors(40, 40)\n\n"
                   "Every call blocks until the robot has answered or the timeout has\n"
                   "passed; errors are raised as rovanta.Error and its subclasses.";
    module.attr("__version__") = ROVANTA_VERSION;
    addExceptions(module);
    addValueTypes(module);

    using rovanta::Robot;
    using Release = py::call_guard<py::gil_scoped_release>;
    py::class_<Robot>(module, "Robot",
                      "The robot on a serial port. Use it in a with block, which stops the\n"
                      "motors at its end, also when the program is interrupted.")
        .def(py::init<const std::string &, int>(), py::arg("port"),
             py::arg("baud") = Robot::DefaultBaud, Release(),
             "Opens the port, e.g. Robot(\"/dev/ttyUSB0\"), at 57600 baud by default.")
        .def("__enter__", [](Robot &robot) -> Robot & { return robot; })
        .def("__exit__",
             [](Robot &robot, const py::object &type, const py::object &, const py::object &) {
                 stopAndClose(robot, type);
                 return false;
             },
             "Stops the motors and closes the port.")
        .def("close", &Robot::close, "Closes the port without sending anything.")
        .def_property_readonly("is_open", &Robot::isOpen, "Whether the port is open.")
        .def_property_readonly("port", &Robot::port, "The port's path.")
        .def_property_readonly("baud", &Robot::baud, "The line's speed.")
        .def_property("timeout", &Robot::timeout, &Robot::setTimeout,
                      "How long each call may wait for the robot, in ms (250).")
        .def_property("quiet_gap", &Robot::quietGap, &Robot::setQuietGap,
                      "The quiet time, in ms, after which a reply without a line end is\n"
                      "complete: a few character times plus the adapter's latency.")
        .def("battery", &Robot::battery, Release(), "The battery's voltage, in volts.")
        .def("obstacles", &Robot::obstacles, Release(), "The obstacle sensors, as Obstacles.")
        .def("button", &Robot::button, Release(), "The push button held: 1..3, or 0 for none.")
        .def("compass", &Robot::compass, Release(), "Bearing, roll and pitch, as Compass.")
        .def("sonar", &Robot::sonar, Release(), "The distance to what is ahead, in cm.")
        .def("lines", &Robot::lines, Release(),
             "The eight line sensors, left to right; higher over a dark line.")
        .def("analog", &Robot::analog, py::arg("channel"), Release(),
             "Analog input 0..5, as Analog (raw and volts).")
        .def("lcd", &Robot::lcd, py::arg("line"), py::arg("text"), Release(),
             "Writes line 1 or 2 of the display: at most 16 Latin-1 characters.")
        .def("led", &Robot::led, py::arg("on"), Release(), "Switches the LED on or off.")
        .def("ir", &Robot::ir, py::arg("on"), Release(),
             "Switches the obstacle sensors' IR emitters on or off.")
        .def("motors", &Robot::motors, py::arg("left"), py::arg("right"), Release(),
             "Sets the motor duties, -100..100 each, negative for reverse.")
        .def("brake", &Robot::brake, Release(), "Brakes both motors.")
        .def("buzzer", &Robot::buzzer, py::arg("hertz"), Release(),
             "Sounds the buzzer at 31..12000 Hz.")
        .def("servo",
             [](Robot &robot, const std::string &name, int position) {
                 const rovanta::Servo servo = servoNamed(name);
                 py::gil_scoped_release release;
                 robot.servo(servo, position);
             },
             py::arg("name"), py::arg("position"),
             "Moves the servo \"pan\", \"tilt\", \"lift\" or \"grip\" to 0..255.")
        .def("stop", &Robot::stop, Release(), "Stops the robot: brakes both motors.")
        .def("sleep", &Robot::sleep, py::arg("seconds"), Release(),
             "Waits on the robot's clock: real time on a serial port, simulated time on "
             "the simulated robot of 'rovanta run'. Use it, not time.sleep, to let the "
             "robot drive.")
        .def("time", &Robot::time, "Seconds on the robot's clock since the port was opened.")
        .def("log", py::overload_cast<const std::string &, double>(&Robot::log),
             py::arg("name"), py::arg("value"), Release(),
             "Logs a value of the program's own in the run record.")
        .def("log", py::overload_cast<const std::string &, const std::string &>(&Robot::log),
             py::arg("name"), py::arg("value"), Release(),
             "Logs a text of the program's own in the run record.")
        .def("record", &Robot::record, py::arg("path"), Release(),
             "Writes a run record of the frames sent, the replies read and the logged "
             "values to path (docs/run-record.md); an empty path stops it.");

    module.def(
        "ports",
        [] {
            py::list ports;
            for (const rovanta::PortInfo &port : rovanta::availablePorts()) {
                py::dict entry;
                entry["path"] = port.path;
                entry["description"] = port.description;
                entry["maker"] = port.maker;
                entry["usb"] = port.usb;
                ports.append(entry);
            }
            return ports;
        },
        "The serial ports, as dicts with path, description, maker and usb.");
}
