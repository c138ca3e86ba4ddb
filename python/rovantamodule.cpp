// SPDX-License-Identifier: GPL-3.0-or-later
// The Python module rovanta: rovanta.Robot and its exceptions over the C++ client
// library. Blocking calls let other Python threads run, and Ctrl+C ends them within
// the library's interrupt check period. Its one piece of logic of its own: while a
// Robot is open, SIGTERM and SIGHUP (where the program has not set its own handler)
// brake every robot that has driven before the process ends as the signal says.
#include <rovanta/ports.h>
#include <rovanta/robot.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <set>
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

// Set once a stop signal's handler runs: from then on only the brakes matter.
std::atomic<bool> terminating{false};
// The thread Python runs signal handlers in, the only one PyErr_CheckSignals serves.
unsigned long mainThread = 0;

bool inMainThread()
{
    return PyThread_get_thread_ident() == mainThread;
}

// The interrupt check of every Robot: runs Python's signal handlers, so that Ctrl+C
// raises KeyboardInterrupt out of a waiting call. While the program ends on a signal,
// calls in other threads end at once so that the main thread can brake.
void checkSignals()
{
    if (!inMainThread()) {
        if (terminating)
            throw rovanta::Error(rovanta::Error::Kind::LinkLost, "the program is ending");
        return;
    }
    if (terminating)
        return;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

// A Robot as Python holds it: known to the stop signals' handler while its port is
// open.
class ModuleRobot : public rovanta::Robot
{
public:
    ModuleRobot() { setInterruptCheck(checkSignals); }
    ~ModuleRobot();
};

// The Robots with an open port, and the stop signals whose handler the module set.
// Touched only with the GIL held.
std::set<ModuleRobot *> openRobots;
std::set<int> handledSignals;
const int StopSignals[] = {SIGTERM, SIGHUP};

// rovanta._on_stop_signal, kept for the life of the process: it is compared with the
// handler in place even while Python shuts down.
py::object *stopSignalFunction = nullptr;

const py::object &stopSignalHandler()
{
    return *stopSignalFunction;
}

// Sets the module's handler for each stop signal that has the default action. Python
// takes signal handlers in the main thread only.
void handleStopSignals()
{
    if (!inMainThread())
        return;
    py::module_ signal = py::module_::import("signal");
    for (const int number : StopSignals) {
        if (handledSignals.count(number)
            || !signal.attr("getsignal")(number).equal(signal.attr("SIG_DFL")))
            continue;
        signal.attr("signal")(number, stopSignalHandler());
        handledSignals.insert(number);
    }
}

// Gives the stop signals their default action back, unless the program has set a
// handler of its own since.
void restoreStopSignals()
{
    if (!inMainThread())
        return; // the handler left in place acts as the default once no robot is open
    py::module_ signal = py::module_::import("signal");
    for (const int number : handledSignals) {
        if (signal.attr("getsignal")(number).is(stopSignalHandler()))
            signal.attr("signal")(number, signal.attr("SIG_DFL"));
    }
    handledSignals.clear();
}

void remember(ModuleRobot &robot)
{
    openRobots.insert(&robot);
    handleStopSignals();
}

void forget(ModuleRobot &robot)
{
    if (openRobots.erase(&robot) && openRobots.empty())
        restoreStopSignals();
}

ModuleRobot::~ModuleRobot()
{
    try {
        forget(*this);
    } catch (...) {
        // Python is shutting down: its signal module may be gone already.
    }
}

// A getter or setter of the Robot as a Python property's function, run without the
// GIL: it waits for the robot's turn when another thread is in a call.
template <typename Result>
py::cpp_function released(Result (rovanta::Robot::*getter)() const)
{
    return py::cpp_function([getter](const ModuleRobot &robot) {
        py::gil_scoped_release release;
        return (robot.*getter)();
    });
}

py::cpp_function released(void (rovanta::Robot::*setter)(double))
{
    return py::cpp_function([setter](ModuleRobot &robot, double value) {
        py::gil_scoped_release release;
        (robot.*setter)(value);
    });
}

void openRobot(ModuleRobot &robot, const std::string &port, int baud, bool check)
{
    rovanta::OpenOptions options;
    options.checkAnswer = check;
    {
        py::gil_scoped_release release;
        robot.open(port, baud, options);
    }
    remember(robot);
}

// Brakes the robot if it has driven since it was opened, then closes it. Errors are
// raised unless the block is already left on an exception, which matters more.
void stopAndClose(ModuleRobot &robot, bool raise)
{
    try {
        py::gil_scoped_release release;
        if (robot.isOpen() && robot.hasDriven())
            robot.brake();
    } catch (const rovanta::Error &) {
        if (raise) {
            {
                py::gil_scoped_release release;
                robot.close();
            }
            forget(robot);
            throw;
        }
    }
    {
        py::gil_scoped_release release;
        robot.close();
    }
    forget(robot);
}

// Brakes and closes every open robot, errors ignored: the program is ending.
void stopAndCloseAll()
{
    const std::set<ModuleRobot *> robots = openRobots;
    for (ModuleRobot *robot : robots) {
        try {
            stopAndClose(*robot, false);
        } catch (...) {
            // Nothing left to tell it to.
        }
    }
}

// The handler of SIGTERM and SIGHUP: brakes, then ends the process by the same signal
// with its default action, so that the shell sees 143 or 129 as without the module.
void onStopSignal(int number, const py::object &)
{
    terminating = true;
    stopAndCloseAll();
    for (const char *stream : {"stdout", "stderr"}) {
        try {
            py::module_::import("sys").attr(stream).attr("flush")();
        } catch (const py::error_already_set &) {
            // A closed terminal: nothing can be shown anyway.
        }
    }
    py::module_ signal = py::module_::import("signal");
    signal.attr("signal")(number, signal.attr("SIG_DFL"));
    std::raise(number);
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

    module.def("_on_stop_signal", onStopSignal, py::arg("number"), py::arg("frame"),
               "SIGTERM and SIGHUP while a Robot is open: brakes every robot that has\n"
               "driven, closes them, and ends the program by the same signal.");
    stopSignalFunction = new py::object(module.attr("_on_stop_signal"));
    mainThread = py::module_::import("threading").attr("main_thread")().attr("ident")
                     .cast<unsigned long>();
    module.def("_stop_all", stopAndCloseAll,
               "At the program's end: brakes every open robot that has driven, closes it.");
    py::module_::import("atexit").attr("register")(module.attr("_stop_all"));

    using rovanta::Robot;
    using Release = py::call_guard<py::gil_scoped_release>;
    const char *openDoc =
        "Opening checks that the robot answers, by reading its battery once: if it\n"
        "does not, OpenError says so (the robot listens at 57600 baud, and\n"
        "rovanta-port-doctor checks the port). check=False leaves that read out.\n"
        "Then the IR emitters are switched on, so that obstacles are seen.";
    py::class_<ModuleRobot>(
        module, "Robot",
        (std::string("The robot on a serial port. Use it in a with block, which stops the\n"
                      "motors at its end if they were driven, also when the program is\n"
                      "interrupted. While a Robot is open, SIGTERM and SIGHUP brake it too\n"
                      "(unless the program has its own handler for them). One Robot may be\n"
                      "shared by threads: its calls take turns.\n\n")
         + openDoc)
            .c_str())
        .def(py::init([](const std::optional<std::string> &port, int baud, bool check) {
                 auto robot = std::make_unique<ModuleRobot>();
                 if (port)
                     openRobot(*robot, *port, baud, check);
                 return robot;
             }),
             py::arg("port") = py::none(), py::arg("baud") = Robot::DefaultBaud, py::kw_only(),
             py::arg("check") = true,
             (std::string("Robot(\"/dev/ttyUSB0\") opens the port at 57600 baud by default;\n"
                          "Robot() opens nothing until open().\n")
              + openDoc)
                 .c_str())
        .def("open", &openRobot, py::arg("port"), py::arg("baud") = Robot::DefaultBaud,
             py::kw_only(), py::arg("check") = true,
             (std::string("Opens the port, e.g. open(\"/dev/ttyUSB0\"), at 57600 baud by "
                          "default.\n")
              + openDoc)
                 .c_str())
        .def("__enter__", [](ModuleRobot &robot) -> ModuleRobot & { return robot; })
        .def("__exit__",
             [](ModuleRobot &robot, const py::object &type, const py::object &,
                const py::object &) {
                 stopAndClose(robot, type.is_none());
                 return false;
             },
             "Brakes the motors if they were driven, and closes the port.")
        .def("close",
             [](ModuleRobot &robot) {
                 {
                     py::gil_scoped_release release;
                     robot.close();
                 }
                 forget(robot);
             },
             "Closes the port without sending anything.")
        .def_property_readonly("is_open", released(&Robot::isOpen), "Whether the port is open.")
        .def_property_readonly("has_driven", released(&Robot::hasDriven),
                               "Whether motors() was called since the port was opened.")
        .def_property_readonly("port", released(&Robot::port), "The port's path.")
        .def_property_readonly("baud", released(&Robot::baud), "The line's speed.")
        .def_property("timeout", released(&Robot::timeout), released(&Robot::setTimeout),
                      "How long each call may wait for the robot, in ms (250).")
        .def_property("quiet_gap", released(&Robot::quietGap), released(&Robot::setQuietGap),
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
             [](ModuleRobot &robot, const std::string &name, int position) {
                 const rovanta::Servo servo = servoNamed(name);
                 py::gil_scoped_release release;
                 robot.servo(servo, position);
             },
             py::arg("name"), py::arg("position"),
             "Moves the servo \"pan\", \"tilt\", \"lift\" or \"grip\" to 0..255.")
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
