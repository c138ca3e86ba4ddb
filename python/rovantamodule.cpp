// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta._core, the compiled part of the Python package rovanta: the C++ client
// library's Robot with plain Python values (tuples, ints, floats, str). The package's
// __init__.py makes the students' API over it: argument checks and rounding, named
// tuples, enums and the exception classes, which it hands to _use_errors() so that
// rovanta::Error arrives as them.
// Blocking calls let other Python threads run, and Ctrl+C ends them within the
// library's interrupt check period. Its one piece of logic of its own: while a Robot
// is open, SIGTERM and SIGHUP (where the program has not set its own handler) brake
// every robot that has driven before the process ends as the signal says. Python takes
// signal handlers in the main thread only: for a Robot opened in another thread the
// C++ library's own handler does the same (robot.h).
#include <rovanta/ports.h>
#include <rovanta/robot.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <utility>

namespace py = pybind11;

namespace {

// The Python classes rovanta::Error is raised as, one per kind, set by __init__.py.
struct ErrorClasses
{
    py::object base, openFailed, noReply, badReply, linkLost, outOfRange;

    const py::object &forKind(rovanta::Error::Kind kind) const
    {
        switch (kind) {
        case rovanta::Error::Kind::OpenFailed:
            return openFailed;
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

// Kept for the life of the process: exceptions may be raised while Python shuts down.
ErrorClasses *errorClasses = nullptr;

void useErrors(py::object base, py::object openFailed, py::object noReply,
               py::object badReply, py::object linkLost, py::object outOfRange)
{
    errorClasses = new ErrorClasses{std::move(base), std::move(openFailed),
                                    std::move(noReply), std::move(badReply),
                                    std::move(linkLost), std::move(outOfRange)};
}

// Raises the error as its kind's class with the library's message; the classes that
// are OSErrors also get errno and strerror from the error's OS error code, if any.
void raiseError(const rovanta::Error &error)
{
    const std::string message = error.what();
    py::object text = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(message.data(), py::ssize_t(message.size()), "replace"));
    if (!errorClasses) {
        PyErr_SetObject(PyExc_RuntimeError, text.ptr());
        return;
    }
    const py::object &type = errorClasses->forKind(error.kind());
    py::object instance = type(text);
    if (error.osError() != 0 && PyObject_IsInstance(instance.ptr(), PyExc_OSError) == 1) {
        instance.attr("errno") = error.osError();
        instance.attr("strerror") = py::module_::import("os").attr("strerror")(error.osError());
    }
    PyErr_SetObject(type.ptr(), instance.ptr());
}

// A call of another thread, cut short while the program ends on a signal. Not a
// rovanta::Error, which the library would take for a lost link and close the port
// before the main thread's brake.
struct ProgramEnding
{
};

void translateErrors(std::exception_ptr pointer)
{
    try {
        if (pointer)
            std::rethrow_exception(pointer);
    } catch (const ProgramEnding &) {
        try {
            raiseError(rovanta::Error(rovanta::Error::Kind::LinkLost,
                                      "the program is ending: the call was cut short"));
        } catch (py::error_already_set &failure) {
            failure.restore();
        }
    } catch (const rovanta::Error &error) {
        try {
            raiseError(error);
        } catch (py::error_already_set &failure) {
            failure.restore();
        }
    }
}

// The servos by the words Python names them with.
const std::pair<const char *, rovanta::Servo> ServoNames[] = {
    {"pan", rovanta::Servo::Pan},
    {"tilt", rovanta::Servo::Tilt},
    {"lift", rovanta::Servo::Lift},
    {"grip", rovanta::Servo::Grip},
};

const rovanta::Direction Directions[] = {
    rovanta::Direction::Forward,  rovanta::Direction::ForwardRight,
    rovanta::Direction::Right,    rovanta::Direction::BackRight,
    rovanta::Direction::Back,     rovanta::Direction::BackLeft,
    rovanta::Direction::Left,     rovanta::Direction::ForwardLeft,
};

// __init__.py checks the words first; these guard _core used on its own.
rovanta::Servo servoNamed(const std::string &name)
{
    for (const auto &[word, servo] : ServoNames) {
        if (name == word)
            return servo;
    }
    throw rovanta::Error(rovanta::Error::Kind::OutOfRange,
                         "servo \"" + name + "\" is not one of pan, tilt, lift, grip");
}

rovanta::Direction directionNamed(const std::string &name)
{
    if (const auto direction = rovanta::directionFromName(name))
        return *direction;
    throw rovanta::Error(rovanta::Error::Kind::OutOfRange,
                         "direction \"" + name + "\" is not a direction of drive");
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
// calls in other threads end at once so that the main thread can brake; as NoReply,
// since a LinkLost error would close the port unbraked.
void checkSignals()
{
    if (!inMainThread()) {
        if (terminating)
            throw ProgramEnding();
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

// rovanta._core._on_stop_signal, kept for the life of the process: it is compared with
// the handler in place even while Python shuts down.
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

// Runs a call of the robot without the GIL: it may wait for the robot, or for its
// turn when another thread is in a call.
template <typename Call>
auto released(Call call)
{
    py::gil_scoped_release release;
    return call();
}

void openRobot(ModuleRobot &robot, const std::string &port, int baud, bool check)
{
    rovanta::OpenOptions options;
    options.checkAnswer = check;
    released([&] { robot.open(port, baud, options); });
    remember(robot);
}

void closeRobot(ModuleRobot &robot)
{
    released([&] { robot.close(); });
    forget(robot);
}

// Brakes the robot if it has driven since it was opened, then closes it. Errors are
// raised unless the block is already left on an exception, which matters more.
void brakeAndClose(ModuleRobot &robot, bool raise)
{
    try {
        released([&] {
            if (robot.isOpen() && robot.hasDriven())
                robot.brake();
        });
    } catch (const rovanta::Error &) {
        if (raise) {
            closeRobot(robot);
            throw;
        }
    }
    closeRobot(robot);
}

// Brakes and closes every open robot, errors ignored: the program is ending.
void brakeAndCloseAll()
{
    const std::set<ModuleRobot *> robots = openRobots;
    for (ModuleRobot *robot : robots) {
        try {
            brakeAndClose(*robot, false);
        } catch (...) {
            // Nothing left to tell it to.
        }
    }
}

// The program's other threads, whose robot calls the end cuts short, may be printing
// their errors: they get up to half a second to end, so that what they print is whole
// when the process ends.
void letThreadsEnd()
{
    py::module_ threading = py::module_::import("threading");
    py::module_ time = py::module_::import("time");
    const py::object current = threading.attr("current_thread")();
    const double until = time.attr("monotonic")().cast<double>() + 0.5;
    for (const py::handle thread : threading.attr("enumerate")()) {
        const double left = until - time.attr("monotonic")().cast<double>();
        if (left <= 0)
            break;
        if (!thread.is(current) && !thread.attr("daemon").cast<bool>())
            thread.attr("join")(left);
    }
}

// The handler of SIGTERM and SIGHUP: brakes, then ends the process by the same signal
// with its default action, so that the shell sees 143 or 129 as without the module.
void onStopSignal(int number, const py::object &)
{
    terminating = true;
    brakeAndCloseAll();
    try {
        letThreadsEnd();
    } catch (const py::error_already_set &) {
        // Python is shutting down: there is nobody left to wait for.
    }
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

void addRobot(py::module_ &module)
{
    using rovanta::Robot;
    using Release = py::call_guard<py::gil_scoped_release>;
    py::class_<ModuleRobot>(module, "Robot", "rovanta::Robot; rovanta.Robot wraps it.")
        .def(py::init<>())
        .def("open", &openRobot, py::arg("port"), py::arg("baud"), py::arg("check"))
        .def("close", &closeRobot)
        .def("brake_and_close", &brakeAndClose, py::arg("raise_errors"))
        .def("is_open", &Robot::isOpen, Release())
        .def("has_driven", &Robot::hasDriven, Release())
        .def("port", &Robot::port, Release())
        .def("baud", &Robot::baud, Release())
        .def("timeout", &Robot::timeout, Release())
        .def("set_timeout", &Robot::setTimeout, py::arg("seconds"), Release())
        .def("quiet_gap", &Robot::quietGap, Release())
        .def("set_quiet_gap", &Robot::setQuietGap, py::arg("seconds"), Release())
        .def("battery", &Robot::battery, Release())
        .def("obstacles",
             [](ModuleRobot &robot) {
                 const rovanta::Obstacles o = released([&] { return robot.obstacles(); });
                 return py::make_tuple(o.left, o.right);
             })
        .def("button", &Robot::button, Release())
        .def("compass",
             [](ModuleRobot &robot) {
                 const rovanta::Compass c = released([&] { return robot.compass(); });
                 return py::make_tuple(c.bearing, c.roll, c.pitch);
             })
        .def("sonar", &Robot::sonar, Release())
        .def("lines",
             [](ModuleRobot &robot) {
                 const rovanta::LineValues values = released([&] { return robot.lines(); });
                 py::tuple result(values.size());
                 for (size_t i = 0; i < values.size(); ++i)
                     result[i] = values[i];
                 return result;
             })
        .def("analog",
             [](ModuleRobot &robot, int channel) {
                 const rovanta::Analog a = released([&] { return robot.analog(channel); });
                 return py::make_tuple(a.raw, a.volts);
             },
             py::arg("channel"))
        .def("lcd", &Robot::lcd, py::arg("line"), py::arg("text"), Release())
        .def("led", &Robot::led, py::arg("on"), Release())
        .def("ir", &Robot::ir, py::arg("on"), Release())
        .def("motors", &Robot::motors, py::arg("left"), py::arg("right"), Release())
        .def("brake", &Robot::brake, Release())
        .def("buzzer", &Robot::buzzer, py::arg("hertz"), Release())
        .def("servo",
             [](ModuleRobot &robot, const std::string &name, int position) {
                 const rovanta::Servo servo = servoNamed(name);
                 released([&] { robot.servo(servo, position); });
             },
             py::arg("name"), py::arg("position"))
        .def("drive",
             [](ModuleRobot &robot, const std::string &name, int speed) {
                 const rovanta::Direction direction = directionNamed(name);
                 released([&] { robot.drive(direction, speed); });
             },
             py::arg("direction"), py::arg("speed"))
        .def("sleep", &Robot::sleep, py::arg("seconds"), Release())
        .def("time", &Robot::time)
        .def("log", py::overload_cast<const std::string &, double>(&Robot::log),
             py::arg("name"), py::arg("value"), Release())
        .def("log_text",
             py::overload_cast<const std::string &, const std::string &>(&Robot::log),
             py::arg("name"), py::arg("text"), Release())
        .def("record", &Robot::record, py::arg("path"), Release())
        .def("note_wall_sleep", &Robot::noteWallSleep, Release())
        .def("expect_thread", &Robot::expectThread, py::arg("thread_id"), Release());
}

py::list directionNames()
{
    py::list names;
    for (const rovanta::Direction direction : Directions)
        names.append(rovanta::directionName(direction));
    return names;
}

py::list servoNames()
{
    py::list names;
    for (const auto &entry : ServoNames)
        names.append(entry.first);
    return names;
}

py::list ports()
{
    const auto found = released([] { return rovanta::availablePorts(); });
    py::list result;
    for (const rovanta::PortInfo &port : found)
        result.append(py::make_tuple(port.path, port.description, port.maker, port.usb));
    return result;
}

} // namespace

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The C++ client library under the package rovanta; use rovanta itself.";
    module.attr("__version__") = ROVANTA_VERSION;
    module.attr("DEFAULT_BAUD") = rovanta::Robot::DefaultBaud;
    module.attr("DIRECTIONS") = directionNames();
    module.attr("SERVOS") = servoNames();
    py::register_exception_translator(translateErrors);
    module.def("_use_errors", &useErrors, "The exception classes of each kind of error.");
    addRobot(module);
    module.def("ports", &ports, "The serial ports as (path, description, maker, usb).");
    module.def("find_port", [] { return released([] { return rovanta::findPort(); }); },
               "The robot's port when none is named.");

    module.def("_on_stop_signal", onStopSignal, py::arg("number"), py::arg("frame"),
               "SIGTERM and SIGHUP while a Robot is open: brakes every robot that has\n"
               "driven, closes them, and ends the program by the same signal.");
    stopSignalFunction = new py::object(module.attr("_on_stop_signal"));
    mainThread = py::module_::import("threading").attr("main_thread")().attr("ident")
                     .cast<unsigned long>();
    module.def("_stop_all", brakeAndCloseAll,
               "At the program's end: brakes every open robot that has driven, closes it.");
    py::module_::import("atexit").attr("register")(module.attr("_stop_all"));
}
