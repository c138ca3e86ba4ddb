// SPDX-License-Identifier: GPL-3.0-or-later
// The client library against robot-sim: how fast a control loop (read the line
// sensors, set the motor duties) runs compared with what the wire and the robot allow,
// with and without line ends after the replies, and the library's CPU time per loop
// against the loop's time on the wire; the same loop with robot-sim answering at once,
// which leaves the two programs' wake-ups; the CPU time per command alone; and
// `rovanta watch sonar --every 0.01`, counting lost and late samples. robot-sim runs with
// wire timing at 57600 baud where it has it, and a reply delay of 1 ms.
//
//   bench_client [--benchmark_filter=...]      ROVANTA_WATCH_SECONDS=120 by default
#include <rovanta/robot.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int Baud = 57600;
constexpr double CharacterSeconds = 10.0 / Baud; // start bit, 8 data bits, stop bit
constexpr int FrameChars = 19;
constexpr int ReplyDelayMs = 1;
// The targets, reported with the figures: the loop reaches this share of what the
// wire, the reply delay and (without line ends) the quiet gap allow, and the library's
// CPU time per loop stays under this share of the loop's time on the wire.
constexpr double LoopTargetPercent = 95.0;
constexpr double CpuTargetPercent = 2.0;

std::string readFile(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs a program with its output in a temporary file; ends it with SIGTERM.
class Child
{
public:
    explicit Child(std::vector<std::string> args)
    {
        char name[] = "/tmp/bench_client_XXXXXX";
        const int fd = mkstemp(name);
        m_log = name;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fd);
    }
    ~Child()
    {
        stop();
        std::remove(m_log.c_str());
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    // Waits for the program to end by itself.
    bool wait()
    {
        int status = 0;
        const bool ok = m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid
                        && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        m_pid = -1;
        return ok;
    }
    std::string output() const { return readFile(m_log); }

private:
    pid_t m_pid = -1;
    std::string m_log;
};

std::string simBinary()
{
    return ROBOT_SIM_BINARY;
}

// The bytes that a reply shown in robot-sim's log took on the wire. The log shows each
// byte once: printable ASCII as it is, a backslash, CR and LF as \\, \r and \n, any
// other byte as \xNN; a faulty reply is followed by what happened to it, "(noise in 1
// byte, split 2+3)", which is not part of the bytes.
int wireBytesOfLoggedReply(const std::string &shown)
{
    static const std::regex faults(" \\((noise in|split) [^)]*\\)$");
    const std::string text = std::regex_replace(shown, faults, "");
    int bytes = 0;
    for (size_t at = 0; at < text.size(); ++bytes) {
        if (text[at] != '\\' || at + 1 == text.size())
            at += 1;
        else
            at += text[at + 1] == 'x' ? 4 : 2;
    }
    return bytes;
}

// robot-sim with wire timing at 57600 baud when this robot-sim has it, or answering
// every frame at once.
class Sim
{
public:
    explicit Sim(const std::string &lineEnd, bool wireTiming = true)
        : m_child(arguments(lineEnd, wireTiming))
    {
        const std::regex portLine("(^|\n)port (\\S+)\n");
        std::smatch match;
        for (int i = 0; i < 500 && port.empty(); ++i) {
            const std::string output = m_child.output();
            if (std::regex_search(output, match, portLine))
                port = match[2];
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The mean number of bytes that the replies with this tag took on the wire, line
    // end included, from robot-sim's log lines "rx ... | ... | tx REPLY".
    double meanReplyBytes(const std::string &tag) const
    {
        const std::vector<int> sizes = replySizes(tag);
        double total = 0;
        for (const int size : sizes)
            total += size;
        return sizes.empty() ? 0.0 : total / double(sizes.size());
    }

    // The bytes on the wire of each reply with this tag, in the order sent.
    std::vector<int> replySizes(const std::string &tag) const
    {
        std::istringstream lines(m_child.output());
        std::vector<int> sizes;
        const std::string marker = "| tx " + tag;
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(marker);
            if (at != std::string::npos)
                sizes.push_back(wireBytesOfLoggedReply(line.substr(at + 5)));
        }
        return sizes;
    }

    static bool hasWireTiming()
    {
        Child help({simBinary(), "--help"});
        help.wait();
        return help.output().find("--firmware-baud") != std::string::npos;
    }

    std::string port;

private:
    static std::vector<std::string> arguments(const std::string &lineEnd, bool wireTiming)
    {
        std::vector<std::string> args{simBinary(), "--plain", "--seed", "1", "--line-end",
                                      lineEnd};
        if (!wireTiming)
            args.push_back("--no-wire-timing");
        else if (hasWireTiming())
            args.insert(args.end(), {"--firmware-baud", std::to_string(Baud), "--reply-delay",
                                     std::to_string(ReplyDelayMs)});
        return args;
    }

    Child m_child;
};

// This thread's CPU time so far in microseconds: in the program itself (user) and in
// the kernel on its behalf (system), which for a blocking call is mostly the cost of
// going to sleep and waking up.
struct Usage
{
    double user = 0.0;
    double system = 0.0;
};

Usage threadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto us = [](const timeval &t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return {us(usage.ru_utime), us(usage.ru_stime)};
}

const char *lineEndName(int64_t arg)
{
    return arg == 0 ? "lf" : "none";
}

// The bytes of a line-sensor reply carrying these values: "AD<s0>,..,<s7>" and the
// line end.
int lineReplyBytes(const rovanta::LineValues &values, const std::string &lineEnd)
{
    int bytes = 2 + int(values.size()) - 1 + (lineEnd == "lf" ? 1 : 0);
    for (const int value : values)
        bytes += int(std::to_string(value).size());
    return bytes;
}

struct LoopFigures
{
    double loopsPerSecond = 0;
    double replyBytes = 0;   // mean, line end included
    double cpuUsPerLoop = 0; // this thread's, user and system
    double quietGapMs = 0;   // counted only without line ends
    bool lineEnds = true;
};

// What the wire allows, what the wire and the robot allow (plus the quiet gap where
// replies have no line end), and how the loop and the library's CPU time compare.
void reportLoop(benchmark::State &state, const LoopFigures &loop)
{
    const double wireSeconds = (2 * FrameChars + loop.replyBytes) * CharacterSeconds;
    const double waitMs = ReplyDelayMs + (loop.lineEnds ? 0.0 : loop.quietGapMs);
    const double ceiling = 1.0 / (wireSeconds + waitMs / 1000.0);
    const double loopShare = 100.0 * loop.loopsPerSecond / ceiling;
    const double cpuShare = 100.0 * loop.cpuUsPerLoop / (wireSeconds * 1e6);
    state.counters["loops_per_s"] = loop.loopsPerSecond;
    state.counters["reply_bytes"] = loop.replyBytes;
    state.counters["wire_loops_per_s"] = 1.0 / wireSeconds;
    state.counters["wire_share_percent"] = 100.0 * loop.loopsPerSecond * wireSeconds;
    state.counters["reply_delay_ms"] = ReplyDelayMs;
    state.counters["quiet_gap_ms"] = loop.quietGapMs;
    state.counters["allowed_loops_per_s"] = ceiling;
    state.counters["allowed_share_percent"] = loopShare;
    state.counters["loop_target_percent"] = LoopTargetPercent;
    state.counters["loop_target_met"] = loopShare >= LoopTargetPercent ? 1 : 0;
    state.counters["cpu_us_per_loop"] = loop.cpuUsPerLoop;
    state.counters["cpu_share_of_wire_percent"] = cpuShare;
    state.counters["cpu_target_percent"] = CpuTargetPercent;
    state.counters["cpu_target_met"] = cpuShare < CpuTargetPercent ? 1 : 0;
}

// The loop's run: its rate and this thread's CPU time per loop.
struct LoopRun
{
    double loopsPerSecond = 0;
    double cpuUsPerLoop = 0;
    rovanta::LineValues lastValues{};
};

// Read the line sensors, set the motor duties, for as long as the benchmark asks.
LoopRun runLoop(benchmark::State &state, rovanta::Robot &robot)
{
    LoopRun run;
    int turn = 0;
    const Usage before = threadUsage();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        run.lastValues = robot.lines();
        benchmark::DoNotOptimize(run.lastValues);
        turn = (turn + 1) % 20;
        robot.motors(30 + turn, 30 - turn);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const Usage after = threadUsage();
    robot.brake();
    const double loops = double(state.iterations());
    run.loopsPerSecond = loops / elapsed.count();
    run.cpuUsPerLoop = (after.user - before.user + after.system - before.system) / loops;
    return run;
}

// A loop puts a read frame, a reply and a motor frame on the wire, and waits for the
// robot's reply delay and, where replies have no line end, for the quiet gap that
// tells the library a reply is complete.
void controlLoop(benchmark::State &state)
{
    const std::string lineEnd = lineEndName(state.range(0));
    Sim sim(lineEnd);
    rovanta::Robot robot(sim.port, Baud);
    robot.setTimeout(1.0);
    const LoopRun run = runLoop(state, robot);
    // The log and the reply read must agree on the last reply's size, or the log is
    // not read the way robot-sim writes it.
    const std::vector<int> sizes = sim.replySizes("AD");
    if (sizes.empty() || sizes.back() != lineReplyBytes(run.lastValues, lineEnd)) {
        state.SkipWithError("robot-sim's log does not show the replies read");
        return;
    }
    LoopFigures figures;
    figures.loopsPerSecond = run.loopsPerSecond;
    figures.replyBytes = sim.meanReplyBytes("AD");
    figures.cpuUsPerLoop = run.cpuUsPerLoop;
    figures.quietGapMs = robot.quietGap() * 1000;
    figures.lineEnds = lineEnd != "none";
    reportLoop(state, figures);
    state.counters["wire_timing"] = Sim::hasWireTiming() ? 1 : 0;
    state.SetLabel("line end " + lineEnd);
}
BENCHMARK(controlLoop)->Arg(0)->Arg(1)->UseRealTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);

// The same loop with robot-sim answering at once: what is left is the time the two
// programs take to wake up, read, answer and write, which the loop above pays on top
// of the wire.
void controlLoopAnsweredAtOnce(benchmark::State &state)
{
    Sim sim("lf", false);
    rovanta::Robot robot(sim.port, Baud);
    robot.setTimeout(1.0);
    const LoopRun run = runLoop(state, robot);
    state.counters["loops_per_s"] = run.loopsPerSecond;
    state.counters["us_per_loop"] = 1e6 / run.loopsPerSecond;
    state.counters["cpu_us_per_loop"] = run.cpuUsPerLoop;
    state.SetLabel("line end lf, no wire timing");
}
BENCHMARK(controlLoopAnsweredAtOnce)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// The CPU column is this thread's CPU time per command: the library's own work,
// system calls included, but not the time it spends waiting for the wire. The run's
// length is real time: motor frames queue up behind the wire, so their CPU time alone
// would take thousands of seconds to add up.
void commandCpu(benchmark::State &state)
{
    const bool read = state.range(0) == 0;
    Sim sim("lf");
    rovanta::Robot robot(sim.port, Baud);
    robot.setTimeout(1.0);
    const Usage before = threadUsage();
    for (auto _ : state) {
        if (read)
            benchmark::DoNotOptimize(robot.battery());
        else
            robot.motors(10, 10);
    }
    const Usage after = threadUsage();
    robot.brake();
    const double wireChars = FrameChars + (read ? sim.meanReplyBytes("BV") : 0.0);
    const double count = double(state.iterations());
    state.counters["wire_us"] = wireChars * CharacterSeconds * 1e6;
    state.counters["user_us"] = (after.user - before.user) / count;
    state.counters["system_us"] = (after.system - before.system) / count;
    state.SetLabel(read ? "read battery (frame + reply)" : "motor duty (frame)");
}
BENCHMARK(commandCpu)->Arg(0)->Arg(1)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMicrosecond);

