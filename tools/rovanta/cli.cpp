// SPDX-License-Identifier: GPL-3.0-or-later
// The rovanta command: a table of subcommands, each with its arguments, options, help
// and action. Arguments are checked in full before the port is opened, so that a typo
// never moves the robot and a value out of range never reaches it.
#include "cli.h"

#include "arguments.h"
#include "calibrate.h"
#include "samples.h"

#include <rovanta/robot.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace RovantaCli {

namespace {

// A signal came while a call waited for the robot: exit status 128 + the signal.
struct Interrupted
{
    // Holds the nonzero number that stopSignal() gave. openRobot's interrupt check throws it out
    // of whatever robot call is waiting; waitUntil, driveUntil and watchAction catch it where work
    // remains to be done, and run() turns the rest into an exit status.
    int signal;
};

// How often a drive checks that the robot is still there, and how long it waits for
// that answer: a pulled cable is reported within half a second.
constexpr double LinkCheckPeriod = 0.25;
// Together with the period this gives the worst case: a cable pulled just after one check is met
// by the next 0.25 s later, whose answer is awaited for 0.2 s, so 0.45 s in all. Raising either
// value can break the half second that the help of drive promises.
constexpr double LinkCheckTimeout = 0.2;

// The longest time any option takes, in seconds: an hour.
constexpr double LongestTime = 3600.0;

// The initial values are what a command gets when the option is not given; applyOption overwrites
// them one by one. The help texts repeat several of these defaults as plain words, so a change
// here needs the same change there.
struct Options
{
    // Empty means not given: openRobot then searches for a port.
    std::string port;
    int baud = rovanta::Robot::DefaultBaud;
    double timeout = rovanta::Robot::DefaultTimeout;
    Format format = Format::Text;
    int speed = 50;
    double driveTime = 1.0;
    double every = 0.1;
    int count = 0; // 0: until stopped
    bool checkAnswer = true; // false with --no-check
    CalibrateSettings calibration;
};

// Built by runChecked for a single action. By the time an action sees it, the options are
// converted and the number of arguments fits the command's table row, but the arguments themselves
// are still raw text that the action must check.
struct Invocation
{
    std::vector<std::string> args; // after the subcommand's name
    Options options;
    // A reference, not a copy: the interrupt check that openRobot installs keeps using the same
    // object, so it must outlive the robot.
    Environment &environment;
};

// One row of the table in commands(). Lookup, both help texts and the argument count check work
// from these rows, so a new subcommand needs a row here and, if it has options of its own, an
// entry in the option table.
struct Command
{
    const char *name;
    const char *usage;
    const char *summary;
    // May be an empty string, not null: commandHelp looks at its first character and leaves the
    // paragraph out when there is none.
    const char *details;
    // The two bounds are what lets an action use args[0] or args[1] without a check of its own;
    // lowering one means adding that check to the action.
    size_t minArgs;
    size_t maxArgs; // SIZE_MAX: any number
    int (*action)(Invocation &); // its own options are in the option table
};

// The words of the directions, clockwise from straight ahead.
std::vector<std::string> directionWords()
{
    // The order matters: driveAction casts a word's index in this list back to a Direction. The
    // loop therefore counts on the enumerators running from 0 without gaps, with ForwardLeft the
    // last.
    std::vector<std::string> words;
    for (int i = 0; i <= int(rovanta::Direction::ForwardLeft); ++i)
        words.push_back(rovanta::directionName(rovanta::Direction(i)));
    return words;
}

// One of the words a position accepts, in any case, or a usage error naming them.
size_t choice(const std::string &text, const std::string &name,
              const std::vector<std::string> &words)
{
    // Collects the words passed over, so that the error can list them, as in "on|off"; on a match
    // it is dropped. Only `text` is put in lower case, so `words` must already be. Callers cast
    // the returned index to an enumerator or compare it, which makes the order of `words` part of
    // the call.
    std::string list;
    for (size_t i = 0; i < words.size(); ++i) {
        if (lowerCase(text) == words[i])
            return i;
        list += (i ? "|" : "") + words[i];
    }
    throw UsageError{name + " must be " + list + ", not \"" + text + '"'
                     + didYouMean(text, words)};
}

// "on" stands first in the list, so index 0 is true and index 1 is false; any other word throws
// from choice().
bool onOff(const std::string &text)
{
    return choice(text, "the state", {"on", "off"}) == 0;
}

// Actions call this only once their arguments have been checked. A --port wins; without one,
// findPort decides from the environment's port variable and the list of ports, which is not even
// asked for when a port is given.
rovanta::Robot openRobot(const Invocation &invocation)
{
    const Options &options = invocation.options;
    const Environment &environment = invocation.environment;
    const std::string port = !options.port.empty()
                                 ? options.port
                                 : rovanta::findPort(environment.portVariable,
                                                     environment.ports());
    rovanta::Robot robot;
    // The timeout and the interrupt check go in before open(), so that they already hold for the
    // answer that opening waits for.
    robot.setTimeout(options.timeout);
    // Throwing is the way out of a robot call that is still waiting. The capture refers to the
    // caller's Environment and not to a local of this function, so it stays valid after the robot
    // has been returned.
    robot.setInterruptCheck([&environment] {
        if (const int signal = environment.stopSignal())
            throw Interrupted{signal};
    });
    rovanta::OpenOptions openOptions;
    openOptions.checkAnswer = options.checkAnswer;
    robot.open(port, options.baud, openOptions);
    return robot;
}

// The flush sends each piece on at once: a program reading the output of a watch through a pipe
// gets every sample as it is taken, not when a buffer fills.
void print(Invocation &invocation, const std::string &text)
{
    invocation.environment.out << text << std::flush;
}

// Works from the environment's list alone and opens no port. With no ports, JSON output is still a
// valid empty array, "[]", while text output is empty.
int portsAction(Invocation &invocation)
{
    const std::vector<rovanta::PortInfo> ports = invocation.environment.ports();
    if (invocation.options.format == Format::Json) {
        std::string text = "[";
        for (const rovanta::PortInfo &port : ports) {
            // The text is just "[" before the first entry, so a size above 1 means that an entry
            // precedes this one and a comma is due.
            text += std::string(text.size() > 1 ? ", " : "") + "{\"path\": "
                    + jsonString(port.path) + ", \"description\": " + jsonString(port.description)
                    + ", \"maker\": " + jsonString(port.maker)
                    + ", \"usb\": " + (port.usb ? "true" : "false") + '}';
        }
        print(invocation, text + "]\n");
        return Ok;
    }
    for (const rovanta::PortInfo &port : ports) {
        std::string line = port.path;
        if (!port.description.empty() || !port.maker.empty())
            line += "  " + port.description
                    + (port.maker.empty() ? "" : " (" + port.maker + ')');
        print(invocation, line + '\n');
    }
    return Ok;
}

const char SensorNames[] = "battery, obstacles, button, compass, sonar, lines or analog N";

// The sensor a word names, with the analog channel after "analog" (or in "analog3").
Sensor sensorAt(const std::vector<std::string> &args, size_t &i)
{
    // `i` goes in as the index of the sensor's word and comes out as the index of the last word
    // used, so for "analog 3" it moves on by one and the caller's own ++i then steps past the
    // channel.
    std::string name = args[i];
    int channel = 0;
    // The rfind from position 0 tests for the prefix. "analog3" has 7 characters, so substr(6)
    // leaves "3" as the channel; a bare "analog" has 6 and goes to the branch below, which takes
    // the next word.
    if (name.rfind("analog", 0) == 0 && name.size() > 6) {
        channel = wholeNumber(name.substr(6), "the analog channel", 0, 5);
        name = "analog";
    } else if (name == "analog") {
        if (i + 1 >= args.size())
            throw UsageError{"analog needs its channel 0..5"};
        channel = wholeNumber(args[++i], "the analog channel", 0, 5);
    }
    const auto sensor = sensorNamed(name, channel);
    if (!sensor)
        throw UsageError{"unknown sensor \"" + args[i] + "\": " + SensorNames
                         + didYouMean(args[i], {"battery", "obstacles", "button", "compass",
                                                "sonar", "lines", "analog"})};
    return *sensor;
}

// The sensors the arguments name, each once; "all" alone names every one.
std::vector<Sensor> sensorsFrom(const std::vector<std::string> &args, bool allowAll)
{
    // Compares the whole argument list, so this holds only when "all" is the single word.
    // readAction allows it and watchAction does not.
    if (allowAll && args == std::vector<std::string>{"all"})
        return allSensors();
    std::vector<Sensor> sensors;
    for (size_t i = 0; i < args.size(); ++i) {
        if (allowAll && args[i] == "all")
            throw UsageError{"all names every sensor: \"rovanta read all\", alone"};
        // Kept because sensorAt may move `i` on to a channel; the message below should name the
        // sensor's word. In "analog 3 analog3" the first sensor uses two words, the second has the
        // same kind and channel, and the error names "analog3".
        const size_t first = i;
        const Sensor sensor = sensorAt(args, i);
        // The kind alone is not enough, since analog 1 and analog 2 are different sensors and may
        // be read together.
        const auto same = [&sensor](const Sensor &other) {
            return other.kind == sensor.kind && other.channel == sensor.channel;
        };
        if (std::any_of(sensors.begin(), sensors.end(), same))
            throw UsageError{"the sensor " + args[first] + " is named twice"};
        sensors.push_back(sensor);
    }
    return sensors;
}

// Reads the sensors one after another, in the order named, and a sensor may add several fields.
// watchAction relies on that order staying the same from sample to sample, as its CSV header comes
// from the first one. An exception from any sensor drops the fields gathered so far.
std::vector<Field> readAll(rovanta::Robot &robot, const std::vector<Sensor> &sensors)
{
    std::vector<Field> fields;
    for (const Sensor &sensor : sensors) {
        const std::vector<Field> more = readSensor(robot, sensor);
        fields.insert(fields.end(), more.begin(), more.end());
    }
    return fields;
}

// Prints only after the last sensor is read and the port closed, so a read that fails halfway
// leaves no partial output, only the error from run().
int readAction(Invocation &invocation)
{
    const std::vector<Sensor> sensors = sensorsFrom(invocation.args, true);
    rovanta::Robot robot = openRobot(invocation);
    const std::vector<Field> fields = readAll(robot, sensors);
    robot.close();
    print(invocation, readingText(fields, invocation.options.format));
    return Ok;
}

// The commands without a reply: check everything, open, send, close without braking.
template <typename Send>
int sendAction(Invocation &invocation, Send send)
{
    // `send` runs before this function returns, so the callers' lambdas may capture their local
    // variables by reference.
    rovanta::Robot robot = openRobot(invocation);
    send(robot);
    robot.close();
    return Ok;
}

int lcdAction(Invocation &invocation)
{
    const int line = wholeNumber(invocation.args[0], "the LCD line", 1, 2);
    const std::string text = invocation.args[1];
    // Returns nothing that is used here, so a text it refuses must come as an exception, which at
    // this point still precedes the opening of the port.
    rovanta::checkLcdText(text);
    return sendAction(invocation, [&](rovanta::Robot &robot) { robot.lcd(line, text); });
}

int ledAction(Invocation &invocation)
{
    const bool on = onOff(invocation.args[0]);
    return sendAction(invocation, [&](rovanta::Robot &robot) { robot.led(on); });
}

int irAction(Invocation &invocation)
{
    const bool on = onOff(invocation.args[0]);
    return sendAction(invocation, [&](rovanta::Robot &robot) { robot.ir(on); });
}

// Both duties are converted before anything is opened, so a bad RIGHT cannot leave the robot
// running on LEFT alone.
int motorsAction(Invocation &invocation)
{
    using rovanta::Robot;
    const int left = roundedNumber(invocation.args[0], "LEFT", Robot::MinDuty, Robot::MaxDuty);
    const int right = roundedNumber(invocation.args[1], "RIGHT", Robot::MinDuty, Robot::MaxDuty);
    return sendAction(invocation, [&](Robot &robot) { robot.motors(left, right); });
}

int brakeAction(Invocation &invocation)
{
    return sendAction(invocation, [](rovanta::Robot &robot) { robot.brake(); });
}

int buzzerAction(Invocation &invocation)
{
    using rovanta::Robot;
    const std::string &text = invocation.args[0];
    // "off" and 0 end up as the same value. The range check has to start at 0 for that, which also
    // lets through the pitches between 0 and the lowest one.
    const int hertz = lowerCase(text) == "off"
                          ? 0
                          : roundedNumber(text, "HZ", 0, Robot::MaxBuzzerHz);
    // Closes that gap: 20, for one, passes the check above and is refused here. The message spells
    // the limits out as digits, so it must be changed along with the Robot constants.
    if (hertz != 0 && hertz < Robot::MinBuzzerHz)
        throw UsageError{"HZ " + text + " is out of range 31..12000 (off or 0 stops the "
                         "buzzer)"};
    return sendAction(invocation, [&](Robot &robot) { robot.buzzer(hertz); });
}

int servoAction(Invocation &invocation)
{
    using rovanta::Robot;
    // The index is cast straight to rovanta::Servo, so these words must stand in the order of its
    // enumerators.
    const auto servo = rovanta::Servo(
        choice(invocation.args[0], "the servo", {"pan", "tilt", "lift", "grip"}));
    const int position =
        roundedNumber(invocation.args[1], "POSITION", Robot::MinServo, Robot::MaxServo);
    return sendAction(invocation, [&](Robot &robot) { robot.servo(servo, position); });
}

// Sleeps on the robot's clock until `until` (seconds of robot.time()), in short steps so
// that a signal is seen at once; returns the signal that came, or 0. On the simulated
// robot of "rovanta run" the clock is simulated time, which these sleeps move on.
int waitUntil(rovanta::Robot &robot, double until, const Environment &environment)
{
    constexpr double Step = 0.005;
    try {
        // An `until` already past skips the loop and leaves only the signal check at the end. The
        // sleep is cut to the time left when that is under a step, so the wait does not overshoot
        // by a whole step.
        for (double now = robot.time(); now < until; now = robot.time()) {
            if (const int signal = environment.stopSignal())
                return signal;
            robot.sleep(std::min(until - now, Step));
        }
    } catch (const Interrupted &interrupted) {
        // The robot's own interrupt check can throw from inside the calls above; turning that into
        // a return value gives callers one way to learn of a signal.
        return interrupted.signal;
    }
    // Asks once more, for a signal that came during the last step or when there was nothing to
    // wait for.
    return environment.stopSignal();
}

// Whether the robot is still on the line: a pulled cable throws LinkLost. A reply that
// is lost or garbled says the robot is there.
void checkLink(rovanta::Robot &robot)
{
    // The voltage does not matter; the exchange is the test. Other robot errors are swallowed, so
    // one lost reply does not end a drive. Interrupted is not a rovanta::Error, so it passes
    // through to driveUntil.
    try {
        (void)robot.battery();
    } catch (const rovanta::Error &error) {
        if (error.kind() == rovanta::Error::Kind::LinkLost)
            throw;
    }
}

// Waits until `until` while the robot drives, checking the link in between; returns
// the signal that ended the wait early, or 0.
int driveUntil(rovanta::Robot &robot, double until, const Environment &environment)
{
    // Takes the smaller value, so a shorter --timeout stays in force while the default of 0.25 s
    // drops to 0.2 s. The setting is not put back: it still applies to the brake that follows.
    robot.setTimeout(std::min(robot.timeout(), LinkCheckTimeout));
    for (;;) {
        // With a drive of 1 s and replies that take no time, the link is checked at 0.25, 0.5 and
        // 0.75 s; the fourth wait ends at `until` itself.
        const double next = std::min(until, robot.time() + LinkCheckPeriod);
        if (const int signal = waitUntil(robot, next, environment))
            return signal;
        // A check can take up to LinkCheckTimeout, so one started with less time left could hold
        // the brake back beyond `until`. The last stretch is only waited out.
        if (until - robot.time() <= LinkCheckTimeout)
            return waitUntil(robot, until, environment); // brake() tells of a lost link
        try {
            checkLink(robot);
        } catch (const Interrupted &interrupted) {
            return interrupted.signal;
        }
    }
}

// The direction is settled before the port is opened. With --for 0 the robot gets the drive
// command and then, with no wait between, the brake.
int driveAction(Invocation &invocation)
{
    const auto direction = rovanta::Direction(
        choice(invocation.args[0], "the direction", directionWords()));
    const Options &options = invocation.options;
    rovanta::Robot robot = openRobot(invocation);
    // Taken before the drive command goes out, so the time spent sending it counts as part of
    // --for.
    const double until = robot.time() + options.driveTime;
    robot.drive(direction, options.speed);
    // A signal comes back as a number and not as an exception, so control goes on to the brake
    // below in either case.
    const int signal = driveUntil(robot, until, invocation.environment);
    robot.setInterruptCheck(nullptr); // the brake must go out even after a signal
    robot.brake();
    robot.close();
    if (!signal)
        return Ok;
    invocation.environment.err << "rovanta: drive: interrupted, the robot is braked"
                               << std::endl;
    // Ctrl+C is signal 2, for example, which gives 130.
    return SignalBase + signal;
}

// Ends in one of three ways: the count is reached, a signal arrives during the wait, or a signal
// interrupts a read. Each of them closes the port and returns Ok; robot errors go on to run().
int watchAction(Invocation &invocation)
{
    const std::vector<Sensor> sensors = sensorsFrom(invocation.args, false);
    const Options &options = invocation.options;
    rovanta::Robot robot = openRobot(invocation);
    const double period = options.every;
    const double start = robot.time();
    try {
        for (int sample = 0; options.count == 0 || sample < options.count; ++sample) {
            // Each due time is reckoned from the start, not from the previous sample, so the time
            // the reads take does not add up: at 0.1 s, sample 30 is due at 3 s. After a read
            // longer than the period, the next samples follow without a wait until the schedule is
            // met again.
            if (waitUntil(robot, start + sample * period, invocation.environment))
                break;
            // The time measured just before the read, not the planned one, so a late sample shows
            // as late.
            const double seconds = robot.time() - start;
            const std::vector<Field> fields = readAll(robot, sensors);
            // The column names are known only once a first set of fields has been read, so the
            // header waits until then.
            if (sample == 0 && options.format == Format::Csv)
                print(invocation, csvHeader(fields));
            print(invocation, sampleLine(seconds, fields, options.format));
        }
    } catch (const Interrupted &) {
        // A watch ends on a signal, also during a read; the sample is not printed.
    }
    robot.close();
    return Ok;
}

// Both usage errors are raised before the port is opened. The status of calibrate() is passed on
// unchanged as the exit status.
int calibrateAction(Invocation &invocation)
{
    const CalibrateSettings &settings = invocation.options.calibration;
    if (settings.outPath.empty())
        throw UsageError{"calibrate needs --out FILE, the profile to write"};
    // Without --name the profile is named after the file, so a path that yields no name is refused
    // only when no --name was given.
    if (settings.name.empty() && profileNameFor(settings.outPath).empty())
        throw UsageError{"--out " + settings.outPath + ": names no file"};
    rovanta::Robot robot = openRobot(invocation);
    Environment &environment = invocation.environment;
    // `in` is a pointer and is followed here, so it must point to a stream when this command runs.
    const int status = calibrate(robot, settings, *environment.in, environment.out,
                                 environment.err, environment.stopSignal);
    robot.close();
    return status;
}

// Built on the first call and constant from then on, so the references that commandNamed returns
// stay valid. The rows appear in the overall help in this order. The ranges and defaults in the
// texts are written out by hand and must follow the checks in the actions and in applyOption.
const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
        {"ports", "ports", "list the serial ports, with their adapters' descriptions",
         "With --format json, one array of {path, description, maker, usb}.", 0, 0,
         portsAction},
        {"read", "read SENSOR...|all", "read sensors once",
         "SENSOR is battery, obstacles, button, compass, sonar, lines or analog N.\n"
         "Prints one \"name: value unit\" line per value, or one JSON object with\n"
         "--format json. \"all\" reads every sensor, the six analog channels included.",
         1, SIZE_MAX, readAction},
        {"lcd", "lcd 1|2 TEXT", "write a line of the robot's display",
         "TEXT has at most 16 characters, all of them Latin-1. Put -- before a TEXT\n"
         "that starts with a dash: rovanta lcd 1 -- -menu-", 2, 2, lcdAction},
        {"led", "led on|off", "switch the LED", "", 1, 1, ledAction},
        {"ir", "ir on|off", "switch the IR emitters of the obstacle sensors",
         "The obstacle sensors see nothing while the emitters are off.", 1, 1, irAction},
        {"motors", "motors LEFT RIGHT", "set the motor duties, -100..100 each",
         "Negative duties turn a wheel backwards; decimals are rounded as Python's\n"
         "round() does (50.5 is 50). The robot keeps driving after the\n"
         "command ends; stop it with \"rovanta brake\".",
         2, 2, motorsAction},
        {"brake", "brake", "brake both motors", "", 0, 0, brakeAction},
        {"buzzer", "buzzer HZ|off", "sound the buzzer at 31..12000 Hz, or stop it",
         "\"rovanta buzzer off\" (or 0) stops it, as robot.buzzer(0) does.", 1, 1,
         buzzerAction},
        {"servo", "servo pan|tilt|lift|grip POSITION", "move a servo to 0..255", "", 2, 2,
         servoAction},
        {"drive", "drive DIRECTION [--speed S] [--for SECONDS]",
         "drive in a direction for a time, then brake",
         "DIRECTION is forward, forward-right, right, back-right, back, back-left, left\n"
         "or forward-left, in any case. The wheel speeds follow the panel's drive pad: both wheels\n"
         "at S straight ahead or back, one wheel at S and the other at -S to turn on\n"
         "the spot, the inner wheel at half speed on the diagonals. --speed 0..100\n"
         "(default 50), --for 0..3600 seconds (default 1, decimals allowed). The robot\n"
         "is braked at the end, and on Ctrl+C, SIGTERM or SIGHUP (exit status 130, 143\n"
         "or 129 then). While it drives, the battery is read every quarter second, so\n"
         "that a pulled cable is reported within half a second.",
         1, 1, driveAction},
        {"watch", "watch SENSOR... [--every SECONDS] [--count N]",
         "read sensors at a steady rate, one timestamped line per sample",
         "SENSOR is battery, obstacles, button, compass, sonar, lines or analog N.\n"
         "Each line starts with t, the seconds since the first sample. --every\n"
         "0.001..3600 seconds (default 0.1); --count N samples (default: until Ctrl+C,\n"
         "SIGTERM or SIGHUP, which end a watch with exit status 0). --format text, csv\n"
         "or json: csv prints a header line first; json prints one object per line.",
         1, SIZE_MAX, watchAction},
        {"calibrate", "calibrate --out FILE [--yes] [--name NAME]",
         "fit a robot profile for the simulator to the robot",
         "Drives the robot through three short steps (about 35 s in all): it pivots on\n"
         "each wheel at duties from 100 down to 15, reading the compass; it drives slowly\n"
         "across a line, reading the line sensors; and on toward a wall, reading the\n"
         "sonar, until 20 cm from it. Before each step it says what the robot will do and\n"
         "the room it needs, and asks: Enter goes on, s skips the step, q (or the end of\n"
         "the input) stops; --yes asks nothing. It prints each fitted value with its\n"
         "uncertainty and writes FILE, a profile for --profile of robot-sim and rovanta\n"
         "run, named NAME (default: the file's name without .json); the values it cannot\n"
         "measure are the typical robot's. The robot is braked after each step, on q, on\n"
         "an error and on Ctrl+C, SIGTERM or SIGHUP. Exit status 0 when written, 1 when\n"
         "stopped with q (nothing written), 3 when FILE cannot be written (checked before\n"
         "the robot moves). docs/simulator.md tells the room each step needs.",
         0, 0, calibrateAction},
    };
    return table;
}

