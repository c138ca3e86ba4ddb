// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's event handling and its terminal output.
#include "session.h"

#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QSize>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

using namespace RobotSim;

namespace {

constexpr int TickMs = 100;
constexpr int ReadChunk = 4096;
// How much plain output may wait for a reader that does not keep up.
constexpr int MaxPendingOutput = 64 * 1024;

// Screen control for the live view: the terminal's alternate screen, cursor hidden.
const char EnterScreen[] = "\x1b[?1049h\x1b[?25l";
const char LeaveScreen[] = "\x1b[?25h\x1b[?1049l";

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += written;
    }
}

QSize terminalSize()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return QSize(80, 24);
    return QSize(size.ws_col, size.ws_row);
}

} // namespace

Session::Session(const SimulatorSettings &settings, bool plain, double timeScale,
                 PseudoTerminal &line, const ViewSettings &view, QObject *parent)
    : QObject(parent),
      m_plain(plain),
      m_timeScale(timeScale),
      m_line(line),
      m_view(view),
      m_simulator(settings)
{
}

Session::~Session()
{
    if (m_screenTaken)
        writeAll(STDOUT_FILENO, LeaveScreen);
    if (m_plain) {
        // A reader that is taking the output gets the rest; one that takes nothing for
        // 0.2 s is not waited for.
        writeOutput();
        pollfd output{STDOUT_FILENO, POLLOUT, 0};
        while (!m_pendingOutput.isEmpty() && !m_outputFailed && ::poll(&output, 1, 200) > 0)
            writeOutput();
        m_linesLeftOut += m_pendingOutput.count('\n'); // a line begun is counted too
        if (m_linesLeftOut > 0)
            std::fprintf(stderr, "robot-sim: left out %lld lines: the output was not read "
                                 "in time\n", m_linesLeftOut);
        if (m_outputFlags >= 0)
            ::fcntl(STDOUT_FILENO, F_SETFL, m_outputFlags);
    }
}

bool Session::startRecord(const SimOptions &options)
{
    std::string error;
    if (!m_record.open(options.recordPath.toStdString(), error)) {
        std::fprintf(stderr, "robot-sim: %s\n", error.c_str());
        return false;
    }
    RecordHeader &header = m_record.header();
    header.source = "robot-sim";
    header.world = options.world.toStdString();
    header.seed = m_simulator.settings().seed;
    header.sampleStepS = options.recordStepMs / 1000.0;
    if (options.profile != RobotProfile())
        header.profile = profileToJson(options.profile);
    header.commands = !options.thinRecord;
    header.port = m_view.port;
    // The program on the other side may set any speed, and set it again; the record
    // names the speed the robot listens at.
    header.baud = m_simulator.settings().firmwareBaud;
    m_simulator.setObserver(&m_record, qint64(options.recordStepMs) * 1000000);
    // Past a file size limit a write fails (EFBIG), which the record tells.
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

// A record that cannot be written ends the run: status 3, and what was written stays.
bool Session::recordFailed()
{
    if (!m_record.failed())
        return false;
    std::fprintf(stderr, "robot-sim: the record %s could not be written: %s\n",
                 m_record.path().c_str(), m_record.failure().c_str());
    delete m_lineNotifier;
    m_lineNotifier = nullptr;
    m_ticker.stop();
    // Also before the event loop runs: the first sample is written as the session starts.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
    return true;
}

void Session::start()
{
    m_clock.start();
    m_simulator.setLineSpeed(m_line.lineSpeed());
    m_lineNotifier = new QSocketNotifier(m_line.masterFd(), QSocketNotifier::Read, this);
    connect(m_lineNotifier, &QSocketNotifier::activated, this, &Session::readLine);
    connect(&m_alarm, &Alarm::rang, this, [this] { pump(); });

    // Keys are read only from a terminal; piped or redirected input is ignored.
    if (::isatty(STDIN_FILENO)) {
        m_keyMode = std::make_unique<KeyMode>(STDIN_FILENO);
        m_keyNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_keyNotifier, &QSocketNotifier::activated, this, &Session::readKeys);
    }

    // The tick follows the line's speed and redraws the live view; the alarm does the
    // rest at the exact times the simulator asks for.
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        m_simulator.setLineSpeed(m_line.lineSpeed());
        pump(true);
    });
    m_ticker.start(TickMs);

    if (m_plain) {
        m_outputFlags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (m_outputFlags >= 0)
            ::fcntl(STDOUT_FILENO, F_SETFL, m_outputFlags | O_NONBLOCK);
        m_outputNotifier = new QSocketNotifier(STDOUT_FILENO, QSocketNotifier::Write, this);
        m_outputNotifier->setEnabled(false);
        connect(m_outputNotifier, &QSocketNotifier::activated, this, &Session::writeOutput);
        print(QStringLiteral("port %1").arg(QString::fromStdString(m_view.port)));
        if (!m_view.link.empty())
            print(QStringLiteral("link %1").arg(QString::fromStdString(m_view.link)));
        print(QStringLiteral("seed %1").arg(m_view.seed));
    } else {
        // Left on the normal screen, so the path is still there after the live view.
        print(QStringLiteral("robot-sim: port %1").arg(QString::fromStdString(m_view.port)));
        writeAll(STDOUT_FILENO, EnterScreen);
        m_screenTaken = true;
    }
    pump(true);
}

qint64 Session::simulatedNow() const
{
    return qint64(double(m_clock.nsecsElapsed()) * m_timeScale);
}

