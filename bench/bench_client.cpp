// SPDX-License-Identifier: GPL-3.0-or-later
// The client library against robot-sim: how fast a control loop (read the line
// sensors, set the motor duties) runs compared with what the wire allows, with and
// without line ends after the replies; the library's own CPU time per command against
// that command's time on the wire; and `rovanta watch sonar --every 0.01`, counting
// lost and late samples. robot-sim runs with wire timing at 57600 baud where it has it.
//
//   bench_client [--benchmark_filter=...]      ROVANTA_WATCH_SECONDS=120 by default
#include <rovanta/robot.h>

#include <benchmark/benchmark.h>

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

// robot-sim with wire timing at 57600 baud when this robot-sim has it.
class Sim
{
public:
    explicit Sim(const std::string &lineEnd)
        : m_child(arguments(lineEnd))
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

    // The mean length in characters of the replies with this tag, line end included.
    double meanReplyChars(const std::string &tag) const
    {
        std::istringstream lines(m_child.output());
        double total = 0;
        int count = 0;
        const std::string marker = "| tx " + tag;
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(marker);
            if (at == std::string::npos)
                continue;
            total += double(line.size() - at - 5) + m_lineEndChars;
            ++count;
        }
        return count ? total / count : 0.0;
    }

    static bool hasWireTiming()
    {
        Child help({simBinary(), "--help"});
        help.wait();
        return help.output().find("--firmware-baud") != std::string::npos;
    }

    std::string port;

private:
    std::vector<std::string> arguments(const std::string &lineEnd)
    {
        m_lineEndChars = lineEnd == "lf" ? 1 : lineEnd == "crlf" ? 2 : 0;
        std::vector<std::string> args{simBinary(), "--plain", "--seed", "1", "--line-end",
                                      lineEnd};
        if (hasWireTiming())
            args.insert(args.end(), {"--firmware-baud", std::to_string(Baud)});
        return args;
    }

    int m_lineEndChars = 0;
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

// Read the line sensors, set the motor duties; the wire's rate is one loop per
// (read frame + reply + motor frame) characters.
void controlLoop(benchmark::State &state)
{
    Sim sim(lineEndName(state.range(0)));
    rovanta::Robot robot(sim.port, Baud);
    robot.setTimeout(1.0);
    int turn = 0;
    for (auto _ : state) {
        const rovanta::LineValues values = robot.lines();
        benchmark::DoNotOptimize(values);
        turn = (turn + 1) % 20;
        robot.motors(30 + turn, 30 - turn);
    }
    robot.stop();
    const double wireSeconds =
        (2 * FrameChars + sim.meanReplyChars("AD")) * CharacterSeconds;
    state.counters["loops_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["wire_loops_per_s"] = 1.0 / wireSeconds;
    state.counters["quiet_gap_ms"] = robot.quietGap() * 1000;
    state.counters["wire_timing"] = Sim::hasWireTiming() ? 1 : 0;
    state.SetLabel(std::string("line end ") + lineEndName(state.range(0)));
}
BENCHMARK(controlLoop)->Arg(0)->Arg(1)->UseRealTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);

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
    robot.stop();
    const double wireChars = FrameChars + (read ? sim.meanReplyChars("BV") : 0.0);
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
