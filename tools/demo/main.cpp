// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta-demo: shows what the panel does without a robot. Starts robot-sim, drives the
// real window through a first session (see paneltour.h) and saves a screenshot of each
// page with the simulator's log. Meant for a virtual display (xvfb-run); exits 1 when
// a step did not take effect.
#include "paneltour.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A virtual display has no window manager, which refuses the focus that Qt hands
    // back to the window after each notice; harmless, and noise in the demo's output.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.warning=false"));
    QCoreApplication::setApplicationName(QStringLiteral("rovanta-demo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the panel against robot-sim as a user would (Open, every Read, both LCD "
        "lines, the pad into Forward) and saves monitor.png, control.png, extra.png and "
        "robot-sim.log."));
    parser.addHelpOption();
    const QCommandLineOption outputOption(QStringLiteral("output"),
                                          QStringLiteral("Save into <folder> (screenshots)."),
                                          QStringLiteral("folder"),
                                          QStringLiteral("screenshots"));
    const QCommandLineOption simulatorOption(QStringLiteral("simulator"),
                                             QStringLiteral("The robot-sim <program> to run."),
                                             QStringLiteral("program"),
                                             QStringLiteral(ROBOT_SIM_BINARY));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("robot-sim's seed <n> (7)."),
                                        QStringLiteral("n"), QStringLiteral("7"));
    parser.addOptions({outputOption, simulatorOption, seedOption});
    parser.process(app);

    PanelTour::Options options;
    options.outputDir = QDir(parser.value(outputOption)).absolutePath();
    options.simulator = parser.value(simulatorOption);
    options.seed = parser.value(seedOption);
    PanelTour tour(options);
    if (!tour.run()) {
        std::fprintf(stderr, "rovanta-demo: %s\n", qPrintable(tour.error()));
        return 1;
    }
    return 0;
}
