// robot-sim: a simulated robot on a pseudo-terminal, for trying the control panel and
// its tests without the real robot. Reads the options, opens the line, and runs a
// Session until Ctrl+C, SIGTERM or the q key.
#include "pseudoterminal.h"
#include "session.h"

#include <QCommandLineParser>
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

const char description[] = R"(A simulated robot for the control panel, on a pseudo-terminal.

robot-sim opens a pseudo-terminal and prints its path: type that path into the
panel's Port box and press Open. The simulator answers the panel exactly as the
robot does, over the same 19-byte command frames and tagged replies, until it is
stopped with Ctrl+C, SIGTERM or the q key. The panel may close and open the
port as often as it likes in between.

The simulated robot drives on a 300 x 200 cm floor with walls on all sides and
a dark line in a circle of radius 60 cm around the middle. It starts on the line
at its southern point (x 150, y 40), facing east. Motor duties move its two
wheels (30 cm/s at 100); the brake stops them until the next duty command. It
answers the read commands with:
  BU<n>         push button held: 1..3, 0 for none (keys 1, 2, 3)
  OB<n>         obstacle bits, 1 wall near ahead-left, 2 ahead-right (only
                while the IR emitters are on)
  BV<volts>     battery, 8.20 V when full, sagging under motor load and
                draining slowly
  CP<b>,<r>,<p> compass bearing (0 north, 90 east), roll and pitch, degrees
  SN<cm>        sonar: distance from the robot's front to the wall ahead
  AD<s0>,..,<s7> line sensors left to right, about 900 over the line, 100 off it
  AC<ch><value> analog channel 0..5, 0..1023, wandering slowly

Live view (the default when the output is a terminal): the two LCD lines as
the robot shows them, LED, IR, buzzer, motor duties, brake, servo positions,
buttons, the robot's place, heading and sensors, and the last frames received:
meaning, reply sent and bytes in hex ("00.." stands for the zero fill up to the
19 bytes of a frame). Keys: 1, 2, 3 hold a push button down until the same
key is pressed again; 0 releases it; q quits.

Plain mode (--plain, or when the output is not a terminal) prints one line
per frame instead, e.g.
  rx AA FF D7 00.. | read battery | tx BV8.20
  rx AA FF FD 01 00.. | LED on | no reply
  skip 12 34 | not a frame (2 bytes)
after the lines "port PATH", "link PATH" (with --link) and "seed N". The keys
work there too when the input is a terminal; other input is ignored.)";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("robot-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROVANTA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Start the random parts (analog inputs, roll, pitch) from <n>, so a run "
                       "can be repeated. Without it a seed is chosen and shown."),
        QStringLiteral("n"));
    const QCommandLineOption lineEndOption(
        QStringLiteral("line-end"),
        QStringLiteral("End each reply with nothing, LF or CR LF: none (default), lf or crlf."),
        QStringLiteral("end"), QStringLiteral("none"));
    const QCommandLineOption linkOption(
        QStringLiteral("link"),
        QStringLiteral("Also make a symbolic link to the port at <path> (replacing an old "
                       "link there); it is removed on exit."),
        QStringLiteral("path"));
    const QCommandLineOption plainOption(
        QStringLiteral("plain"),
        QStringLiteral("Print one line per frame instead of the live view."));
    parser.addOptions({seedOption, lineEndOption, linkOption, plainOption});
    parser.process(app);

    SessionOptions options;
    options.plain = parser.isSet(plainOption) || !::isatty(STDOUT_FILENO);
    options.seed = QRandomGenerator::system()->generate() % 1000000;
    if (parser.isSet(seedOption)) {
        bool ok = false;
        options.seed = parser.value(seedOption).toULongLong(&ok);
        if (!ok) {
            std::fprintf(stderr, "robot-sim: --seed needs a non-negative whole number\n");
            return 2;
        }
    }
    const auto lineEnd = RobotSim::lineEndFromName(parser.value(lineEndOption));
    if (!lineEnd) {
        std::fprintf(stderr, "robot-sim: --line-end must be none, lf or crlf\n");
        return 2;
    }
    options.lineEnd = *lineEnd;

    PseudoTerminal line;
    if (!line.open() || (parser.isSet(linkOption) && !line.makeLink(parser.value(linkOption)))) {
        std::fprintf(stderr, "robot-sim: %s\n", qPrintable(line.error()));
        return 1;
    }
    if (!catchStopSignals(app)) {
        std::fprintf(stderr, "robot-sim: cannot watch for stop signals\n");
        return 1;
    }

    RobotSim::ViewSettings view;
    view.port = line.slavePath();
    view.link = line.linkPath();
    view.seed = options.seed;
    view.lineEnd = options.lineEnd;
    Session session(options, line.masterFd(), view);
    session.start();
    return app.exec();
}
