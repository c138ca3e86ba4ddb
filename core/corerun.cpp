// SPDX-License-Identifier: GPL-3.0-or-later
// corerun: the portable core driven by a script read on standard input, its results
// written on standard output (see README.md). Built natively and to WebAssembly; for
// the same script both must write the same bytes.
#include "rovanta/clientcore/callscript.h"
#include "rovanta/clientcore/lockstep.h"
#include "rovanta/clientcore/robotcalls.h"
#include "rovanta/numbers/numbertext.h"
#include "rovanta/protocol/frames.h"
#include "rovanta/record/recordformat.h"
#include "rovanta/record/recordreader.h"
#include "rovanta/scoring/metrics.h"
#include "rovanta/sim/format.h"
#include "rovanta/sim/lockstepprotocol.h"
#include "rovanta/sim/runrecord.h"
#include "rovanta/sim/simulator.h"
#include "rovanta/sim/worldmap.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What the script's commands work on.
struct Run
{
    explicit Run(std::ostream &output) : out(output) {}

    std::ostream &out;
    std::unique_ptr<RobotSim::Simulator> simulator;
    std::unique_ptr<RobotSim::LockstepProtocol> lockstep;
    std::string record; // the run record so far
    RobotSim::RecordWriter writer{[this](std::string_view text) { record += text; }};
    // The client of the lockstep run, whose link answers its requests in this process;
    // the last member, so that it closes before the run goes.
    std::unique_ptr<rovanta::detail::RobotCalls> client;
};

// A command's argument as bytes: \\ \n \r \t \0 and \xHH stand for what they say.
bool unescape(std::string_view text, std::string &bytes, std::string &error)
{
    using NumberText::hexDigit;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) {
            error = "a \\ ends the line";
            return false;
        }
        switch (text[i]) {
        case '\\': bytes += '\\'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case '0': bytes += '\0'; break;
        case 'x':
            if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0) {
                error = "\\x needs two hex digits";
                return false;
            }
            bytes += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
            break;
        default:
            error = std::string("unknown escape \\") + text[i];
            return false;
        }
    }
    return true;
}

