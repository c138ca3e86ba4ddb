// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta-scope: the robot's readings plotted as they come, and any run record
// replayed as a film of the robot on its floor.
#include "livepage.h"
#include "replaypage.h"
#include "scopewindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <memory>

namespace {

// Whether the command line only asks for text, which needs no display (over ssh, in a
// package check).
bool asksForTextOnly(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--help" || argument == "-h" || argument == "--help-all"
            || argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::unique_ptr<QCoreApplication> app =
        asksForTextOnly(argc, argv) ? std::make_unique<QCoreApplication>(argc, argv)
                                    : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rovanta-scope"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROVANTA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Plots the Rovanta robot's readings as they come (with --port), and replays "
                "a run record as a film of the robot on its floor, with a second record laid "
                "over it as a ghost."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QCoreApplication::translate("main", "Read the robot on PORT."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QCoreApplication::translate("main",
                                                              "The port's speed (57600)."),
                                  QStringLiteral("N"), QStringLiteral("57600"));
    parser.addOption(port);
    parser.addOption(baud);
    parser.addPositionalArgument(QStringLiteral("RECORD"),
                                 QCoreApplication::translate("main", "A run record to replay."),
                                 QStringLiteral("[RECORD"));
    parser.addPositionalArgument(QStringLiteral("GHOST"),
                                 QCoreApplication::translate("main",
                                                             "A second record laid over it."),
                                 QStringLiteral("[GHOST]]"));
    parser.process(*app);
    const QStringList records = parser.positionalArguments();
    bool baudOk = false;
    const int speed = parser.value(baud).toInt(&baudOk);
    if (records.size() > 2 || !baudOk || speed <= 0) {
        fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }

    // The panel's icon from the icon theme, else the one compiled in.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("rovanta-panel"),
                                                 QIcon(QStringLiteral(":/myappico.ico"))));
    Scope::ScopeWindow window;
    window.show();
    if (!records.isEmpty()) {
        window.showReplay();
        window.replay()->openRecord(records.at(0));
        if (records.size() > 1)
            window.replay()->openGhost(records.at(1));
    }
    if (parser.isSet(port)) {
        window.live()->setPort(parser.value(port), speed);
        if (records.isEmpty())
            window.showLive();
        window.live()->start();
    }
    return QCoreApplication::exec();
}
