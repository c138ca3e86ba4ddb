// SPDX-License-Identifier: GPL-3.0-or-later
// The grading's figures under Google Benchmark.
//
// gradeClass: "rovanta grade" on 30 programs (the C++ example line follower under 30
// names) x 5 seeds x 60 s of simulated time, two at a time, timed on the wall clock from
// start to report.
//
// gradeSideBySide: the line-lap challenge (4 places on 2 robots) for 15 copies of the
// Python example x 5 seeds, 600 runs at --jobs 2, graded sandboxed and --unsandboxed in turns,
// three rounds, so that both meet the same load; the medians are its counters.
//
// sandboxCost: what the sandbox adds to one run, from 25 runs each way in turns of a
// Python program that opens the robot and ends.
//
// pathPicture: the path picture of a 60 s run of the line follower round the oval, from
// reading its record to the finished PNG or SVG bytes, laps counted on the way.
#include "rovanta/scoring/challenge.h"
#include "rovanta/scoring/metrics.h"
#include "rovanta/grading/pathpicture.h"
#include "rovanta/scoring/recordfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int Programs = 30;
constexpr int Seeds = 5;
constexpr double RunSeconds = 60;

// robot-sim and the Python module of this build, and the Python they are built for first
// on PATH, where rovanta grade finds its python3.
QProcessEnvironment benchEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ROVANTA_ROBOT_SIM"), QStringLiteral(ROBOT_SIM_BINARY));
    environment.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(PYTHON_MODULE_DIR));
    const QString python = QFileInfo(QStringLiteral(ROVANTA_PYTHON)).absolutePath();
    environment.insert(QStringLiteral("PATH"),
                       python + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    return environment;
}

// Runs rovanta with `arguments` and returns its wall time in seconds; a negative time,
// with `error` set, when it failed.
double timedRovanta(const QStringList &arguments, QString &error)
{
    QProcess rovanta;
    rovanta.setProcessEnvironment(benchEnvironment());
    QElapsedTimer clock;
    clock.start();
    rovanta.start(QStringLiteral(ROVANTA_BINARY), arguments);
    rovanta.waitForFinished(-1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (rovanta.exitStatus() == QProcess::NormalExit && rovanta.exitCode() == 0)
        return seconds;
    error = QString::fromLocal8Bit(rovanta.readAllStandardError());
    return -1;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const char ChallengeJson[] = R"({
    "title": "Laps of the oval", "time_limit_s": 60, "seeds": [1, 2, 3, 4, 5],
    "variants": [{"name": "oval", "world": "oval"}],
    "metrics": ["laps", "mean_line_distance_cm"], "score": "laps", "pass": []})";

void gradeClass(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile challenge(dir.filePath(QStringLiteral("lap.json")));
    challenge.open(QIODevice::WriteOnly);
    challenge.write(ChallengeJson);
    challenge.close();
    QStringList arguments{QStringLiteral("grade"), challenge.fileName()};
    for (int i = 1; i <= Programs; ++i) {
        const QString name =
            dir.filePath(QStringLiteral("student%1").arg(i, 2, 10, QLatin1Char('0')));
        // A copy each: links to one file are one hand-in.
        QFile::copy(QStringLiteral(LINE_FOLLOWER), name);
        arguments << name;
    }
    arguments << QStringLiteral("--jobs") << QStringLiteral("2") << QStringLiteral("--out")
              << dir.filePath(QStringLiteral("out"));
    for (auto _ : state) {
        QString error;
        const double seconds = timedRovanta(arguments, error);
        if (seconds < 0) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["runs"] = Programs * Seeds;
    state.counters["simulated_s"] = Programs * Seeds * RunSeconds;
}

void gradeSideBySide(benchmark::State &state)
{
    constexpr int Rounds = 3;
    constexpr int Runs = 600;
    const int variants = int(Grading::loadChallenge("line-lap")->variants.size());
    const int copies = Runs / (variants * Seeds);
    QTemporaryDir dir;
    QStringList arguments{QStringLiteral("grade"), QStringLiteral("line-lap")};
    for (int i = 1; i <= copies; ++i) {
        const QString name =
            dir.filePath(QStringLiteral("student%1.py").arg(i, 2, 10, QLatin1Char('0')));
        QFile::copy(QStringLiteral(EXAMPLES_DIR "/line_follower.py"), name);
        arguments << name;
    }
    arguments << QStringLiteral("--seeds") << QStringLiteral("1,2,3,4,5")
              << QStringLiteral("--jobs") << QStringLiteral("2") << QStringLiteral("--out")
              << dir.filePath(QStringLiteral("out"));
    QVector<double> sandboxed, unsandboxed;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            QString error;
            unsandboxed << timedRovanta(arguments + QStringList{"--unsandboxed"}, error);
            sandboxed << timedRovanta(arguments, error);
            if (!error.isEmpty()) {
                state.SkipWithError(qPrintable(error));
                return;
            }
        }
        state.SetIterationTime(median(sandboxed));
    }
    state.counters["runs"] = copies * Seeds * variants;
    state.counters["sandboxed_s"] = median(sandboxed);
    state.counters["unsandboxed_s"] = median(unsandboxed);
}

