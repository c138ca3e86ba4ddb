// SPDX-License-Identifier: GPL-3.0-or-later
// The option table, the checks of each value against its range, and the help text.
#include "options.h"

#include "rovanta/sim/wire.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <limits>
#include <sched.h>

namespace RobotSim {

namespace {

const char description[] = R"(A simulated robot for the control panel, on a pseudo-terminal.

robot-sim opens a pseudo-terminal and prints its path: type that path into the
panel's Port box and press Open. The simulator answers the panel as the robot
on its USB serial adapter does, over the same 19-byte command frames and tagged
replies, until it is stopped with Ctrl+C, SIGTERM or the q key. The panel may
close and open the port as often as it likes in between.

The wire. The robot's firmware listens at one speed (--firmware-baud, 57600 by
default). The simulator follows the speed that the other side set on the line
(the panel sets it on Open). A frame counts as received once its 19 bytes could
have crossed the wire (10 bits a byte); the reply follows after the firmware's
delay (--reply-delay) and arrives, in one piece, once its bytes could have
crossed the wire. At any other line speed the robot reads garbage: no frame is
recognised, nothing is answered, and the simulator says why once per change of
speed ("line 9600 baud, robot listens at 57600: frames unreadable").
--no-wire-timing answers every frame at once, at any line speed.

The world, in cm: by default (--world circle) a 300 x 200 floor (x east,
y north) with walls on all four sides and a dark line 2 cm wide in a circle of
radius 60 around its middle (150, 100). The robot, round with a radius of 8
and wheels 12 apart, starts on the line at its southern point (x 150, y 40)
facing east (bearing 90). --world picks another built-in world (oval,
figure-eight, gap, boxes, parking, calibration) or reads one from a JSON file
with walls, boxes, lines and a start pose (see docs/worlds.md). A wheel at duty 100 runs
at 30 cm/s; the brake stops both until the next duty command. The robot stops
against a wall or a box. --profile gives the robot the faults of a real one: a
built-in profile (ideal, typical, worn; typical by default) or a profile file
(see docs/simulator.md). Its answers to the read commands, for the ideal robot:
  BU<n>         push button held: 1..3, 0 for none (keys 1, 2, 3)
  OB<n>         obstacle bits, 1 wall within 20 cm ahead-left, 2 ahead-right
                (only while the IR emitters are on)
  BV<volts>     battery, 8.20 V when full, sagging under motor load and
                draining slowly
  CP<b>,<r>,<p> compass bearing (0 north, 90 east), roll and pitch, degrees
  SN<cm>        sonar: distance from the robot's front to the wall ahead
  AD<s0>,..,<s7> line sensors left to right, about 900 over the line, 100 off it
  AC<ch><value> analog channel 0..5, 0..1023, wandering slowly

Live view (the default when the output is a terminal): the two LCD lines as
the robot shows them, LED, IR, buzzer, motor duties, brake, servo positions,
buttons, the wire and the faults, the robot's pose and sensors, and the last
frames received: meaning, reply sent and bytes in hex ("00.." stands for the
zero fill up to the 19 bytes of a frame). Keys: 1, 2, 3 hold a push button
down until the same key is pressed again; 0 releases it; q quits.

Plain mode (--plain, or when the output is not a terminal) prints one line
per frame instead, e.g.
  rx AA FF D7 00.. | read battery | tx BV8.20
  rx AA FF FD 01 00.. | LED on | no reply
  rx AA FF AB 00.. | read sonar | lost SN142
  rx AA FF AB 00.. | read sonar | tx SN1\xb42 (noise in 1 byte, split 2+3)
  skip 12 34 | not a frame (2 bytes)
after the lines "port PATH", "link PATH" (with --link) and "seed N"; and with
--pose-every, the robot's pose at fixed times of simulated time:
  pose t=1.000 x=180.0 y=40.0 bearing=90.0 left=100 right=100 wall=0 line=1
(t in s, x and y of the robot's centre in cm, bearing in degrees, the wheels'
duties, wall=1 while the robot touches a wall, line=1 while its centre is over
the line). The keys work there too when the input is a terminal. A reader
that does not keep up never holds the robot back: lines that find no room are
left out, and a line "left out N lines: the output was not read in time" says
so once there is room again (on stderr at the end if there never is).

--record FILE writes the run record (docs/run-record.md): the robot's pose and
sensors every --record-step ms of simulated time, every frame and reply.

Lockstep: robot-sim --lockstep [options] -- COMMAND [ARGS...] runs COMMAND with
ROVANTA_PORT=sim:SOCKET and serves its robot on that Unix socket in simulated
time, which moves only through the program's own calls (the frames' and
replies' wire times, the reply delay, the program's sleeps). It is what
"rovanta run" starts. The run ends with the program, or after --for seconds of
simulated time, or after --wall-limit seconds of real time, or when no request
came from the program for --hang-limit seconds of real time (the program is
then stopped: SIGTERM, then SIGKILL a second later); a summary follows on
stdout. Whatever the program started is ended with the run, however it
detached. robot-sim, the program and all it starts keep to the core robot-sim
starts on: only one of them runs at a time, and waking the other on another
core costs more than most steps. --cpu-core N names the core; --cpu-core any
lets the system place them (for a program that computes on threads of its own).

