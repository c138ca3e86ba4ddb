// SPDX-License-Identifier: GPL-3.0-or-later
// robot-sim's own work per frame, under Google Benchmark, set against the 3.3 ms that a
// 19-byte frame takes on the wire at 57600 baud: serving a battery request with wire
// timing on (decode, answer, queue the reply at its wire time, write the plain log
// line), first on the simulator alone and then with the reads and writes of a real
// pseudo-terminal around it, as the program does. Times are CPU time of the simulator's
// thread; the counter wire_share_percent is the work per frame as a share of the
// frame's wire time. Last, the robot-sim program itself, timed by the scheduler.
#include "rovanta/sim/simulator.h"
#include "rovanta/sim/wire.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <csignal>
#include <ctime>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace RobotSim;

namespace {

constexpr int Baud = 57600;

std::string readBatteryFrame()
{
    std::string frame = "\xAA\xFF\xD7";
    frame.resize(FrameSize, '\0');
    return frame;
}

SimulatorSettings benchSettings()
{
    SimulatorSettings settings;
    settings.seed = 1;
    settings.firmwareBaud = Baud;
    return settings;
}

double threadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Times one iteration's work in CPU time of this thread (time spent waiting for the
// processor on a loaded machine is not the simulator's work) and adds it to `totalNs`.
template<typename Work>
void timeIteration(benchmark::State &state, double &totalNs, Work work)
{
    const double start = threadCpuNs();
    work();
    const double ns = threadCpuNs() - start;
    totalNs += ns;
    state.SetIterationTime(ns / 1e9);
}

void reportShare(benchmark::State &state, double totalNs)
{
    if (state.iterations() == 0)
        return;
    const double perFrame = totalNs / double(state.iterations());
    state.counters["wire_share_percent"] = 100 * perFrame / double(wireTimeNs(FrameSize, Baud));
}

// The simulator alone: one request every 10 ms of simulated time, served and answered.
void simulatorServesFrame(benchmark::State &state)
{
    Simulator simulator(benchSettings());
    simulator.setLineSpeed(Baud);
    const std::string frame = readBatteryFrame();
    std::int64_t now = 0;
    double workNs = 0;
    for (auto _ : state) {
        timeIteration(state, workNs, [&] {
            simulator.receive(now, frame);
            const std::int64_t due = simulator.nextEvent();
            simulator.advance(due);
            benchmark::DoNotOptimize(simulator.takeDueWrites(due));
            benchmark::DoNotOptimize(simulator.takeOutput());
            now = due + 10000000;
        });
    }
    reportShare(state, workNs);
}
BENCHMARK(simulatorServesFrame)->UseManualTime();

// The program's side of one request over a pseudo-terminal: read the frame from the
// master side, serve it, write the reply back. The client's write and read around it
// are not counted.
void simulatorOverPseudoTerminal(benchmark::State &state)
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B57600);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    Simulator simulator(benchSettings());
    simulator.setLineSpeed(Baud);
    const std::string frame = readBatteryFrame();
    char buffer[4096];
    double workNs = 0;
    std::int64_t now = 0;
    for (auto _ : state) {
        if (::write(slave, frame.data(), frame.size()) != ssize_t(frame.size())) {
            state.SkipWithError("cannot write the request");
            break;
        }
        // The frame is waited for outside the count, as the program's event loop does.
        pollfd ready{master, POLLIN, 0};
        ::poll(&ready, 1, 1000);
        std::int64_t due = 0;
        timeIteration(state, workNs, [&] {
            const ssize_t count = ::read(master, buffer, sizeof buffer);
            simulator.receive(now, std::string_view(buffer, size_t(std::max<ssize_t>(count, 0))));
            due = simulator.nextEvent();
            simulator.advance(due);
            for (const std::string &bytes : simulator.takeDueWrites(due))
                benchmark::DoNotOptimize(::write(master, bytes.data(), bytes.size()));
            benchmark::DoNotOptimize(simulator.takeOutput());
        });
        benchmark::DoNotOptimize(::read(slave, buffer, sizeof buffer));
        now = due + 10000000;
    }
    reportShare(state, workNs);
    ::close(slave);
    ::close(master);
}
BENCHMARK(simulatorOverPseudoTerminal)->UseManualTime();

#ifdef ROBOT_SIM_BINARY
// The CPU time a process has had so far, in nanoseconds, from the scheduler's own count.
double processCpuNs(pid_t pid)
{
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = -1;
    schedstat >> ns;
    return ns;
}

// The whole robot-sim program, its event loop and alarm included, serving one request
// at a time over its pseudo-terminal at 57600 baud: its CPU time per request, read
// from the scheduler. Each request waits for its reply, so a run takes the wire's time.
void programServesFrame(benchmark::State &state)
{
    char folder[] = "/tmp/bench-robotsim-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string link = std::string(folder) + "/robot";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execl(ROBOT_SIM_BINARY, "robot-sim", "--plain", "--link", link.c_str(), nullptr);
        ::_exit(127);
    }
    int port = -1;
    for (int wait = 0; wait < 500 && port < 0; ++wait) {
        port = ::open(link.c_str(), O_RDWR | O_NOCTTY);
        if (port < 0)
            ::usleep(10000);
    }
    if (port < 0) {
        state.SkipWithError("robot-sim did not start");
    } else {
        termios raw{};
        ::tcgetattr(port, &raw);
        ::cfmakeraw(&raw);
        ::cfsetspeed(&raw, B57600);
        ::tcsetattr(port, TCSANOW, &raw);
        const std::string frame = readBatteryFrame();
        char reply[64];
        double workNs = 0;
        for (auto _ : state) {
            const double before = processCpuNs(pid);
            benchmark::DoNotOptimize(::write(port, frame.data(), frame.size()));
            ssize_t received = 0;
            pollfd ready{port, POLLIN, 0};
            while (received < 6 && ::poll(&ready, 1, 1000) > 0) {
                const ssize_t count = ::read(port, reply, sizeof reply);
                received += count > 0 ? count : 0;
            }
            // Give the program time to finish its turn of the event loop after the write.
            ::usleep(200);
            const double ns = processCpuNs(pid) - before;
            workNs += ns;
            state.SetIterationTime(ns / 1e9);
        }
        reportShare(state, workNs);
        ::close(port);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::rmdir(folder);
}
BENCHMARK(programServesFrame)->UseManualTime()->Iterations(400);
#endif

} // namespace

BENCHMARK_MAIN();
