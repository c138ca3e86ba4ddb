// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta run": runs a program against the simulated robot in lockstep. It checks its
// own options, so that a mistake gets one clear line and status 2, and then becomes
// robot-sim --lockstep (ROVANTA_ROBOT_SIM, else robot-sim beside this program, else
// robot-sim on PATH), which runs the program and prints the summary. With --sandbox it
// also shows the program the folder of the client library it is linked with itself,
// which a build's programs and Python module load by their RUNPATH.
#include "run.h"

#include "arguments.h"
#include "cli.h"
#include "picture.h"
#include "rovanta/sim/worldmap.h"

#include "rovanta/version.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RovantaCli {

namespace {

// The run cannot be set up: one line, exit status 3, and the program never runs.
struct NotSetUpError
{
    std::string message;
};

const char RunHelp[] =
    "usage: rovanta run [OPTIONS] [--] PROGRAM [ARGS...]\n"
    "\n"
    "Runs PROGRAM against the simulated robot in lockstep: the robot keeps step with\n"
    "the program, so a run takes only as long as the computing and repeats exactly.\n"
    "A PROGRAM ending in .py runs with python3, as in rovanta grade; any other is run\n"
    "as a command (./prog for one in this folder). rovanta run's options go before\n"
    "PROGRAM: every word after its name goes to the program, and one of rovanta run's\n"
    "option names there gets a warning (none when -- comes before PROGRAM). A program\n"
    "that cannot start is told in one line, with status 2 and no summary.\n"
    "PROGRAM gets the robot's port in ROVANTA_PORT (sim:SOCKET). Time moves only\n"
    "through the program's robot calls: use robot.sleep(seconds), not time.sleep.\n"
    "At the end a summary goes to stdout: simulated time, distance driven, wall\n"
    "contacts, time over the line, the program's status and, last, the wall time.\n"
    "\n"
    "  --world NAME|FILE   the world, built in (in any case) or a file (docs/worlds.md;\n"
    "                      default circle)\n"
    "  --profile NAME|FILE the robot's faults: typical (the default), ideal, worn or\n"
    "                      a profile file (docs/simulator.md)\n"
    "  --seed N            the seed of the random parts and faults (default 0)\n"
    "  --for S             stop after S s of simulated time (default 60)\n"
    "  --wall-limit S      stop after S s of real time (default 600)\n"
    "  --hang-limit S      stop as hung after S s of real time without a robot call\n"
    "                      (default 10)\n"
    "  --record FILE       write the run record (docs/run-record.md)\n"
    "  --record-step MS    sample the robot every MS ms into the record (default 10)\n"
    "  --thin-record       leave the command and reply rows out of the record\n"
    "  --picture FILE      draw the path over the world: FILE.svg or FILE.png\n"
    "  --scope             watch the run in rovanta-scope as it goes (also with\n"
    "                      ROVANTA_SCOPE=1): it follows the record, in a temporary\n"
    "                      file unless --record names one\n"
    "  --cpu-core N|any    keep the run, the program and all it starts on core N, or\n"
    "                      let the system place them (default: the core it starts on)\n"
    "  --sandbox           run the program in a bwrap sandbox, for programs that are not\n"
    "                      trusted: no network, no files but its own and the system's\n"
    "                      (read-only), an empty working folder, never root; nothing it\n"
    "                      starts outlives the run (robot-sim --help tells all)\n"
    "  --cpu-limit S       the sandbox's CPU time in whole seconds (default 120)\n"
    "  --memory-limit MB   the address space of each of its processes (default 512)\n"
    "  --process-limit N   its processes and threads at once (default 32)\n"
    "  --file-size-limit MB  a file's size, and its /tmp's and folder's (default 64)\n"
    "  --drop P, --noise P, --split, --firmware-baud N, --reply-delay MS,\n"
    "  --line-end none|lf|crlf, --no-wire-timing\n"
    "                      the simulated robot's faults and firmware (robot-sim --help)\n"
    "\n"
    "Exit status: 0 when the program ended with status 0 or ran to the time limit,\n"
    "1 when it failed, crashed, hung or hit the wall-clock limit, 2 for a wrong command\n"
    "line or a program that cannot start, 3 when the run could not be set up\n"
    "(robot-sim missing, the sandbox, the socket, the record; the program never ran)\n"
    "or its record could not be written.\n";

// Whether the record can be written there: the file is opened for appending, and
// removed again if it was not there before.
void checkRecordPath(const std::string &path)
{
    struct stat info{};
    const bool existed = ::stat(path.c_str(), &info) == 0;
    std::FILE *file = std::fopen(path.c_str(), "a");
    if (!file)
        throw NotSetUpError{"--record " + path + ": cannot be written: " + std::strerror(errno)};
    std::fclose(file);
    if (!existed)
        ::unlink(path.c_str());
}

} // namespace