// The name must match exactly, capitals included. runChecked also calls this while scanning, to
// find the command's own options, so an unknown command can be reported from there.
const Command &commandNamed(const std::string &name)
{
    for (const Command &command : commands()) {
        if (name == command.name)
            return command;
    }
    // These four have no row in the table; without this branch they would be called unknown
    // commands.
    if (name == "run" || name == "grade" || name == "replay"
        || name == "web")
        throw UsageError{name + " comes first, with no option before it: \"rovanta " + name
                         + " --help\""};
    // Starts with the four names the table lacks, so that a misspelling of one of them can get a
    // suggestion too.
    std::vector<std::string> names{"run", "grade", "replay", "web"};
    for (const Command &command : commands())
        names.push_back(command.name);
    throw UsageError{"unknown command \"" + name + "\"; \"rovanta --help\" lists them"
                     + didYouMean(name, names)};
}

std::string overallHelp()
{
    std::string text =
        "Usage: rovanta [OPTIONS] COMMAND [ARGUMENTS] [OPTIONS]\n"
        "Drive the Rovanta robot and read its sensors over its serial line.\n\nCommands:\n";
    for (const Command &command : commands()) {
        std::string name = command.name;
        // Pads to 8 columns but keeps at least one space: "led" becomes 8 wide, while "calibrate"
        // with its 9 letters becomes 10, so its summary starts further right instead of touching
        // the name.
        name.resize(std::max<size_t>(name.size() + 1, 8), ' ');
        text += "  " + name + command.summary + '\n';
    }
    text += "  run     run a program against the simulated robot (rovanta run --help)\n"
            "  grade   grade a class's programs on a challenge (rovanta grade --help)\n"
            "  replay  replay a record's commands in the simulator (rovanta replay --help)\n"
            "  web     serve the browser edition on this computer (rovanta web --help)\n";
    return text
           + "\nOptions, before or after the command:\n"
             "  -p, --port PATH    the robot's serial port (default: $ROVANTA_PORT, else the\n"
             "                     only USB serial adapter)\n"
             "  --baud N           the line's speed (default 57600)\n"
             "  --timeout SECONDS  how long to wait for each reply (default 0.25)\n"
             "  --format FORMAT    text (default) or json; watch also takes csv\n"
             "  --no-check         open the port without checking that the robot answers\n"
             "  -h, --help         this help; \"rovanta COMMAND --help\" for a command's own\n"
             "  -v, --version      the version\n"
             "A command's own options (drive --speed, watch --every, ...) come after its\n"
             "name. --OPTION=VALUE works as well as --OPTION VALUE; after -- every word is\n"
             "an argument. Numbers are written in decimal: 12, -12, 0.05. Duties, speeds,\n"
             "servo positions and the buzzer's pitch may have decimals, rounded as Python's\n"
             "round() does (halves to the even side: 50.5 is 50, 51.5 is 52); counts,\n"
             "channels and LCD lines are whole. Words (directions, servos, on|off) are\n"
             "taken in any case.\n\n"
             "Opening: every command but ports opens the port, reads the battery once to\n"
             "check that the robot answers (if not: exit status 3; the robot listens at\n"
             "57600 baud, and rovanta-port-doctor checks the port), then switches the\n"
             "IR emitters on. --no-check leaves out the read.\n\n"
             "Exit status: 0 ok, 1 the robot did not answer or answered wrongly, 2 bad\n"
             "usage or a value out of range, 3 the port could not be opened or the robot\n"
             "did not answer it, 128+N ended by signal N (130 Ctrl+C, 143 SIGTERM, 129\n"
             "SIGHUP). A robot that was driven is braked on every end.\n";
}