The sandbox (--sandbox, for programs that are not trusted, such as students'):
the program runs under bwrap (the package bubblewrap; ROVANTA_BWRAP names
another) in user, PID, mount, IPC, UTS and network namespaces of its own, as
the user student (uid 1000), never as root, with no network. It sees the
system read-only (/usr, the links to it, the few files of /etc that programs
load with), each file named on its command line (a read-only copy at the same
path; a relative path is made absolute; a command without a folder is the
first on PATH that is a program, not a script such as a version manager's
shim, whose other files the sandbox would not show), the folders of PYTHONPATH,
LD_LIBRARY_PATH and --sandbox-bind read-only, and the robot's socket in a
folder of its own. Its working folder and HOME, /home/student, and /tmp are
empty and thrown away after the run. Nothing else is there: no home folder,
no record, no other program. Its environment holds only PATH, HOME, LANG,
LC_ALL, ROVANTA_PORT, PYTHONPATH, PYTHONDONTWRITEBYTECODE, PYTHONUNBUFFERED
and LD_LIBRARY_PATH. It has a terminal session of its own (in a terminal,
Ctrl+C reaches robot-sim, which stops the program with SIGTERM), and it ends,
with all it started, when the run ends or robot-sim dies. Limits: --cpu-limit
seconds of CPU time (then SIGXCPU), --memory-limit MB of address space per
process, --process-limit processes and threads at once, --file-size-limit MB
per file, which is also the size of /tmp and of the working folder. A program
that ended with status 128+N under the sandbox is told as ended by signal N.
When robot-sim runs as root, bwrap runs as nobody (with a first bwrap as root
that shows it the folders it needs), so that the process limit holds, which it
does not for root even in a user namespace. --check-sandbox tells whether a
sandbox can be made here.

Exit status: 0 when stopped or unplugged, 1 when the pseudo-terminal or the
link cannot be made, 2 for a wrong command line, a link path that is taken, or a
world file that cannot be read (the error names the file, the place in it and the
problem), 3 when the record cannot be written. In lockstep: 0 when the program
ended with status 0 or ran to the time limit, 1 otherwise, 2 for a wrong command
line or world file, or a program that cannot start (one line, no summary), 3 when the run could not be set up (the sandbox, the socket,
the record file; one line on stderr, and the program never ran) or the record
could not be written (a full disk). --check-sandbox: 0 when a sandbox can be made
here, 1 otherwise, with one line saying why and how to allow it.)";

QString builtInProfileList()
{
    QStringList names;
    for (const std::string &name : builtInProfiles())
        names << QString::fromStdString(name);
    return names.join(QStringLiteral(", "));
}

// Reads a number and checks it against its range; on failure sets `error`.
bool readNumber(const QCommandLineParser &parser, const QCommandLineOption &option,
                double low, double high, const QString &range, double &value,
                QString &error)
{
    if (!parser.isSet(option))
        return true;
    const QString text = parser.value(option);
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !(number >= low && number <= high)) {
        error = QStringLiteral("--%1 %2: must be %3")
                    .arg(option.names().constFirst(), text, range);
        return false;
    }
    value = number;
    return true;
}

// A whole number in low..high, or the error naming the option and the range.
bool readWhole(const QCommandLineParser &parser, const QCommandLineOption &option, int low,
               int high, const QString &unit, int &value, QString &error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int number = parser.value(option).toInt(&ok);
    if (!ok || number < low || number > high) {
        error = QStringLiteral("--%1 %2: must be a whole number %3from %4 to %5")
                    .arg(option.names().constFirst(), parser.value(option), unit)
                    .arg(low)
                    .arg(high);
        return false;
    }
    value = number;
    return true;
}

