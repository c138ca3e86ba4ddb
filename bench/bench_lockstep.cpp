// SPDX-License-Identifier: GPL-3.0-or-later
// The robot in lockstep (robot-sim --lockstep, what `rovanta run` starts): how much
// faster than real time a 60 s run of the line follower goes, in Python and in C++;
// whether two runs of the same program, world and seed give the same record and summary
// byte for byte, on an idle machine and with both cores kept busy by other processes;
// and what one request costs in CPU time on each side of the socket, against the wire
// time of the command it carries.
//
//   bench_lockstep [--benchmark_filter=...]
#include <rovanta/robot.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double RunSeconds = 60;
constexpr int Baud = 57600;
constexpr double CharacterSeconds = 10.0 / Baud; // start bit, 8 data bits, stop bit

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The summary without its last line, the wall time, which differs from run to run.
std::string withoutWallTime(const std::string &summary)
{
    const size_t wall = summary.rfind("wall time:");
    return wall == std::string::npos ? summary : summary.substr(0, wall);
}

double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A process's own CPU time so far, from /proc, in seconds.
double processCpuSeconds(pid_t pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15)
            ticks += std::stol(field);
    }
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

pid_t spawn(std::vector<std::string> args, const std::string &output = std::string())
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!output.empty())
            std::freopen(output.c_str(), "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

std::vector<std::string> program(const std::string &kind)
{
    if (kind == "python")
        return {ROVANTA_PYTHON, EXAMPLES_DIR "/line_follower.py"};
    return {LINE_FOLLOWER_BINARY};
}

// One lockstep run of the line follower; its summary and record are left in files.
struct Run
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
    std::string summary;
    std::string record;
};

Run lockstepRun(const std::string &kind, double seconds, const std::vector<std::string> &extra)
{
    char folder[] = "/tmp/bench_lockstep_XXXXXX";
    ::mkdtemp(folder);
    const std::string recordPath = std::string(folder) + "/run.csv";
    const std::string summaryPath = std::string(folder) + "/summary.txt";
    std::vector<std::string> args{ROBOT_SIM_BINARY, "--lockstep", "--for",
                                  std::to_string(seconds), "--record", recordPath};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--");
    for (const std::string &arg : program(kind))
        args.push_back(arg);
    const double cpuBefore = childrenCpuSeconds();
    const auto start = Clock::now();
    waitFor(spawn(args, summaryPath));
    Run run;
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = childrenCpuSeconds() - cpuBefore;
    run.summary = readFile(summaryPath);
    run.record = readFile(recordPath);
    std::remove(recordPath.c_str());
    std::remove(summaryPath.c_str());
    ::rmdir(folder);
    return run;
}

void programRun(benchmark::State &state, const std::string &kind)
{
    ::setenv("PYTHONPATH", PYTHON_MODULE_DIR, 1);
    Run run;
    for (auto _ : state) {
        run = lockstepRun(kind, RunSeconds, {"--seed", "1"});
        state.SetIterationTime(run.wallSeconds);
    }
    state.counters["simulated_s"] = RunSeconds;
    state.counters["wall_s"] = run.wallSeconds;
    state.counters["cpu_s"] = run.cpuSeconds;
    state.counters["times_real_time"] = RunSeconds / run.wallSeconds;
}

// Processes that keep every core busy until they are stopped.
class Burners
{
public:
    explicit Burners(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            m_pids.push_back(pid);
        }
    }
    ~Burners()
    {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            waitFor(pid);
        }
    }

private:
    std::vector<pid_t> m_pids;
};

void sameBytes(benchmark::State &state, int burners)
{
    ::setenv("PYTHONPATH", PYTHON_MODULE_DIR, 1);
    const std::vector<std::string> faults{"--seed", "3", "--noise", "0.01", "--drop", "0.02"};
    int identical = 0;
    int runs = 0;
    for (auto _ : state) {
        const Burners busy(burners);
        const auto start = Clock::now();
        const Run first = lockstepRun("python", 20, faults);
        const Run second = lockstepRun("python", 20, faults);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        identical += first.record == second.record
                     && withoutWallTime(first.summary) == withoutWallTime(second.summary)
                     && !first.record.empty();
        ++runs;
    }
    state.counters["identical_pairs"] = identical;
    state.counters["pairs"] = runs;
}

// The bench as the program: robot-sim --lockstep serves it on a socket of its own while
// the program robot-sim runs only waits.
void requestCost(benchmark::State &state)
{
    const std::string socket = "/tmp/bench_lockstep_" + std::to_string(::getpid());
    const pid_t server = spawn({ROBOT_SIM_BINARY, "--lockstep", "--for", "86400",
                                "--socket", socket, "--", "sleep", "3600"},
                               "/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double clientCpu = 0;
    double serverCpu = 0;
    double simulated = 0;
    long loops = 0;
    {
        rovanta::Robot robot("sim:" + socket);
        const double serverBefore = processCpuSeconds(server);
        const double clientBefore = threadCpuSeconds();
        const double simBefore = robot.time();
        for (auto _ : state) {
            const rovanta::LineValues lines = robot.lines();
            robot.motors(lines[0] > 500 ? 20 : 40, 40);
            ++loops;
        }
        clientCpu = threadCpuSeconds() - clientBefore;
        serverCpu = processCpuSeconds(server) - serverBefore;
        simulated = robot.time() - simBefore;
    }
    ::kill(server, SIGTERM);
    waitFor(server);
    ::unlink(socket.c_str());
    // A line-sensor read: its frame, the reply delay and "AD..." with 8 values.
    const double wireSeconds = (19 + 40) * CharacterSeconds + 0.001;
    state.counters["client_cpu_us"] = 1e6 * clientCpu / double(loops);
    state.counters["server_cpu_us"] = 1e6 * serverCpu / double(loops);
    state.counters["simulated_ms_per_loop"] = 1e3 * simulated / double(loops);
    state.counters["server_share_of_wire_percent"] = 100 * serverCpu / double(loops)
                                                     / wireSeconds;
}

} // namespace

BENCHMARK_CAPTURE(programRun, python, std::string("python"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(programRun, cpp, std::string("cpp"))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sameBytes, idle, 0)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sameBytes, busy, 2)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(requestCost)->Iterations(20000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
