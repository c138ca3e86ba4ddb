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
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("rovanta-scope"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROVANTA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Plots the Rovanta robot's readings as they come (with --port), and replays "
                "a run record as a film of the robot on its floor, with a second record laid "
                "over it as a ghost, or follows one while it is written (with --follow)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QCoreApplication::translate("main", "Read the robot on PORT."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QCoreApplication::translate("main",
                                                              "The port's speed (57600)."),
                                  QStringLiteral("N"), QStringLiteral("57600"));
    const QCommandLineOption follow(
        QStringLiteral("follow"),
        QCoreApplication::translate("main", "Replay the record FILE while it is written, "
                                            "read again as it grows (it need not be there "
                                            "yet)."),
        QStringLiteral("FILE"));
    parser.addOption(port);
    parser.addOption(baud);
    parser.addOption(follow);
    parser.addPositionalArgument(QStringLiteral("RECORD"),
                                 QCoreApplication::translate("main", "A run record to replay."),
                                 QStringLiteral("[RECORD"));
    parser.addPositionalArgument(QStringLiteral("GHOST"),
                                 QCoreApplication::translate("main",
                                                             "A second record laid over it."),
                                 QStringLiteral("[GHOST]]"));
    // Parsed and checked before the application is made, so that a wrong command line
    // is one line and exit status 2 wherever it is typed, as in the other programs, and
    // text alone (--help, --version) needs no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "rovanta-scope: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    const bool textOnly = parser.isSet(help) || parser.isSet(version);
    const QStringList records = parser.positionalArguments();
    bool baudOk = false;
    const int speed = parser.value(baud).toInt(&baudOk);
    QString error;
    if (!baudOk || speed <= 0)
        error = QStringLiteral("--baud %1: must be a whole number, 1 or more")
                    .arg(parser.value(baud));
    else if (records.size() > 2)
        error = QStringLiteral("unexpected argument %1: a record and its ghost at most")
                    .arg(records.at(2));
    else if (parser.isSet(follow) && !records.isEmpty())
        error = QStringLiteral("unexpected argument %1: --follow replays its record alone")
                    .arg(records.at(0));
    if (!error.isEmpty() && !textOnly) {
        std::fprintf(stderr, "rovanta-scope: %s\n", qPrintable(error));
        return 2;
    }
    // A record and its ghost are read before any window opens: one that cannot be read
    // is a wrong command line too.
    std::vector<Scope::RunRecord> pair;
    for (int i = 0; records.size() == 2 && !textOnly && i < 2; ++i) {
        Outcome<Scope::RunRecord> read = Scope::readRunRecord(records.at(i));
        if (!read) {
            std::fprintf(stderr, "rovanta-scope: %s\n", read.error().c_str());
            return 2;
        }
        pair.push_back(std::move(*read));
    }
    const std::unique_ptr<QCoreApplication> app =
        textOnly ? std::make_unique<QCoreApplication>(argc, argv)
                 : std::make_unique<QApplication>(argc, argv);
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();

    // The panel's icon from the icon theme, else the one compiled in.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("rovanta-panel"),
                                                 QIcon(QStringLiteral(":/myappico.ico"))));
    Scope::ScopeWindow window;
    window.show();
    if (parser.isSet(follow)) {
        window.showReplay();
        window.replay()->follow(parser.value(follow));
    } else if (pair.size() == 2) {
        window.showReplay();
        window.replay()->openRecord(std::move(pair[0]));
        window.replay()->openGhost(std::move(pair[1]));
    } else if (!records.isEmpty()) {
        window.showReplay();
        window.replay()->openRecord(records.at(0));
    }
    if (parser.isSet(port)) {
        window.live()->setPort(parser.value(port), speed);
        if (records.isEmpty() && !parser.isSet(follow))
            window.showLive();
        window.live()->start();
    }
    return QCoreApplication::exec();
}
