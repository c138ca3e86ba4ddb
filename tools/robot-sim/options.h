// SPDX-License-Identifier: GPL-3.0-or-later
// robot-sim's command line: its options, their ranges, and the help text that tells
// the simulated world's rules. A value out of range gives a one-line error naming the
// option and its range, and the program starts nothing.
#ifndef ROBOTSIM_OPTIONS_H
#define ROBOTSIM_OPTIONS_H

#include "rovanta/sim/faults.h"
#include "rovanta/sim/replies.h"
#include "rovanta/sim/simulator.h"
#include "rovanta/sim/profile.h"
#include "rovanta/sim/worldmap.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace RobotSim {

// --cpu-core's values beside a core's number.
constexpr int AnyCore = -1;     // the kernel places them
constexpr int CurrentCore = -2; // the core robot-sim starts on

struct SimOptions
{
    std::optional<quint64> seed; // none: the program picks one and shows it
    LineEnd lineEnd = LineEnd::None;
    QString link;
    bool plain = false;
    int firmwareBaud = 57600;
    bool wireTiming = true;
    double replyDelayMs = 1;
    FaultSettings faults;
    double unplugAfterS = -1; // negative: never
    int poseEveryMs = 0;      // 0: no pose lines
    double timeScale = 1;
    // The run record (both modes) and its sample step.
    QString recordPath;
    int recordStepMs = 10;
    bool thinRecord = false; // the record without its command and reply rows
    QString world = QStringLiteral("circle"); // the world's name
    WorldMap worldMap = WorldMap::circle();
    RobotProfile profile = defaultProfile();
    // Lockstep mode: the program to run, where to listen, and the run's bounds.
    bool lockstep = false;
    QStringList command;
    QString socketPath; // empty: a fresh one in the temporary folder
    double timeLimitS = 60;
    double wallLimitS = 600;
    double hangLimitS = 10; // no request for this long: the program hangs
    // The core of the run, the program and all it starts: one they share, for in lockstep
    // only one of them runs at a time.
    int cpuCore = CurrentCore;
    // The program in a bwrap sandbox, and the sandbox's limits (see sandbox.h).
    bool sandbox = false;
    int cpuLimitS = 120;
    int memoryLimitMb = 512;
    int processLimit = 32;
    int fileSizeLimitMb = 64;
    QStringList sandboxBinds; // more folders shown read-only to the program
};

enum class CommandLineAction { Run, ShowHelp, ShowVersion, CheckSandbox, Fail };

struct CommandLine
{
    CommandLineAction action = CommandLineAction::Run;
    SimOptions options;
    // The help or version text, or the error line (without "robot-sim: " in front).
    QString text;
};

// Reads the arguments, the program's name first. Needs a QCoreApplication for the
// help text.
[[nodiscard]] CommandLine parseCommandLine(const QStringList &arguments);

// The simulator's settings for these options; the seed is left to the caller.
[[nodiscard]] SimulatorSettings simulatorSettings(const SimOptions &options);

} // namespace RobotSim

#endif // ROBOTSIM_OPTIONS_H