std::string commandHelp(const Command &command)
{
    std::string text = std::string("Usage: rovanta [OPTIONS] ") + command.usage + "\n"
                       + command.summary + ".\n";
    // Skipped for commands whose details are empty, such as led, brake and servo.
    if (*command.details)
        text += std::string("\n") + command.details + '\n';
    return text
           + "\nThe options -p/--port, --baud, --timeout, --format and --no-check, as in\n"
             "\"rovanta --help\", come before or after the command.\n";
}

// Called once for each option in the scanner's order, so a later value replaces an earlier one. A
// name that matches no branch changes nothing. `watching` serves only to allow csv as a format.
void applyOption(Options &options, const std::string &name, const std::string &value,
                 bool watching)
{
    if (name == "--port") {
        checkValue(*optionNamed(optionsOf(""), name), value);
        options.port = value;
    } else if (name == "--baud") {
        // A speed that is not positive is refused on opening, as on every link.
        const std::optional<long long> speed = readWhole(value);
        // Zero and negative speeds bypass the range check: -5 stays -5, and a value too low for an
        // int becomes INT_MIN instead of wrapping round to something positive. Everything else,
        // text that is no number included, goes to wholeNumber.
        options.baud = speed && *speed <= 0 ? int(std::max<long long>(*speed, INT_MIN))
                                            : wholeNumber(value, "--baud", 1, 4000000);
    } else if (name == "--timeout") {
        options.timeout = seconds(value, "--timeout", 0.001, LongestTime);
    } else if (name == "--format") {
        std::vector<std::string> formats = {"text", "json"};
        if (watching)
            formats.push_back("csv");
        const size_t index = choice(value, "--format", formats);
        // Index 2 exists only when "csv" was added above, so Csv cannot be chosen for a command
        // other than watch.
        options.format = index == 0 ? Format::Text : index == 1 ? Format::Json : Format::Csv;
    } else if (name == "--speed") {
        options.speed = roundedNumber(value, "--speed", 0, 100);
    } else if (name == "--for") {
        options.driveTime = seconds(value, "--for", 0, LongestTime);
    } else if (name == "--every") {
        options.every = seconds(value, "--every", 0.001, LongestTime);
    } else if (name == "--count") {
        // The lower limit is 1 because 0 in Options means no limit; the upper one fits a 32-bit
        // int, the type of the loop counter in watchAction.
        options.count = wholeNumber(value, "--count", 1, 1000000000);
    } else if (name == "--no-check") {
        options.checkAnswer = false;
    } else if (name == "--out" || name == "--name") {
        checkValue(*optionNamed(optionsOf("calibrate"), name), value);
        (name == "--out" ? options.calibration.outPath : options.calibration.name) = value;
    } else if (name == "--yes") {
        options.calibration.ask = false;
    }
}