void Session::readLine()
{
    char buffer[ReadChunk];
    for (;;) {
        const ssize_t count = ::read(m_line.masterFd(), buffer, sizeof buffer);
        if (count > 0) {
            // The speed the bytes were sent at: the other side sets it before it writes.
            m_simulator.setLineSpeed(m_line.lineSpeed());
            m_simulator.receive(simulatedNow(), std::string_view(buffer, size_t(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            break;
        // The simulator holds the slave side open, so this is a real fault.
        m_lineNotifier->setEnabled(false);
        std::fprintf(stderr, "robot-sim: the serial line failed: %s\n",
                     count < 0 ? std::strerror(errno) : "end of data");
        QCoreApplication::exit(1);
        return;
    }
    pump();
}

// Lets the simulator catch up with the clock, writes what is due, and sets the alarm
// for the next thing to do.
void Session::pump(bool redraw)
{
    if (!m_lineNotifier)
        return; // unplugged
    const qint64 now = simulatedNow();
    m_simulator.advance(now);
    if (recordFailed())
        return;
    for (const std::string &bytes : m_simulator.takeDueWrites(now))
        writeAll(m_line.masterFd(), QByteArray::fromStdString(bytes));
    const std::vector<std::string> output = m_simulator.takeOutput();
    if (m_plain) {
        for (const std::string &line : output)
            print(QString::fromStdString(line));
    }
    if (m_simulator.unplugged()) {
        unplug();
        return;
    }
    const qint64 next = m_simulator.nextEvent();
    if (next >= 0)
        m_alarm.set(qint64(double(next - now) / m_timeScale));
    if (!m_plain && (redraw || !output.empty()))
        draw();
}

void Session::unplug()
{
    delete m_lineNotifier;
    m_lineNotifier = nullptr;
    m_ticker.stop();
    const QString link = m_line.linkPath();
    m_line.close();
    const QString told = QStringLiteral("unplugged after %1 s: port closed%2")
                             .arg(m_simulator.time() / 1e9)
                             .arg(link.isEmpty() ? QString()
                                                 : QStringLiteral(", link %1 removed").arg(link));
    if (m_plain) {
        print(told);
    } else {
        draw();
        if (m_screenTaken)
            writeAll(STDOUT_FILENO, LeaveScreen);
        m_screenTaken = false;
        print(QStringLiteral("robot-sim: ") + told);
    }
    QCoreApplication::exit(0);
}

void Session::readKeys()
{
    char keys[64];
    const ssize_t count = ::read(STDIN_FILENO, keys, sizeof keys);
    if (count <= 0) {
        m_keyNotifier->setEnabled(false); // end of input: stop watching it
        return;
    }
    for (ssize_t i = 0; i < count; ++i)
        pressKey(keys[i]);
}

void Session::pressKey(char key)
{
    if (key == 'q' || key == 'Q') {
        QCoreApplication::quit();
        return;
    }
    if (key < '0' || key > '3')
        return;
    // A terminal reports no key releases, so a key holds its button down until it is
    // pressed again (or another button's key, or 0, is pressed).
    const int button = key - '0';
    Robot &robot = m_simulator.robot();
    robot.holdButton(robot.heldButton() == button ? 0 : button);
    if (m_plain) {
        const int held = robot.heldButton();
        print(held ? QStringLiteral("key %1 | button %2 held").arg(key).arg(held)
                   : QStringLiteral("key %1 | buttons released").arg(key));
    } else {
        draw();
    }
}

void Session::print(const QString &line)
{
    if (!m_plain) {
        writeAll(STDOUT_FILENO, line.toUtf8() + '\n');
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_outputFailed || m_pendingOutput.size() + bytes.size() > MaxPendingOutput) {
        ++m_linesLeftOut;
        return;
    }
    if (m_linesLeftOut > 0) {
        m_pendingOutput += QStringLiteral("left out %1 lines: the output was not read in time\n")
                               .arg(m_linesLeftOut)
                               .toUtf8();
        m_linesLeftOut = 0;
    }
    m_pendingOutput += bytes;
    writeOutput();
}

// Writes what waits for stdout as far as it takes it now; the rest when it has room.
void Session::writeOutput()
{
    while (!m_pendingOutput.isEmpty() && !m_outputFailed) {
        const ssize_t written =
            ::write(STDOUT_FILENO, m_pendingOutput.constData(), size_t(m_pendingOutput.size()));
        if (written > 0) {
            m_pendingOutput.remove(0, int(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            if (m_outputNotifier)
                m_outputNotifier->setEnabled(true);
            return;
        } else {
            // Nothing will read it any more (a closed pipe, a full disk): keep running.
            m_outputFailed = true;
            m_pendingOutput.clear();
        }
    }
    if (m_outputNotifier)
        m_outputNotifier->setEnabled(false);
}

void Session::draw()
{
    const QSize size = terminalSize();
    QStringList lines;
    for (const std::string &line : liveView(m_simulator, m_view))
        lines << QString::fromStdString(line);
    // Show as many of the newest frames as fit: drop the oldest ones first.
    const int firstEntry = lines.size() - m_simulator.recent().size();
    while (lines.size() > size.height() - 1 && lines.size() > firstEntry)
        lines.removeAt(firstEntry);
    QByteArray screen = "\x1b[H";
    for (const QString &line : std::as_const(lines))
        screen += line.left(size.width() - 1).toUtf8() + "\x1b[K\r\n";
    screen += "\x1b[J";
    writeAll(STDOUT_FILENO, screen);
}
