// SPDX-License-Identifier: GPL-3.0-or-later
// robot-sim: a simulated robot on a pseudo-terminal, for trying the control panel and
// its tests without the real robot. Reads the options, opens the line, and runs a
// Session until Ctrl+C, SIGTERM, the q key or the time set to pull the cable.
#include "lockstep.h"
#include "options.h"
#include "pseudoterminal.h"
#include "sandbox.h"
#include "session.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
}

// Signals only write to a pipe; the event loop reads it and quits, so that the
// terminal, the screen and the link are put back in order on the normal way out.
bool catchStopSignals(QCoreApplication &app)
{
    if (::pipe(stopPipe) != 0)
        return false;
    for (int fd : stopPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("robot-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROVANTA_VERSION));

    const RobotSim::CommandLine command = RobotSim::parseCommandLine(app.arguments());
    switch (command.action) {
    case RobotSim::CommandLineAction::ShowHelp:
    case RobotSim::CommandLineAction::ShowVersion:
        std::fputs(qPrintable(command.text + QLatin1Char('\n')), stdout);
        return 0;
    case RobotSim::CommandLineAction::Fail:
        std::fprintf(stderr, "robot-sim: %s\n", qPrintable(command.text));
        return 2;
    case RobotSim::CommandLineAction::CheckSandbox: {
        const QString refusal = RobotSim::sandboxRefusal();
        if (!refusal.isEmpty()) {
            std::fprintf(stderr, "robot-sim: %s\n", qPrintable(refusal));
            return 1;
        }
        std::puts("robot-sim: a sandbox can be made here");
        return 0;
    }
    case RobotSim::CommandLineAction::Run:
        break;
    }
    const RobotSim::SimOptions &options = command.options;
    if (options.lockstep)
        return RobotSim::runLockstep(options);
    const bool plain = options.plain || !::isatty(STDOUT_FILENO);

    // Only a stale link of its own is replaced; anything else at the path is the
    // user's, and the command line is refused before any line is opened.
    if (!options.link.isEmpty()) {
        const QString refusal = linkRefusal(options.link);
        if (!refusal.isEmpty()) {
            std::fprintf(stderr, "robot-sim: cannot make the link %s: %s\n",
                         qPrintable(options.link), qPrintable(refusal));
            return 2;
        }
    }

    PseudoTerminal line;
    if (!line.open() || (!options.link.isEmpty() && !line.makeLink(options.link))) {
        std::fprintf(stderr, "robot-sim: %s\n", qPrintable(line.error()));
        return 1;
    }
    if (!catchStopSignals(app)) {
        std::fprintf(stderr, "robot-sim: cannot watch for stop signals\n");
        return 1;
    }

    RobotSim::SimulatorSettings settings = RobotSim::simulatorSettings(options);
    settings.seed = options.seed.value_or(QRandomGenerator::system()->generate() % 1000000);
    if (!plain)
        settings.poseEveryNs = 0; // the live view shows the pose all the time

    RobotSim::ViewSettings view;
    view.port = line.slavePath().toStdString();
    view.link = line.linkPath().toStdString();
    view.seed = settings.seed;
    view.timeScale = options.timeScale;
    Session session(settings, plain, options.timeScale, line, view);
    if (!options.recordPath.isEmpty() && !session.startRecord(options))
        return 3;
    session.start();
    return app.exec();
}
