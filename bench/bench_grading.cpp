// SPDX-License-Identifier: GPL-3.0-or-later
// The grading's two figures under Google Benchmark. gradeClass: "rovanta grade" on 30
// programs (the C++ example line follower under 30 names) x 5 seeds x 60 s of simulated
// time, two at a time, timed on the wall clock from start to report. pathPicture: the
// path picture of a 60 s run of the line follower round the oval, from reading its
// record to the finished PNG or SVG bytes, laps counted on the way.
#include "challenge.h"
#include "metrics.h"
#include "pathpicture.h"
#include "recordfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Programs = 30;
constexpr int Seeds = 5;
constexpr double RunSeconds = 60;

QProcessEnvironment benchEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ROVANTA_ROBOT_SIM"), QStringLiteral(ROBOT_SIM_BINARY));
    return environment;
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
        QFile::link(QStringLiteral(LINE_FOLLOWER), name);
        arguments << name;
    }
    arguments << QStringLiteral("--jobs") << QStringLiteral("2") << QStringLiteral("--out")
              << dir.filePath(QStringLiteral("out"));
    for (auto _ : state) {
        QProcess rovanta;
        rovanta.setProcessEnvironment(benchEnvironment());
        QElapsedTimer clock;
        clock.start();
        rovanta.start(QStringLiteral(ROVANTA_BINARY), arguments);
        rovanta.waitForFinished(-1);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (rovanta.exitCode() != 0)
            state.SkipWithError(rovanta.readAllStandardError().constData());
    }
    state.counters["runs"] = Programs * Seeds;
    state.counters["simulated_s"] = Programs * Seeds * RunSeconds;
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
    const RobotSim::WorldMap world = *RobotSim::loadWorld(QStringLiteral("oval")).world;
    Grading::Challenge laps;
    qint64 bytes = 0;
    int samples = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QString error;
        const std::optional<Grading::RecordData> data = Grading::readRecord(record, error);
        if (!data) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        Grading::PictureSettings settings;
        settings.lapEnds = Grading::computeMetrics(laps, world, *data).lapEnds;
        const QByteArray picture = png ? Grading::pathPng(world, *data, settings)
                                       : Grading::pathSvg(world, *data, settings);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        bytes = picture.size();
        samples = data->samples.size();
    }
    state.counters["picture_bytes"] = double(bytes);
    state.counters["samples"] = samples;
}

} // namespace

BENCHMARK(gradeClass)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kSecond);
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