// Goes from the cheapest answer to the action: version, help, then options, argument count and
// action. Failures on the way are thrown, and run() gives them their message and status.
int runChecked(const std::vector<std::string> &args, Environment &environment)
{
    // Options before the command's name are looked up in the common table; the callback supplies
    // the table of a command once its name is known.
    const ScannedLine line = scanArguments(args, optionsOf(""), [](const std::string &name)
                                           -> const std::vector<OptionSpec> & {
        return optionsOf(commandNamed(name).name);
    });
    if (line.has("--version")) {
        environment.out << "rovanta " << ROVANTA_VERSION << '\n';
        return Ok;
    }
    const bool help = line.has("--help");
    if (line.positional.empty()) {
        if (!help)
            throw UsageError{"no command given; \"rovanta --help\" lists them"};
        environment.out << overallHelp();
        return Ok;
    }
    const Command &command = commandNamed(line.positional.front());
    // Comes before the option values are applied and the arguments counted, so "rovanta lcd
    // --help" works without the two arguments that lcd needs.
    if (help) {
        environment.out << commandHelp(command);
        return Ok;
    }
    Invocation invocation{{line.positional.begin() + 1, line.positional.end()}, {},
                          environment};
    // A bad option value is thus reported ahead of a wrong number of arguments. The std::string
    // makes the comparison one of text; two plain char pointers would be compared by address.
    for (const auto &[option, value] : line.options)
        applyOption(invocation.options, option, value, command.name == std::string("watch"));
    const size_t count = invocation.args.size();
    if (count < command.minArgs || count > command.maxArgs)
        throw UsageError{std::string("usage: rovanta ") + command.usage};
    return command.action(invocation);
}