void sandboxCost(benchmark::State &state)
{
    constexpr int Runs = 25;
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("ends.py"));
    QFile file(program);
    file.open(QIODevice::WriteOnly);
    file.write("import os, rovanta\nrovanta.Robot(os.environ['ROVANTA_PORT']).close()\n");
    file.close();
    const QString python = QStringLiteral(ROVANTA_PYTHON);
    const QStringList run{QStringLiteral("run"), QStringLiteral("--"), python, program};
    const QStringList sandboxedRun{QStringLiteral("run"), QStringLiteral("--sandbox"),
                                   QStringLiteral("--"), python, program};
    QVector<double> sandboxed, unsandboxed;
    for (auto _ : state) {
        for (int i = 0; i < Runs; ++i) {
            QString error;
            unsandboxed << timedRovanta(run, error);
            sandboxed << timedRovanta(sandboxedRun, error);
            if (!error.isEmpty()) {
                state.SkipWithError(qPrintable(error));
                return;
            }
        }
        state.SetIterationTime(median(sandboxed) - median(unsandboxed));
    }
    state.counters["sandboxed_ms"] = median(sandboxed) * 1000;
    state.counters["unsandboxed_ms"] = median(unsandboxed) * 1000;
    state.counters["cost_ms"] = (median(sandboxed) - median(unsandboxed)) * 1000;
}

// A 60 s record of the line follower round the oval, made once.
QString lineFollowerRecord()
{
    static QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("run.csv"));
    if (!QFile::exists(record)) {
        QProcess rovanta;
        rovanta.setProcessEnvironment(benchEnvironment());
        rovanta.start(QStringLiteral(ROVANTA_BINARY),
                      {"run", "--world", "oval", "--for", "60", "--record", record, "--",
                       QStringLiteral(LINE_FOLLOWER)});
        rovanta.waitForFinished(-1);
    }
    return record;
}

void pathPicture(benchmark::State &state)
{
    const bool png = state.range(0) == 0;
    const QString record = lineFollowerRecord();
    const RobotSim::WorldMap world = *RobotSim::loadWorld("oval");
    Grading::Challenge laps;
    qint64 bytes = 0;
    int samples = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const Outcome<Grading::RecordData> data = Grading::readRecord(record.toStdString());
        if (!data) {
            state.SkipWithError(data.error().c_str());
            break;
        }
        Grading::PictureSettings settings;
        settings.lapEnds = Grading::computeMetrics(laps, world, *data).lapEnds;
        const QByteArray picture = png ? Grading::pathPng(world, *data, settings)
                                       : Grading::pathSvg(world, *data, settings);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        bytes = picture.size();
        samples = int(data->samples.size());
    }
    state.counters["picture_bytes"] = double(bytes);
    state.counters["samples"] = samples;
}

} // namespace

BENCHMARK(gradeClass)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(gradeSideBySide)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(sandboxCost)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(pathPicture)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char *argv[])
{
    // Text in the PNG needs fonts, which need a GUI application; tools/run-benchmarks.sh
    // sets the offscreen platform.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
