// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's plain functions under Google Benchmark: building each kind of command
// frame, reading each kind of reply, choosing the drive pad's zone, and reading and
// writing the servo limits text. No window, no event loop.
#include "benchsupport.h"
#include "drivepad.h"
#include "rovanta/protocol/frames.h"
#include "limitsfile.h"
#include "rovanta/protocol/replies.h"

#include <benchmark/benchmark.h>

namespace {

void frameCommand(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Frames::commandFrame(Frames::ReadBattery));
}
BENCHMARK(frameCommand);

void frameOnOff(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Frames::onOffFrame(Frames::SetLed, true));
}
BENCHMARK(frameOnOff);

void frameDuty(benchmark::State &state)
{
    int left = -100;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Frames::dutyFrame(Frames::MotorDuty, left, 100));
        left = left == 100 ? -100 : left + 1;
    }
}
BENCHMARK(frameDuty);

void framePosition(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Frames::positionFrame(Frames::PanServo, 145));
}
BENCHMARK(framePosition);

void frameDigits(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Frames::digitsFrame(Frames::Buzzer, 12000));
}
BENCHMARK(frameDigits);

void frameText(benchmark::State &state)
{
    const std::string text = "Rovanta panel 16"; // a full 16-character line
    for (auto _ : state)
        benchmark::DoNotOptimize(Frames::textFrame(Frames::LcdLine1, text));
}
BENCHMARK(frameText);

void reply(benchmark::State &state, const char *received)
{
    const std::string bytes(received);
    for (auto _ : state)
        benchmark::DoNotOptimize(Replies::readReply(bytes));
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK_CAPTURE(reply, buttons, "BU2");
BENCHMARK_CAPTURE(reply, obstacles, "OB3");
BENCHMARK_CAPTURE(reply, battery, "BV7.4");
BENCHMARK_CAPTURE(reply, compass, "CP123,4,-5");
BENCHMARK_CAPTURE(reply, sonar, "SN35");
BENCHMARK_CAPTURE(reply, lineSensors, "AD512,498,503,511,87,90,512,499");
BENCHMARK_CAPTURE(reply, analog5, "AC5512");
BENCHMARK_CAPTURE(reply, noTag, "XY12");

// Every position of the scripted drag in turn, so each zone is visited in proportion.
void padTargetState(benchmark::State &state)
{
    const QVector<QPoint> path = Bench::padDragPath();
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrivePad::targetState(path.at(index)));
        index = index + 1 == path.size() ? 0 : index + 1;
    }
}
BENCHMARK(padTargetState);

void padKnobGeometry(benchmark::State &state)
{
    const QVector<QPoint> path = Bench::padDragPath();
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrivePad::knobGeometry(path.at(index)));
        index = index + 1 == path.size() ? 0 : index + 1;
    }
}
BENCHMARK(padKnobGeometry);

void padWheelSpeeds(benchmark::State &state)
{
    int pad = DrivePad::Stop;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrivePad::wheelSpeeds(DrivePad::State(pad), 25));
        pad = pad == DrivePad::ForwardLeft ? DrivePad::Stop : pad + 1;
    }
}
BENCHMARK(padWheelSpeeds);

void padStatusText(benchmark::State &state)
{
    int pad = DrivePad::Stop;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrivePad::statusText(DrivePad::State(pad)));
        pad = pad == DrivePad::ForwardLeft ? DrivePad::Stop : pad + 1;
    }
}
BENCHMARK(padStatusText);

const QStringList limitTexts = {
    QStringLiteral("60"), QStringLiteral("200"), QStringLiteral("60"), QStringLiteral("175"),
    QStringLiteral("100"), QStringLiteral("145"), QStringLiteral("50"), QStringLiteral("150"),
};

void limitsRead(benchmark::State &state)
{
    const QByteArray file = Limits::formatLimits(limitTexts);
    for (auto _ : state)
        benchmark::DoNotOptimize(Limits::parseLimits(Limits::decodeFileText(file)));
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(limitsRead);

void limitsWrite(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Limits::formatLimits(limitTexts));
}
BENCHMARK(limitsWrite);

} // namespace

BENCHMARK_MAIN();