// Only OpenFailed leads to the status for a port that is not set up, and a value the library
// refuses counts as bad usage, like a UsageError. The switch has no default, so compilers can warn
// when a new kind is not handled; until then it would end as Failed.
int exitStatusFor(rovanta::Error::Kind kind)
{
    switch (kind) {
    case rovanta::Error::Kind::OpenFailed:
        return NotSetUp;
    case rovanta::Error::Kind::OutOfRange:
        return BadUsage;
    case rovanta::Error::Kind::NoReply:
    case rovanta::Error::Kind::BadReply:
    case rovanta::Error::Kind::LinkLost:
        break;
    }
    return Failed;
}

} // namespace

// The one place where exceptions become messages and exit statuses. An Interrupted gets this far
// from commands that do not catch it, such as read, or from a signal during opening. Exceptions of
// other types pass on to the caller.
int run(const std::vector<std::string> &args, Environment &environment)
{
    try {
        return runChecked(args, environment);
    } catch (const UsageError &error) {
        environment.err << "rovanta: " << error.message << std::endl;
        return BadUsage;
    } catch (const rovanta::Error &error) {
        environment.err << "rovanta: " << error.what() << std::endl;
        return exitStatusFor(error.kind());
    } catch (const Interrupted &interrupted) {
        environment.err << "rovanta: interrupted" << std::endl;
        return SignalBase + interrupted.signal;
    }
}

} // namespace RovantaCli
