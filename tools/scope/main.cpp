// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta-scope: the robot's readings plotted as they come, and any run record
// replayed as a film of the robot on its floor.
#include "livepage.h"
#include "replaypage.h"
#include "scopewindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rovanta-scope"));
    QApplication::setApplicationVersion(QStringLiteral(ROVANTA_VERSION));
    // The panel's icon from the icon theme, else the one compiled in.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("rovanta-panel"),
                                                 QIcon(QStringLiteral(":/myappico.ico"))));

    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::translate(
        "main", "Plots the Rovanta robot's readings as they come (with --port), and replays "
                "a run record as a film of the robot on its floor, with a second record laid "
                "over it as a ghost."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QApplication::translate("main", "Read the robot on PORT."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QApplication::translate("main", "The port's speed (57600)."),
                                  QStringLiteral("N"), QStringLiteral("57600"));
    parser.addOption(port);
    parser.addOption(baud);
    parser.addPositionalArgument(QStringLiteral("RECORD"),
                                 QApplication::translate("main", "A run record to replay."),
                                 QStringLiteral("[RECORD"));
    parser.addPositionalArgument(QStringLiteral("GHOST"),
                                 QApplication::translate("main", "A second record laid over it."),
                                 QStringLiteral("[GHOST]]"));
    parser.process(app);
    const QStringList records = parser.positionalArguments();
    bool baudOk = false;
    const int speed = parser.value(baud).toInt(&baudOk);
    if (records.size() > 2 || !baudOk || speed <= 0) {
        fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }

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
    return QApplication::exec();
}
