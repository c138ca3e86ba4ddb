// rovanta-port-doctor: tells whether the current user may open each serial port that
// the panel would list and, where not, why and how to fix it. Reads the options,
// gathers the facts and prints the report.
#include "probe.h"
#include "report.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

const char description[] = R"(Checks the serial ports for the Rovanta panel.

Lists the serial ports that Qt sees (as the panel's Port list does), with their
description, manufacturer, serial number and USB VID:PID, and says for each
whether you may open it. Where you may not, it says why and how to fix it: the
dialout group and logging in again, a udev rule, brltty taking CH340 and CP210x
adapters, ModemManager probing ttyACM devices, or another program holding the
port. Each port is opened once (and closed at once) to be sure; a board that
restarts when its port opens will restart.

Pseudo-terminals, such as the simulator robot-sim, are never listed: give their
path as an argument to check them.)";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rovanta-port-doctor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROVANTA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("path"),
        QStringLiteral("Also check these device paths, e.g. a pseudo-terminal."),
        QStringLiteral("[path...]"));
    parser.process(app);

    PortDoctor::ReportInput input;
    input.user = PortDoctor::currentUser();
    input.system = PortDoctor::currentSystem();
    input.listed = PortDoctor::listedPorts();
    const QStringList paths = parser.positionalArguments();
    for (const QString &path : paths) {
        const bool shown = std::any_of(input.listed.cbegin(), input.listed.cend(),
                                       [&path](const auto &port) { return port.path == path; });
        if (!shown)
            input.asked << PortDoctor::probePath(path);
    }
    input.usbDevices = PortDoctor::pluggedUsbDevices();

    std::fputs(PortDoctor::formatReport(input).toLocal8Bit().constData(), stdout);
    return 0;
}