// --sandbox, its limits and folders; the last option is --socket, which it refuses.
QString readSandboxOptions(const QCommandLineParser &parser,
                           const QList<QCommandLineOption> &sandboxOptions, SimOptions &options)
{
    const QCommandLineOption &sandbox = sandboxOptions.at(0);
    options.sandbox = parser.isSet(sandbox);
    if (!options.sandbox) {
        for (const QCommandLineOption &option : sandboxOptions.mid(1, 5)) {
            if (parser.isSet(option))
                return QStringLiteral("--%1: only with --sandbox")
                    .arg(option.names().constFirst());
        }
        return {};
    }
    if (!options.lockstep)
        return QStringLiteral("--sandbox: only with --lockstep");
    if (parser.isSet(sandboxOptions.at(6)))
        return QStringLiteral("--socket: not with --sandbox, which makes a socket of its own");
    QString error;
    if (!readWhole(parser, sandboxOptions.at(1), 1, 86400, QStringLiteral("of seconds "),
                   options.cpuLimitS, error)
        || !readWhole(parser, sandboxOptions.at(2), 16, 1048576, QStringLiteral("of MB "),
                      options.memoryLimitMb, error)
        || !readWhole(parser, sandboxOptions.at(3), 1, 10000, QString(), options.processLimit,
                      error)
        || !readWhole(parser, sandboxOptions.at(4), 1, 65536, QStringLiteral("of MB "),
                      options.fileSizeLimitMb, error))
        return error;
    options.sandboxBinds = parser.values(sandboxOptions.at(5));
    return {};
}

cpu_set_t allowedCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    ::sched_getaffinity(0, sizeof cores, &cores);
    return cores;
}

bool isUsableCore(int core)
{
    const cpu_set_t cores = allowedCores();
    return core >= 0 && core < CPU_SETSIZE && CPU_ISSET(core, &cores);
}

// "0-3, 6": the cores this process may run on.
QString usableCores()
{
    const cpu_set_t cores = allowedCores();
    QStringList ranges;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (!CPU_ISSET(core, &cores))
            continue;
        int last = core;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &cores))
            ++last;
        ranges << (last == core ? QString::number(core)
                                : QStringLiteral("%1-%2").arg(core).arg(last));
        core = last;
    }
    return ranges.join(QStringLiteral(", "));
}

