// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta-port-doctor: tells whether the current user (or the --user account) may open
// each serial port that the panel would list and, where not, why and how to fix it.
// Reads the options, gathers the facts, prints the report and exits with its verdict.
#include "probe.h"
#include "report.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

// The raw string keeps its line breaks, and main() reads it with fromLatin1, so a character
// outside Latin-1 would come out garbled in --help. The last paragraph states in words the rule
// that exitStatus() applies; a change to either has to reach the other.
const char description[] = R"(Checks the serial ports for the Rovanta panel.

When no USB serial adapter is there at all, it says so first and gives the
checklist: a cable that carries data, lsusb, dmesg, the kernel's driver.
Then it lists the serial ports that Qt sees (as the panel's Port list does),
with their description, manufacturer, serial number and USB VID:PID, and says
for each whether you may open it. Where you may not, it says why and how to
fix it: the dialout group and logging in again, a udev rule for a USB adapter,
brltty taking CH340 and CP210x adapters, ModemManager probing ttyACM devices,
a lock file left behind, or another program holding the port. Each port is
opened once (and closed at once) to be sure; a board that restarts when its
port opens will restart.

Pseudo-terminals, such as the simulator robot-sim, are never listed: give their
path (or robot-sim's --link) as an argument to check them.

Exit status: 0 when you (or the --user account) may open every path given, or,
with none given, the one USB serial adapter there is; 1 otherwise.)";

} // namespace

int main(int argc, char *argv[])
{
    // The application object has to exist first: QCoreApplication::arguments() returns an empty
    // list without one.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rovanta-port-doctor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROVANTA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("path"),
        QStringLiteral("Also check these device paths, e.g. a pseudo-terminal."),
        QStringLiteral("[path...]"));
    const QCommandLineOption userOption(
        QStringLiteral("user"),
        QStringLiteral("Check for the account <name> (e.g. a student's) instead of the one "
                       "running this: its groups, each device's group and mode, and the lock "
                       "folder."),
        QStringLiteral("name"));
    parser.addOption(userOption);
    // Parsed by hand, so that a wrong option exits with 2, apart from the verdict's 1.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "rovanta-port-doctor: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // Unlike process(), parse() does not act on these two options by itself. showHelp() and
    // showVersion() both end the program, so neither run gets as far as opening a port.
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();

    PortDoctor::ReportInput input;
    input.user = PortDoctor::currentUser();
    // The account is settled before any device is probed, so an unknown name exits with 2 and no
    // board is restarted for it. A known one replaces the current user's facts as a whole, groups
    // and lock folder included.
    if (parser.isSet(userOption)) {
        const auto account = PortDoctor::namedAccount(parser.value(userOption));
        if (!account) {
            std::fprintf(stderr, "rovanta-port-doctor: no account named %s\n",
                         qPrintable(parser.value(userOption)));
            return 2;
        }
        input.user = *account;
    }
    input.system = PortDoctor::currentSystem();
    input.listed = PortDoctor::listedPorts();
    const QStringList paths = parser.positionalArguments();
    // Keeps every path as typed, while `asked` gets just those that Qt does not list. With
    // /dev/ttyUSB0 (listed) and /dev/pts/3 given, `named` holds two and `asked` one;
    // formatReport() compares the two sizes and exitStatus() looks ports up in `named`.
    input.named = paths;
    for (const QString &path : paths) {
        // A listed port was already opened by listedPorts(), so it is not probed again. The paths
        // are compared as text: a link to a listed port counts as another path and gets a section
        // of its own.
        const bool shown = std::any_of(input.listed.cbegin(), input.listed.cend(),
                                       [&path](const auto &port) { return port.path == path; });
        if (!shown)
            input.asked << PortDoctor::probePath(path);
    }
    input.usbDevices = PortDoctor::pluggedUsbDevices();

    // fputs prints the text as it is, so a percent sign in a device's description is not taken for
    // a format. The temporary byte array lives until the call returns.
    std::fputs(PortDoctor::formatReport(input).toLocal8Bit().constData(), stdout);
    return PortDoctor::exitStatus(input);
}
