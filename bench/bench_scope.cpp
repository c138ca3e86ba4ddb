// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta-scope's figures: a 10-minute run record (60,000 sample rows at 10 ms) read
// alone and opened in the replay page; the window redrawn after the slider moves; the
// live page plotting the 8 line sensors and the sonar at 100 samples a second from
// robot-sim, as CPU time of the whole process over a wall interval; and what 10
// minutes of 10 channels at 100 samples a second take in memory. The windows run on
// the offscreen platform.
//
//   bench_scope       ROVANTA_SCOPE_WARMUP_SECONDS=62, ROVANTA_SCOPE_LIVE_SECONDS=20 by default
#include "livepage.h"
#include "plotpanel.h"
#include "recordfixture.h"
#include "replaypage.h"
#include "robotsimprocess.h"
#include "runrecord.h"
#include "samplewindow.h"
#include "scopewindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

constexpr double RecordSeconds = 600;

// The 10-minute record, written once.
const QString &tenMinuteRecord()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        ScopeFixture::CircleRun run;
        run.seconds = RecordSeconds;
        const QString file = dir.filePath(QStringLiteral("ten-minutes.csv"));
        ScopeFixture::writeFile(file, ScopeFixture::circleRecord(run));
        return file;
    }();
    return path;
}

// Runs the event loop for a while, asleep between events (Qt Test is not in the
// benchmark build).
void wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

double residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble();
    }
    return 0;
}

std::unique_ptr<Scope::ScopeWindow> shownWindow()
{
    auto window = std::make_unique<Scope::ScopeWindow>();
    window->resize(1280, 800);
    window->show();
    wait(300);
    return window;
}

void readRecord(benchmark::State &state)
{
    const QString &path = tenMinuteRecord();
    for (auto _ : state) {
        const Outcome<Scope::RunRecord> record = Scope::readRunRecord(path);
        if (!record)
            state.SkipWithError(record.error().c_str());
        benchmark::DoNotOptimize(record ? record->readings.size() : 0);
    }
    state.counters["file_mb"] = QFile(path).size() / 1e6;
}

void openRecord(benchmark::State &state)
{
    const QString &path = tenMinuteRecord();
    const auto window = shownWindow();
    window->showReplay();
    for (auto _ : state) {
        if (!window->replay()->openRecord(path))
            state.SkipWithError("the record did not open");
        window->repaint(); // the first picture of it
    }
    state.counters["samples"] = static_cast<double>(window->replay()->record()->readings.size());
}

void sliderRedraw(benchmark::State &state)
{
    const auto window = shownWindow();
    window->showReplay();
    window->replay()->openRecord(tenMinuteRecord());
    QSlider *slider = window->replay()->slider();
    int step = 0;
    for (auto _ : state) {
        // Across the whole run, a new place each time.
        slider->setValue((step++ * 7919) % slider->maximum());
        window->repaint();
    }
}

// The live page reading robot-sim (answering at once, so that 100 samples a second
// are reached) for a wall interval, its CPU time over that interval. The interval
// starts once the plots' minute is full, so each redraw reduces 6,000 samples a series.
void livePlotting(benchmark::State &state)
{
    const char *seconds = std::getenv("ROVANTA_SCOPE_LIVE_SECONDS");
    const int wallMs = 1000 * (seconds ? std::atoi(seconds) : 20);
    const char *warmUp = std::getenv("ROVANTA_SCOPE_WARMUP_SECONDS");
    const int warmUpMs = 1000 * (warmUp ? std::atoi(warmUp) : 62);
    RobotSimProcess sim(QStringLiteral(ROBOT_SIM_BINARY));
    const QString port = sim.start({"--seed", "2", "--line-end", "lf", "--no-wire-timing"});
    if (port.isEmpty()) {
        state.SkipWithError("robot-sim did not start");
        return;
    }
    const auto window = shownWindow();
    Scope::LivePage *live = window->live();
    window->showLive();
    live->setPort(port, 57600);
    live->setGroups(Scope::groupBit(Scope::Group::Lines) | Scope::groupBit(Scope::Group::Sonar));
    live->setRate(100);
    for (auto _ : state) {
        live->start();
        wait(warmUpMs);
        const size_t firstCount = live->samples().count();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        wait(wallMs);
        const double cpu = cpuSeconds() - cpuBefore;
        const double elapsed = wall.nsecsElapsed() / 1e9;
        const size_t samples = live->samples().count() - firstCount;
        live->stop();
        state.SetIterationTime(elapsed);
        state.counters["cpu_percent"] = 100 * cpu / elapsed;
        state.counters["samples_per_s"] = samples / elapsed;
        state.counters["wall_s"] = elapsed;
    }
}

// 10 minutes of 10 channels (the 8 line sensors, the sonar, the battery) at 100 a
// second in the live page's window of samples.
void liveMemory(benchmark::State &state)
{
    for (auto _ : state) {
        const double before = residentKb();
        Scope::SampleWindow window(600, 100);
        std::array<float, Scope::ChannelCount> row;
        row.fill(NAN);
        for (int i = 0; i < 60000; ++i) {
            for (int c = 0; c < 8; ++c)
                row[Scope::FirstLineChannel + c] = static_cast<float>((i + c) % 1024);
            row[Scope::SonarChannel] = static_cast<float>(i % 300);
            row[Scope::BatteryChannel] = 8.2f;
            window.append(i * 0.01, row);
        }
        state.counters["window_mb"] = window.bytes() / 1e6;
        state.counters["resident_growth_mb"] = (residentKb() - before) / 1024;
        state.counters["samples"] = static_cast<double>(window.count());
    }
}

} // namespace

BENCHMARK(liveMemory)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(readRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(openRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sliderRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(livePlotting)->Iterations(1)->Repetitions(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty()
                                   ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