QString baudList()
{
    QStringList rates;
    for (int rate : FirmwareBaudRates)
        rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    // In lockstep, what follows the program's name is the program's own.
    parser.setOptionsAfterPositionalArgumentsMode(
        QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption helpOption(QStringList{"h", "help"},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringList{"v", "version"},
                                           QStringLiteral("Show the version and exit."));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Start the random parts (analog inputs, roll, pitch, faults) from <n>, "
                       "so a run can be repeated. Without it a seed is chosen and shown; "
                       "in lockstep it is 0."),
        QStringLiteral("n"));
    const QCommandLineOption lineEndOption(
        QStringLiteral("line-end"),
        QStringLiteral("End each reply with nothing, LF or CR LF: none (default), lf or crlf."),
        QStringLiteral("end"), QStringLiteral("none"));
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("Also make a symbolic link to the port at <path>; it is removed "
                       "on exit. Only a stale link of robot-sim's own (to a pseudo-terminal "
                       "that is gone) is replaced; anything else there is refused."),
        QStringLiteral("path"));
    const QCommandLineOption plainOption(
        QStringLiteral("plain"),
        QStringLiteral("Print one line per frame instead of the live view."));
    const QCommandLineOption baudOption(
        QStringLiteral("firmware-baud"),
        QStringLiteral("The speed the robot's firmware listens at: %1 (default 57600).")
            .arg(baudList()),
        QStringLiteral("baud"));
    const QCommandLineOption delayOption(
        QStringLiteral("reply-delay"),
        QStringLiteral("The firmware's time from the last byte of a request to the first "
                       "byte of its reply, 0 to 1000 ms (default 1)."),
        QStringLiteral("ms"));
    const QCommandLineOption noTimingOption(
        QStringLiteral("no-wire-timing"),
        QStringLiteral("Answer every frame at once, whatever the line's speed: no wire "
                       "times, no reply delay, no baud-rate mismatch."));
    const QCommandLineOption dropOption(
        QStringLiteral("drop"), QStringLiteral("Lose a fraction <p> (0 to 1) of the replies."),
        QStringLiteral("p"));
    const QCommandLineOption noiseOption(
        QStringLiteral("noise"),
        QStringLiteral("Flip one bit of each reply byte with the chance <p> (0 to 1)."),
        QStringLiteral("p"));
    const QCommandLineOption splitOption(
        QStringLiteral("split"),
        QStringLiteral("Deliver each reply in two writes, a few character times apart, as "
                       "USB serial adapters sometimes do."));
    const QCommandLineOption unplugOption(
        QStringLiteral("unplug-after"),
        QStringLiteral("After <s> seconds of simulated time, vanish like a pulled cable: "
                       "close the port, remove the link and exit with status 0."),
        QStringLiteral("s"));
    const QCommandLineOption poseOption(
        QStringLiteral("pose-every"),
        QStringLiteral("In plain mode, print the robot's pose every <ms> milliseconds of "
                       "simulated time (1 to 3600000), from t=0."),
        QStringLiteral("ms"));
    const QCommandLineOption scaleOption(
        QStringLiteral("time-scale"),
        QStringLiteral("Run the simulated clock <f> times as fast as the real one, 0.1 to "
                       "100 (default 1): the world, the pose lines, the wire times and the "
                       "reply delay all keep simulated time."),
        QStringLiteral("f"));
    const QCommandLineOption recordOption(
        QStringLiteral("record"),
        QStringLiteral("Write the run record (docs/run-record.md) to <file>."),
        QStringLiteral("file"));
    const QCommandLineOption recordStepOption(
        QStringLiteral("record-step"),
        QStringLiteral("Sample the robot into the record every <ms> of simulated time, 1 to "
                       "60000 (default 10)."),
        QStringLiteral("ms"));
    const QCommandLineOption thinRecordOption(
        QStringLiteral("thin-record"),
        QStringLiteral("Leave the command and reply rows out of the record; its samples, "
                       "logs, notes and end stay."));
    const QCommandLineOption worldOption(
        QStringLiteral("world"),
        QStringLiteral("The floor to drive on: a built-in world (%1; circle by default) or "
                       "a world file (a path, or a name ending in .json).")
            .arg(QString::fromStdString(builtInWorldList())),
        QStringLiteral("name|file"));
    const QCommandLineOption profileOption(
        QStringLiteral("profile"),
        QStringLiteral("The robot's faults: a built-in profile (%1; %2 by default) or a "
                       "profile file (a path, or a name ending in .json).")
            .arg(builtInProfileList(), QLatin1String(DefaultProfile)),
        QStringLiteral("name|file"));
    const QCommandLineOption lockstepOption(
        QStringLiteral("lockstep"),
        QStringLiteral("Run the program given after -- against the robot in simulated time "
                       "(see above)."));
    const QCommandLineOption socketOption(
        QStringLiteral("socket"),
        QStringLiteral("In lockstep, listen at <path> (default: a new one in the temporary "
                       "folder)."),
        QStringLiteral("path"));
    const QCommandLineOption forOption(
        QStringLiteral("for"),
        QStringLiteral("In lockstep, end the run after <s> seconds of simulated time, more "
                       "than 0 and up to 86400 (default 60)."),
        QStringLiteral("s"));
    const QCommandLineOption wallLimitOption(
        QStringLiteral("wall-limit"),
        QStringLiteral("In lockstep, end the run after <s> seconds of real time, more than "
                       "0 and up to 86400 (default 600)."),
        QStringLiteral("s"));
    const QCommandLineOption hangLimitOption(
        QStringLiteral("hang-limit"),
        QStringLiteral("In lockstep, end the run as hung when no request came from the "
                       "program for <s> seconds of real time, more than 0 and up to 86400 "
                       "(default 10)."),
        QStringLiteral("s"));
    const QCommandLineOption cpuCoreOption(
        QStringLiteral("cpu-core"),
        QStringLiteral("In lockstep, keep robot-sim, the program and all it starts on core "
                       "<n>, one of those this process may use, or \"any\" to let the "
                       "system place them (default: the core robot-sim starts on)."),
        QStringLiteral("n"));
    const QCommandLineOption sandboxOption(
        QStringLiteral("sandbox"),
        QStringLiteral("In lockstep, run the program in a bwrap sandbox (see above)."));
    const QCommandLineOption cpuLimitOption(
        QStringLiteral("cpu-limit"),
        QStringLiteral("With --sandbox, the program's CPU time, a whole number of seconds "
                       "from 1 to 86400 (default 120)."),
        QStringLiteral("s"));
    const QCommandLineOption memoryLimitOption(
        QStringLiteral("memory-limit"),
        QStringLiteral("With --sandbox, the address space of each of the program's "
                       "processes, 16 to 1048576 MB (default 512)."),
        QStringLiteral("mb"));
    const QCommandLineOption processLimitOption(
        QStringLiteral("process-limit"),
        QStringLiteral("With --sandbox, the processes and threads the program may have at "
                       "once, itself included, 1 to 10000 (default 32)."),
        QStringLiteral("n"));
    const QCommandLineOption fileSizeLimitOption(
        QStringLiteral("file-size-limit"),
        QStringLiteral("With --sandbox, the size of a file the program writes and of its "
                       "/tmp and working folder, 1 to 65536 MB (default 64)."),
        QStringLiteral("mb"));
    const QCommandLineOption sandboxBindOption(
        QStringLiteral("sandbox-bind"),
        QStringLiteral("With --sandbox, also show the folder <dir> to the program, read-only "
                       "(rovanta run gives its client library's folder); may be repeated."),
        QStringLiteral("dir"));
    const QCommandLineOption checkSandboxOption(
        QStringLiteral("check-sandbox"),
        QStringLiteral("Tell whether a sandbox can be made here, and exit: 0 if so, else 1 "
                       "with one line saying why and how to allow it."));
    parser.addOptions({helpOption, versionOption, seedOption, lineEndOption, linkOption,
                       plainOption, baudOption, delayOption, noTimingOption, dropOption,
                       noiseOption, splitOption, unplugOption, poseOption, scaleOption,
                       recordOption, recordStepOption, thinRecordOption, worldOption, profileOption,
                       lockstepOption,
                       socketOption, forOption, wallLimitOption, hangLimitOption,
                       cpuCoreOption, sandboxOption, cpuLimitOption, memoryLimitOption,
                       processLimitOption, fileSizeLimitOption, sandboxBindOption,
                       checkSandboxOption});

    CommandLine result;
    const auto fail = [&result](const QString &error) {
        result.action = CommandLineAction::Fail;
        result.text = error;
        return result;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(helpOption)) {
        result.action = CommandLineAction::ShowHelp;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = CommandLineAction::ShowVersion;
        result.text = QCoreApplication::applicationName() + QLatin1Char(' ')
                      + QCoreApplication::applicationVersion();
        return result;
    }
    if (parser.isSet(checkSandboxOption)) {
        result.action = CommandLineAction::CheckSandbox;
        return result;
    }
    SimOptions &options = result.options;
    options.lockstep = parser.isSet(lockstepOption);
    options.command = parser.positionalArguments();
    if (!options.lockstep && !options.command.isEmpty()) {
        return fail(QStringLiteral("unexpected argument %1: robot-sim takes options only")
                        .arg(options.command.constFirst()));
    }
    if (options.lockstep && options.command.isEmpty())
        return fail(QStringLiteral("--lockstep: no program given after --"));
    options.recordPath = parser.value(recordOption);
    options.socketPath = parser.value(socketOption);
    if (parser.isSet(worldOption)) {
        const WorldLoad load = loadWorld(parser.value(worldOption).toStdString());
        if (!load)
            return fail(QString::fromStdString(load.error()));
        options.worldMap = *load;
        options.world = QString::fromStdString(load->name);
    }
    if (parser.isSet(profileOption)) {
        const ProfileLoad load = loadProfile(parser.value(profileOption).toStdString());
        if (!load.profile)
            return fail(QString::fromStdString(load.error));
        options.profile = *load.profile;
    }
    if (parser.isSet(seedOption)) {
        bool ok = false;
        options.seed = parser.value(seedOption).toULongLong(&ok);
        if (!ok) {
            return fail(QStringLiteral("--seed %1: must be a whole number from 0 to %2")
                            .arg(parser.value(seedOption))
                            .arg(std::numeric_limits<quint64>::max()));
        }
    }
    const auto lineEnd = lineEndFromName(parser.value(lineEndOption).toStdString());
    if (!lineEnd) {
        return fail(QStringLiteral("--line-end %1: must be none, lf or crlf")
                        .arg(parser.value(lineEndOption)));
    }
    options.lineEnd = *lineEnd;
    options.link = parser.value(linkOption);
    options.plain = parser.isSet(plainOption);
    options.wireTiming = !parser.isSet(noTimingOption);
    options.faults.split = parser.isSet(splitOption);

    QString error;
    double baud = options.firmwareBaud;
    double poseEvery = 0;
    double recordStep = options.recordStepMs;
    const bool valid =
        readNumber(parser, baudOption, 1, 1e9, QStringLiteral("one of ") + baudList(), baud,
                   error)
        && readNumber(parser, delayOption, 0, 1000, QStringLiteral("a time from 0 to 1000 ms"),
                      options.replyDelayMs, error)
        && readNumber(parser, dropOption, 0, 1, QStringLiteral("a fraction from 0 to 1"),
                      options.faults.drop, error)
        && readNumber(parser, noiseOption, 0, 1, QStringLiteral("a fraction from 0 to 1"),
                      options.faults.noise, error)
        && readNumber(parser, unplugOption, 0, 1e7,
                      QStringLiteral("a time from 0 to 10000000 s"), options.unplugAfterS,
                      error)
        && readNumber(parser, poseOption, 1, 3600000,
                      QStringLiteral("a whole number of ms from 1 to 3600000"), poseEvery,
                      error)
        && readNumber(parser, scaleOption, 0.1, 100, QStringLiteral("a factor from 0.1 to 100"),
                      options.timeScale, error)
        && readNumber(parser, recordStepOption, 1, 60000,
                      QStringLiteral("a whole number of ms from 1 to 60000"), recordStep, error)
        && readNumber(parser, forOption, 1e-9, 86400,
                      QStringLiteral("a time of more than 0 and up to 86400 s"),
                      options.timeLimitS, error)
        && readNumber(parser, wallLimitOption, 1e-9, 86400,
                      QStringLiteral("a time of more than 0 and up to 86400 s"),
                      options.wallLimitS, error)
        && readNumber(parser, hangLimitOption, 1e-9, 86400,
                      QStringLiteral("a time of more than 0 and up to 86400 s"),
                      options.hangLimitS, error);
    if (!valid)
        return fail(error);
    if (!isFirmwareBaud(int(baud)) || baud != int(baud)) {
        return fail(QStringLiteral("--firmware-baud %1: must be one of %2")
                        .arg(parser.value(baudOption), baudList()));
    }
    options.firmwareBaud = int(baud);
    if (poseEvery != int(poseEvery)) {
        return fail(QStringLiteral("--pose-every %1: must be a whole number of ms from 1 to "
                                   "3600000")
                        .arg(parser.value(poseOption)));
    }
    options.poseEveryMs = int(poseEvery);
    if (recordStep != int(recordStep)) {
        return fail(QStringLiteral("--record-step %1: must be a whole number of ms from 1 to "
                                   "60000")
                        .arg(parser.value(recordStepOption)));
    }
    options.recordStepMs = int(recordStep);
    options.thinRecord = parser.isSet(thinRecordOption);

    const QString sandboxError = readSandboxOptions(
        parser, {sandboxOption, cpuLimitOption, memoryLimitOption, processLimitOption,
                 fileSizeLimitOption, sandboxBindOption, socketOption},
        options);
    if (!sandboxError.isEmpty())
        return fail(sandboxError);
    if (parser.value(cpuCoreOption) == QLatin1String("any")) {
        options.cpuCore = AnyCore;
    } else if (parser.isSet(cpuCoreOption)) {
        bool ok = false;
        options.cpuCore = parser.value(cpuCoreOption).toInt(&ok);
        const QString cores = usableCores();
        if (!ok || !isUsableCore(options.cpuCore)) {
            return fail(QStringLiteral("--cpu-core %1: must be one of the cores this process "
                                       "may use: %2")
                            .arg(parser.value(cpuCoreOption), cores));
        }
    }
    return result;
}

SimulatorSettings simulatorSettings(const SimOptions &options)
{
    SimulatorSettings settings;
    settings.lineEnd = options.lineEnd;
    settings.firmwareBaud = options.firmwareBaud;
    settings.wireTiming = options.wireTiming;
    settings.replyDelayNs = qint64(options.replyDelayMs * 1e6);
    settings.faults = options.faults;
    settings.poseEveryNs = qint64(options.poseEveryMs) * 1000000;
    settings.unplugAfterNs = options.unplugAfterS < 0 ? -1 : qint64(options.unplugAfterS * 1e9);
    settings.world = options.worldMap;
    settings.profile = options.profile;
    return settings;
}

} // namespace RobotSim