// ROVANTA_ROBOT_SIM, else robot-sim in this program's folder, else "robot-sim" on PATH.
std::string robotSimProgram()
{
    if (const char *variable = std::getenv("ROVANTA_ROBOT_SIM"); variable && *variable)
        return variable;
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string beside(self, size_t(length));
        beside = beside.substr(0, beside.rfind('/') + 1) + "robot-sim";
        if (::access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return "robot-sim";
}

// A built-in world's name in any case, or a world file as it is; an unknown name gets
// the one it is likely a slip for.
std::string worldName(const std::string &value)
{
    if (value.find('/') != std::string::npos
        || (value.size() > 5 && value.compare(value.size() - 5, 5, ".json") == 0))
        return value;
    std::vector<std::string> names;
    for (const std::string &name : RobotSim::builtInWorlds()) {
        names.push_back(name);
        if (lowerCase(value) == names.back())
            return names.back();
    }
    std::string list;
    for (const std::string &name : names)
        list += (list.empty() ? "" : ", ") + name;
    throw UsageError{"--world " + value + ": no such world (built in: " + list
                     + "; a world file is a path or a name ending in .json)"
                     + didYouMean(value, names)};
}

namespace {

// The folder of the client library this program runs with, if it is not the system's.
std::string clientLibraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&rovanta::libraryVersion), &info) == 0
        || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved))
        return {};
    std::string folder(resolved);
    folder.erase(folder.rfind('/'));
    return folder.rfind("/usr/", 0) == 0 ? std::string() : folder;
}

// Whether a word after the program's name is one of rovanta run's own options, which
// the program gets, though it was likely meant for rovanta run.
bool isRunOption(const std::string &arg)
{
    const std::string name = arg.substr(0, arg.find('='));
    return name.rfind("--", 0) == 0 && name != "--help" && optionNamed(optionsOf("run"), name);
}

// A Python file runs with python3, as in rovanta grade.
bool isPythonFile(const std::string &program)
{
    return program.size() > 3 && program.compare(program.size() - 3, 3, ".py") == 0;
}

// The arguments of robot-sim --lockstep for rovanta run's checked options, and the
// program with its arguments. --picture and --scope are rovanta run's own.
std::vector<std::string> robotSimArguments(const ScannedLine &line, std::string &picture,
                                           bool &scope, std::ostream &err)
{
    std::vector<std::string> passed{"robot-sim", "--lockstep"};
    for (const auto &[name, given] : line.options) {
        std::string value = given;
        if (name == "--picture") {
            checkPictureName(value);
            picture = value;
            continue;
        }
        if (name == "--scope") {
            scope = true;
            continue;
        }
        const OptionSpec &option = *optionNamed(optionsOf("run"), name);
        checkValue(option, value);
        if (name == "--record")
            checkRecordPath(value);
        if (name == "--world")
            value = worldName(value);
        passed.push_back(name);
        if (option.takesValue())
            passed.push_back(value);
    }
    if (line.positional.empty())
        throw UsageError{"no program given: rovanta run [OPTIONS] [--] PROGRAM [ARGS...]"};
    const std::string &program = line.positional.front();
    if (isPythonFile(program) && ::access(program.c_str(), R_OK) != 0)
        throw UsageError{"cannot start " + program + ": " + std::strerror(errno)};
    for (size_t j = 1; j < line.positional.size() && !line.dashes; ++j) {
        const std::string &arg = line.positional[j];
        if (isRunOption(arg))
            err << "rovanta run: warning: " << arg.substr(0, arg.find('='))
                << " comes after the program, so it goes to the program; rovanta run's own"
                   " options go before it"
                << std::endl;
    }
    const std::string library = clientLibraryFolder();
    if (std::find(passed.begin(), passed.end(), "--sandbox") != passed.end() && !library.empty())
        passed.insert(passed.end(), {"--sandbox-bind", library});
    passed.push_back("--");
    if (isPythonFile(program))
        passed.push_back("python3");
    passed.insert(passed.end(), line.positional.begin(), line.positional.end());
    return passed;
}