// A whole number of decimal digits, up to `max`; false for anything else.
bool decimal(std::string_view digits, std::uint64_t max, std::uint64_t &value)
{
    value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (digit > max || value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return !digits.empty();
}

// columns: the record's column names, as its second line.
bool columns(Run &run, std::string_view argument, std::string &error)
{
    if (!argument.empty()) {
        error = "columns takes no argument";
        return false;
    }
    run.out << RecordFormat::ColumnNames << '\n';
    return true;
}

// field TEXT: TEXT as a record's field, on a line of its own.
bool field(Run &run, std::string_view argument, std::string &error)
{
    std::string text;
    if (!unescape(argument, text, error))
        return false;
    run.out << RecordFormat::csvField(text) << '\n';
    return true;
}

// repeat COUNT TEXT: TEXT COUNT times over, as one field.
bool repeat(Run &run, std::string_view argument, std::string &error)
{
    const std::size_t space = argument.find(' ');
    std::uint64_t count = 0;
    if (space == std::string_view::npos || !decimal(argument.substr(0, space), 10000000, count)) {
        error = "repeat takes a count up to 10000000, then the text";
        return false;
    }
    std::string text;
    if (!unescape(argument.substr(space + 1), text, error))
        return false;
    std::string repeated;
    for (std::uint64_t i = 0; i < count; ++i)
        repeated += text;
    run.out << RecordFormat::csvField(repeated) << '\n';
    return true;
}

// number TEXT: the number a record reader takes TEXT for, to 17 digits, or "no number".
bool number(Run &run, std::string_view argument, std::string &error)
{
    std::string text;
    if (!unescape(argument, text, error))
        return false;
    double value = 0;
    if (!RecordReader::number(text, value)) {
        run.out << "no number\n";
        return true;
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.17g", value);
    run.out << digits << '\n';
    return true;
}

constexpr std::int64_t NsPerMs = 1000000;

// The words of an argument, split at spaces.
std::vector<std::string_view> words(std::string_view argument)
{
    std::vector<std::string_view> list;
    for (std::size_t start = 0; start < argument.size();) {
        const std::size_t space = std::min(argument.find(' ', start), argument.size());
        if (space > start)
            list.push_back(argument.substr(start, space - start));
        start = space + 1;
    }
    return list;
}

// The world of a run, and a new record of it begun: nothing written yet, its header
// naming the world and the seed.
bool startRecord(Run &run, std::string_view worldName, RobotSim::SimulatorSettings &settings,
                 std::string &error)
{
    const RobotSim::WorldLoad world = RobotSim::loadWorld(std::string(worldName));
    if (!world) {
        error = world.error();
        return false;
    }
    settings.world = *world;
    // A fresh header, written again with the new record's first row.
    run.record.clear();
    run.writer.setSink([&run](std::string_view text) { run.record += text; });
    run.writer.header() = RobotSim::RecordHeader();
    run.writer.header().source = "lockstep";
    run.writer.header().world = std::string(worldName);
    run.writer.header().seed = settings.seed;
    return true;
}

// simulator SEED WORLD [faulty] [PROFILE]: a run of the simulated robot at 57600 baud,
// sampled every 0.1 s into its record, with a pose line every second; "faulty" loses,
// damages and splits replies; PROFILE is a built-in robot profile (ideal unless given).
bool simulator(Run &run, std::string_view argument, std::string &error)
{
    const std::vector<std::string_view> given = words(argument);
    RobotSim::SimulatorSettings settings;
    if (given.size() < 2 || given.size() > 4 || !decimal(given[0], UINT64_MAX, settings.seed)) {
        error = "simulator takes a seed, a world, perhaps \"faulty\" and perhaps a profile";
        return false;
    }
    bool faulty = false;
    for (size_t i = 2; i < given.size(); ++i) {
        if (given[i] == "faulty" && i == 2) {
            faulty = true;
            continue;
        }
        const RobotSim::ProfileLoad load = RobotSim::loadProfile(std::string(given[i]));
        if (!load.profile || i + 1 != given.size()) {
            error = load.profile ? "simulator takes the profile last" : load.error;
            return false;
        }
        settings.profile = *load.profile;
    }
    if (!startRecord(run, given[1], settings, error))
        return false;
    settings.poseEveryNs = 1000 * NsPerMs;
    if (faulty)
        settings.faults = RobotSim::FaultSettings{0.05, 0.01, true};
    run.writer.header().profile = settings.profile != RobotSim::RobotProfile()
                                      ? RobotSim::profileToJson(settings.profile)
                                      : std::string();
    run.writer.header().sampleStepS = 0.1;
    run.writer.header().baud = settings.firmwareBaud;
    run.simulator = std::make_unique<RobotSim::Simulator>(settings);
    run.simulator->setLineSpeed(settings.firmwareBaud);
    run.simulator->setObserver(&run.writer, 100 * NsPerMs);
    return true;
}

// Moves the run on to `now`, the computer's bytes read then, and prints what the robot
// wrote by then and the pose lines; returns the bytes written.
std::string stepTo(Run &run, std::int64_t now, const std::string &bytes)
{
    run.simulator->advance(now);
    if (!bytes.empty())
        run.simulator->receive(now, bytes);
    std::string written;
    for (const std::string &write : run.simulator->takeDueWrites(now)) {
        run.out << "write " << now << ' ' << RecordFormat::csvField(write) << '\n';
        written += write;
    }
    for (const std::string &line : run.simulator->takeOutput())
        run.out << "output " << line << '\n';
    return written;
}

// at MS [BYTES]: the run moved on to MS ms, and the computer's bytes read then.
bool at(Run &run, std::string_view argument, std::string &error)
{
    const std::size_t space = argument.find(' ');
    std::uint64_t ms = 0;
    std::string bytes;
    if (!run.simulator || !decimal(argument.substr(0, space), 1000000000, ms)) {
        error = "at takes a time in ms, after simulator";
        return false;
    }
    if (space != std::string_view::npos && !unescape(argument.substr(space + 1), bytes, error))
        return false;
    stepTo(run, std::int64_t(ms) * NsPerMs, bytes);
    return true;
}

// The line sensors' readings in a reply "ADa,b,...", or none.
std::vector<int> lineReadings(const std::string &reply)
{
    std::vector<int> readings;
    const std::size_t start = reply.rfind("AD");
    if (start == std::string::npos)
        return readings;
    int value = -1;
    for (std::size_t i = start + 2; i <= reply.size(); ++i) {
        const char c = i < reply.size() ? reply[i] : ',';
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (c == ',' && value >= 0) {
            readings.push_back(value);
            value = -1;
        } else {
            break;
        }
    }
    return readings;
}

// follow FROM_MS SECONDS: a line follower drives from FROM_MS for SECONDS: every 20 ms it
// reads the line sensors and steers toward the darker side, so that every reading
// changes the path from there on.
bool follow(Run &run, std::string_view argument, std::string &error)
{
    const std::vector<std::string_view> given = words(argument);
    std::uint64_t fromMs = 0;
    std::uint64_t seconds = 0;
    if (!run.simulator || given.size() != 2 || !decimal(given[0], 1000000000, fromMs)
        || !decimal(given[1], 3600, seconds)) {
        error = "follow takes a start in ms and a number of seconds, after simulator";
        return false;
    }
    const std::int64_t end = std::int64_t(fromMs + 1000 * seconds) * NsPerMs;
    for (std::int64_t now = std::int64_t(fromMs) * NsPerMs; now < end; now += 20 * NsPerMs) {
        stepTo(run, now, Frames::commandFrame(Frames::ReadLineSensors));
        const std::vector<int> lines = lineReadings(stepTo(run, now + 12 * NsPerMs, {}));
        double weighted = 0;
        double total = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            weighted += double(lines[i]) * (double(i) - 3.5);
            total += double(lines[i]);
        }
        const int turn = total > 0 ? int(40 * weighted / total) : 30;
        stepTo(run, now + 13 * NsPerMs, Frames::dutyFrame(Frames::MotorDuty, 50 + turn, 50 - turn));
    }
    return true;
}

// lockstep SEED WORLD SECONDS: a lockstep run as robot-sim answers a program's requests,
// in a world for a time limit, sampled every 10 ms into its record.
// The lockstep run of `lockstep` and `client`: SEED WORLD SECONDS, and PROFILE if
// `profiled`.
bool startLockstep(Run &run, std::string_view argument, bool profiled, std::string &error)
{
    const std::vector<std::string_view> given = words(argument);
    RobotSim::SimulatorSettings settings;
    std::uint64_t seconds = 0;
    if (given.size() < 3 || given.size() > (profiled ? 4 : 3)
        || !decimal(given[0], UINT64_MAX, settings.seed) || !decimal(given[2], 3600, seconds)) {
        error = profiled ? "client takes a seed, a world, a time limit in seconds and perhaps "
                           "a profile"
                         : "lockstep takes a seed, a world and a time limit in seconds";
        return false;
    }
    if (given.size() == 4) {
        const RobotSim::ProfileLoad load = RobotSim::loadProfile(std::string(given[3]));
        if (!load.profile) {
            error = load.error;
            return false;
        }
        settings.profile = *load.profile;
    }
    run.client.reset();
    if (!startRecord(run, given[1], settings, error))
        return false;
    if (settings.profile != RobotSim::RobotProfile())
        run.writer.header().profile = RobotSim::profileToJson(settings.profile);
    settings.plainLines = false;
    run.writer.header().sampleStepS = 0.01;
    run.writer.header().port = "sim";
    run.simulator = std::make_unique<RobotSim::Simulator>(settings);
    run.simulator->setObserver(&run.writer, 10 * NsPerMs);
    run.lockstep = std::make_unique<RobotSim::LockstepProtocol>(*run.simulator, run.writer,
                                                                double(seconds));
    return true;
}

// lockstep SEED WORLD SECONDS: a lockstep run, whose requests the script gives.
bool lockstep(Run &run, std::string_view argument, std::string &error)
{
    return startLockstep(run, argument, false, error);
}

// client SEED WORLD SECONDS [PROFILE]: a lockstep run and a Robot opened on it, as
// `rovanta run` opens one, its link answered by the run in this process; prints "ok"
// or the opening's error.
bool client(Run &run, std::string_view argument, std::string &error)
{
    if (!startLockstep(run, argument, true, error))
        return false;
    run.client = std::make_unique<rovanta::detail::RobotCalls>();
    RobotSim::LockstepProtocol &protocol = *run.lockstep;
    run.client->makeLink = [&protocol](const std::string &port, int baud) {
        return std::make_unique<rovanta::detail::InProcessLink>(
            [&protocol](std::string_view request) { return protocol.answer(request); },
            port.substr(std::size(rovanta::detail::LockstepLink::Prefix) - 1), baud);
    };
    try {
        run.client->open("sim:corerun", rovanta::Robot::DefaultBaud, {});
        run.out << "ok\n";
    } catch (const rovanta::Error &failed) {
        run.out << rovanta::detail::errorLine(failed) << '\n';
    }
    return true;
}

// call CALL: a call of the client's Robot, and what it returned or its error.
bool call(Run &run, std::string_view argument, std::string &error)
{
    if (!run.client) {
        error = "call comes after client";
        return false;
    }
    run.out << rovanta::detail::runCall(*run.client, argument) << '\n';
    return true;
}

// request LINE: the lockstep run's answer to a request line, on a line of its own.
bool request(Run &run, std::string_view argument, std::string &error)
{
    if (!run.lockstep) {
        error = "request comes after lockstep";
        return false;
    }
    run.out << run.lockstep->answer(argument) << '\n';
    return true;
}

// end HOW VALUE: the run's end row at the present time, as robot-sim writes it: "end exit
// 0", "end time limit 30".
bool end(Run &run, std::string_view argument, std::string &error)
{
    const std::size_t space = argument.rfind(' ');
    if (!run.simulator || space == std::string_view::npos || space == 0) {
        error = "end takes how the run ended and a value, after simulator or lockstep";
        return false;
    }
    run.writer.event(run.simulator->time(), "end", std::string(argument.substr(0, space)),
                     std::string(argument.substr(space + 1)));
    return true;
}

// score CHALLENGE: the run record so far scored by a challenge as the grader scores it:
// its status, every metric and the score to two decimals, as the grader shows them, and
// the pass conditions that fail.
bool score(Run &run, std::string_view argument, std::string &error)
{
    if (!run.simulator) {
        error = "score comes after simulator or lockstep";
        return false;
    }
    const Grading::ChallengeLoad challenge = Grading::loadChallenge(std::string(argument));
    const Outcome<Grading::RecordData> record = Grading::parseRecord(run.record);
    if (!challenge || !record) {
        error = !challenge ? challenge.error() : record.error();
        return false;
    }
    const Grading::RunScore scored =
        Grading::scoreRun(*challenge, run.simulator->settings().world, *record);
    // As the grader's report and score rows show them: two decimals.
    const auto number = [](double value) { return RobotSim::fixed(value, 2); };
    run.out << "status " << scored.status << (scored.passed ? ", passed" : "") << '\n';
    for (const auto &[name, value] : scored.metrics.values)
        run.out << "metric " << name << ' ' << number(value) << '\n';
    run.out << "score " << number(scored.score) << '\n';
    for (const std::string &failed : scored.failed)
        run.out << "failed " << failed << '\n';
    if (!scored.implausible.empty())
        run.out << "implausible " << scored.implausible << '\n';
    return true;
}

// record: the run record so far, byte for byte.
bool record(Run &run, std::string_view argument, std::string &error)
{
    if (!argument.empty()) {
        error = "record takes no argument";
        return false;
    }
    run.out << run.record;
    return true;
}

using Command = bool (*)(Run &run, std::string_view argument, std::string &error);

const struct
{
    std::string_view word;
    Command command;
} Commands[] = {
    {"at", at},
    {"call", call},
    {"client", client},
    {"columns", columns},
    {"end", end},
    {"field", field},
    {"follow", follow},
    {"lockstep", lockstep},
    {"number", number},
    {"record", record},
    {"request", request},
    {"score", score},
    {"repeat", repeat},
    {"simulator", simulator},
};

// One line of the script: "WORD" or "WORD ARGUMENT"; blank lines and "#" comments do nothing.
bool runLine(Run &run, std::string_view line, std::string &error)
{
    if (line.empty() || line.front() == '#')
        return true;
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    for (const auto &entry : Commands) {
        if (entry.word == word)
            return entry.command(run, argument, error);
    }
    error = "unknown command \"" + std::string(word) + "\"";
    return false;
}

} // namespace

int main()
{
    const std::string script{std::istreambuf_iterator<char>(std::cin),
                             std::istreambuf_iterator<char>()};
    Run run(std::cout);
    bool good = true;
    std::size_t start = 0;
    for (int number = 1; start < script.size(); ++number) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string error;
        if (!runLine(run, std::string_view(script).substr(start, end - start), error)) {
            std::cerr << "corerun: line " << number << ": " << error << '\n';
            good = false;
        }
        start = end + 1;
    }
    std::cout.flush();
    return good && std::cout ? 0 : 1;
}