// rovanta watch sonar --every 0.01: one run, its samples checked against the schedule.
void watchSonar(benchmark::State &state)
{
    const char *seconds = std::getenv("ROVANTA_WATCH_SECONDS");
    const int count = (seconds ? std::atoi(seconds) : 120) * 100;
    Sim sim("lf");
    for (auto _ : state) {
        Child watch({ROVANTA_BINARY, "--port", sim.port, "watch", "sonar", "--every", "0.01",
                     "--count", std::to_string(count), "--format", "csv"});
        if (!watch.wait()) {
            state.SkipWithError("rovanta watch failed");
            return;
        }
        std::istringstream lines(watch.output());
        std::string line;
        std::getline(lines, line); // the header
        int samples = 0;
        int late = 0;
        double worst = 0.0;
        while (std::getline(lines, line)) {
            const double lateness = std::atof(line.c_str()) - samples * 0.010;
            worst = std::max(worst, lateness);
            late += lateness > 0.010 ? 1 : 0;
            ++samples;
        }
        state.counters["samples"] = samples;
        state.counters["lost"] = count - samples;
        state.counters["late_by_over_a_period"] = late;
        state.counters["worst_lateness_ms"] = worst * 1000.0;
    }
}
// One long run: repeating two minutes of watching would only make the run longer.
BENCHMARK(watchSonar)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