// rovanta-scope beside this program, else on PATH.
std::string scopeProgram()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string beside(self, size_t(length));
        beside = beside.substr(0, beside.rfind('/') + 1) + "rovanta-scope";
        if (::access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return "rovanta-scope";
}

// Starts rovanta-scope --follow on the record (a temporary file unless --record names
// one, added to `passed`), on its own: it reads the file only, never the robot's port,
// and stays open after the run for a look back. The record is emptied first, so that
// the scope never shows an earlier run's.
void startScope(std::vector<std::string> &passed, std::ostream &err)
{
    const auto end = std::find(passed.begin(), passed.end(), "--");
    auto given = std::find(passed.begin(), end, "--record");
    std::string record;
    if (given != end) {
        record = *(given + 1);
        if (std::FILE *file = std::fopen(record.c_str(), "w"))
            std::fclose(file);
    } else {
        const char *folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp")
                           + "/rovanta-run-XXXXXX.csv";
        const int fd = ::mkstemps(name.data(), 4);
        if (fd < 0) {
            err << "rovanta run: --scope: no record file: " << std::strerror(errno) << std::endl;
            return;
        }
        ::close(fd);
        record = name;
        passed.insert(passed.begin() + 2, {"--record", record});
    }
    const std::string program = scopeProgram();
    // Started by a child that ends at once, so that robot-sim, which this process
    // becomes, never has the scope as its own child; the child passes on its pid.
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const pid_t scope = ::fork();
        if (scope == 0) {
            ::close(ends[1]);
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::execlp(program.c_str(), program.c_str(), "--follow", record.c_str(), nullptr);
            std::fprintf(stderr, "rovanta run: cannot start %s: %s\n", program.c_str(),
                         std::strerror(errno));
            ::_exit(127);
        }
        const ssize_t written = ::write(ends[1], &scope, sizeof scope);
        ::_exit(written == sizeof scope ? 0 : 1);
    }
    ::close(ends[1]);
    pid_t scope = -1;
    if (child > 0 && ::read(ends[0], &scope, sizeof scope) == sizeof scope && scope > 0)
        err << "rovanta run: rovanta-scope (pid " << scope << ") follows the record " << record
            << std::endl;
    ::close(ends[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
}

} // namespace

int runProgram(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    // --help first is help, whatever follows.
    const bool helpFirst = !args.empty() && (args.front() == "--help" || args.front() == "-h");
    std::vector<std::string> passed;
    std::string picture;
    const char *scopeVariable = std::getenv("ROVANTA_SCOPE");
    bool scope = scopeVariable && std::strcmp(scopeVariable, "1") == 0;
    try {
        const ScannedLine line =
            helpFirst ? ScannedLine{} : scanCommandArguments(args, "run", true);
        if (helpFirst || line.has("--help")) {
            out << RunHelp;
            return Ok;
        }
        passed = robotSimArguments(line, picture, scope, err);
    } catch (const UsageError &error) {
        err << "rovanta run: " << error.message << std::endl;
        return BadUsage;
    } catch (const NotSetUpError &error) {
        err << "rovanta run: " << error.message << std::endl;
        return NotSetUp;
    }
    const std::string program = robotSimProgram();
    if (scope)
        startScope(passed, err);
    if (!picture.empty())
        return runWithPicture(program, passed, picture, err);
    std::vector<char *> argv;
    for (std::string &arg : passed)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    out.flush();
    err.flush();
    ::execvp(program.c_str(), argv.data());
    err << "rovanta run: cannot start " << program << ": " << std::strerror(errno)
        << " (set ROVANTA_ROBOT_SIM to robot-sim's path)" << std::endl;
    return NotSetUp;
}

} // namespace RovantaCli
