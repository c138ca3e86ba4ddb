// The simulator's event handling and its terminal output.
#include "session.h"

#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QSize>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

using namespace RobotSim;

namespace {

constexpr int TickMs = 100;
constexpr int KeptEntries = 60;
constexpr int ReadChunk = 4096;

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

Session::Session(const SessionOptions &options, int lineFd, const ViewSettings &view,
                 QObject *parent)
    : QObject(parent), m_options(options), m_lineFd(lineFd), m_view(view), m_robot(options.seed)
{
}

Session::~Session()
{
    if (m_screenTaken)
        writeAll(STDOUT_FILENO, LeaveScreen);
}

void Session::start()
{
    m_clock.start();
    m_lineNotifier = new QSocketNotifier(m_lineFd, QSocketNotifier::Read, this);
    connect(m_lineNotifier, &QSocketNotifier::activated, this, &Session::readLine);

    // Keys are read only from a terminal; piped or redirected input is ignored.
    if (::isatty(STDIN_FILENO)) {
        m_keyMode = std::make_unique<KeyMode>(STDIN_FILENO);
        m_keyNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_keyNotifier, &QSocketNotifier::activated, this, &Session::readKeys);
    }

    connect(&m_ticker, &QTimer::timeout, this, &Session::tick);
    m_ticker.start(TickMs);

    if (m_options.plain) {
        print(QStringLiteral("port %1").arg(m_view.port));
        if (!m_view.link.isEmpty())
            print(QStringLiteral("link %1").arg(m_view.link));
        print(QStringLiteral("seed %1").arg(m_view.seed));
    } else {
        // Left on the normal screen, so the path is still there after the live view.
        print(QStringLiteral("robot-sim: port %1").arg(m_view.port));
        writeAll(STDOUT_FILENO, EnterScreen);
        m_screenTaken = true;
        draw();
    }
}

void Session::readLine()
{
    char buffer[ReadChunk];
    for (;;) {
        const ssize_t count = ::read(m_lineFd, buffer, sizeof buffer);
        if (count > 0) {
            advanceClock();
            const QVector<StreamItem> items = m_reader.feed(QByteArray(buffer, int(count)));
            for (const StreamItem &item : items)
                serve(item);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // The simulator holds the slave side open, so this is a real fault.
        m_lineNotifier->setEnabled(false);
        std::fprintf(stderr, "robot-sim: the serial line failed: %s\n",
                     count < 0 ? std::strerror(errno) : "end of data");
        QCoreApplication::exit(1);
        return;
    }
}

void Session::serve(const StreamItem &item)
{
    LogEntry entry;
    entry.received = item.bytes;
    const std::optional<Command> command = item.kind == StreamItem::Frame
                                               ? decodeFrame(item.bytes)
                                               : std::nullopt;
    if (!command) {
        entry.skipped = true;
        record(entry);
        return;
    }
    entry.meaning = describeCommand(*command);
    const QByteArray reply = m_robot.handle(*command);
    if (!reply.isEmpty()) {
        entry.reply = withLineEnd(reply, m_options.lineEnd);
        writeAll(m_lineFd, entry.reply);
    }
    record(entry);
}

void Session::record(const LogEntry &entry)
{
    m_recent.append(entry);
    while (m_recent.size() > KeptEntries)
        m_recent.removeFirst();
    if (m_options.plain)
        print(plainLine(entry));
    else
        draw();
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
    m_robot.holdButton(m_robot.heldButton() == button ? 0 : button);
    if (m_options.plain) {
        const int held = m_robot.heldButton();
        print(held ? QStringLiteral("key %1 | button %2 held").arg(key).arg(held)
                   : QStringLiteral("key %1 | buttons released").arg(key));
    } else {
        draw();
    }
}

void Session::advanceClock()
{
    const qint64 now = m_clock.nsecsElapsed();
    m_robot.step((now - m_lastAdvance) / 1e9);
    m_lastAdvance = now;
}

void Session::tick()
{
    advanceClock();
    if (!m_options.plain)
        draw();
}

void Session::print(const QString &line)
{
    writeAll(STDOUT_FILENO, line.toUtf8() + '\n');
}

void Session::draw()
{
    const QSize size = terminalSize();
    QStringList lines = liveView(m_robot, m_recent, m_view);
    // Show as many of the newest frames as fit: drop the oldest ones first.
    const int firstEntry = lines.size() - m_recent.size();
    while (lines.size() > size.height() - 1 && lines.size() > firstEntry)
        lines.removeAt(firstEntry);
    QByteArray screen = "\x1b[H";
    for (const QString &line : std::as_const(lines))
        screen += line.left(size.width() - 1).toUtf8() + "\x1b[K\r\n";
    screen += "\x1b[J";
    writeAll(STDOUT_FILENO, screen);
}
