// SPDX-License-Identifier: GPL-3.0-or-later
// The lockstep Link over a Unix stream socket: each request written at once, answers
// read in order when the link next waits, the clock kept on this side between them.
// Blocking reads wait in 50 ms steps so that the interrupt check runs.
#include "simlink.h"

#include "rovanta/error.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace rovanta::detail {

namespace {

constexpr qint64 NsPerSecond = 1000000000;
constexpr int PollStepMs = 50;
constexpr int BitsPerCharacter = 10; // start bit, 8 data bits, stop bit
// A pause between two calls longer than this, with the CPU mostly idle, is told.
constexpr qint64 WallPauseNs = 50 * 1000 * 1000;
constexpr qint64 CpuSampleNs = 10 * 1000 * 1000;
// Requests written but not yet answered, at most.
constexpr int MaxOwedAnswers = 64;
// The longest text a LOG carries: as hex, within robot-sim's 65536 bytes a request.
constexpr size_t MaxLogBytes = 32000;

qint64 clockNs(clockid_t clock)
{
    timespec time{};
    ::clock_gettime(clock, &time);
    return qint64(time.tv_sec) * NsPerSecond + time.tv_nsec;
}

QByteArray hexOrDash(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QByteArray("-") : bytes.toHex();
}

} // namespace

SimLink::SimLink(const std::string &path, int baud) : m_baud(baud), m_path(path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw Error(Error::Kind::OpenFailed, "the socket path " + path + " is too long");
    std::memcpy(address.sun_path, path.data(), path.size());
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0
        || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        throw Error(Error::Kind::OpenFailed,
                    "cannot reach the simulated robot at " + path + ": "
                        + std::strerror(error)
                        + " (is it running? start the program with \"rovanta run\")",
                    error);
    }
    const timeval wait{0, PollStepMs * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const QByteArray answer = exchange("HELLO 1 " + QByteArray::number(baud));
    const QList<QByteArray> words = answer.split(' ');
    bool limitOk = false;
    m_now = answerTime(answer, "OK");
    m_limit = words.size() == 4 ? words.at(2).toLongLong(&limitOk) : 0;
    if (!limitOk)
        lost("unexpected greeting \"" + answer.toStdString() + '"');
    m_timed = words.at(3) != "0";
}

SimLink::~SimLink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SimLink::noteWallPause()
{
    const qint64 wall = clockNs(CLOCK_MONOTONIC);
    if (!m_pauseTold && m_lastWall >= 0 && wall - m_lastWall > WallPauseNs) {
        const qint64 paused = wall - m_lastWall;
        if ((clockNs(CLOCK_PROCESS_CPUTIME_ID) - m_lastCpu) * 4 < paused) {
            m_pauseTold = true;
            std::fprintf(stderr,
                         "rovanta: the program paused %.2f s on the wall clock; the simulated "
                         "robot does not move during such pauses: call robot.sleep(seconds) "
                         "instead\n",
                         paused / 1e9);
        }
    }
    markCallEnd(wall);
}

// The process's CPU clock costs a system call, so it is read at most every
// CpuSampleNs of wall time; a pause is judged from the last reading, a little early.
void SimLink::markCallEnd(qint64 wall)
{
    m_lastWall = wall;
    if (wall - m_cpuReadAt > CpuSampleNs) {
        m_lastCpu = clockNs(CLOCK_PROCESS_CPUTIME_ID);
        m_cpuReadAt = wall;
    }
}

[[noreturn]] void SimLink::lost(const std::string &why)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    throw Error(Error::Kind::LinkLost, why);
}

// Another Robot has the simulated robot: said as a serial port held by another program.
[[noreturn]] void SimLink::busy(const std::string &holder)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    throw Error(Error::Kind::OpenFailed,
                "port " + std::string(Prefix) + m_path + " is busy: " + holder
                    + ", the Robot already open in this run (the simulated robot takes one "
                      "Robot at a time: close it first)",
                EBUSY);
}

// Writes the request at once, as a serial port hands a frame to the driver: a program
// that ends or crashes right after a command has still sent it. Its answer is read
// with the next one the link waits for.
void SimLink::request(const QByteArray &line)
{
    if (m_fd < 0)
        throw Error(Error::Kind::LinkLost, "the simulated robot's link is closed");
    // The simulator stops reading while its answers are not read, so they are taken in
    // before they could fill the socket both ways.
    if (m_owed >= MaxOwedAnswers)
        readOwedAnswers();
    const QByteArray text = line + '\n';
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t count = ::send(m_fd, text.constData() + written,
                                     size_t(text.size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            lost("the simulated robot is gone (robot-sim ended)");
        written += count;
    }
    ++m_owed;
}

QByteArray SimLink::readLine()
{
    for (;;) {
        const int end = m_in.indexOf('\n');
        if (end >= 0) {
            QByteArray line = m_in.left(end);
            m_in.remove(0, end + 1);
            return line;
        }
        // The socket's receive timeout ends a read every 50 ms, for the interrupt check.
        char buffer[4096];
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (interruptCheck)
                interruptCheck();
            continue;
        }
        if (count <= 0)
            lost("the simulated robot is gone (robot-sim ended)");
        m_in.append(buffer, int(count));
    }
}

QByteArray SimLink::exchange(const QByteArray &line)
{
    request(line);
    return readOwedAnswers();
}

QByteArray SimLink::readOwedAnswers()
{
    QByteArray answer;
    while (m_owed > 0) {
        answer = readLine();
        --m_owed;
        if (answer.startsWith("END ")) {
            lost("the simulated run has ended: " + answer.mid(4).toStdString());
        }
        if (answer.startsWith("ERR "))
            lost("the simulated robot refused a request: " + answer.mid(4).toStdString());
        if (answer.startsWith("BUSY "))
            busy(answer.mid(5).toStdString());
    }
    // The wait for the simulator is no pause of the program's.
    markCallEnd(clockNs(CLOCK_MONOTONIC));
    return answer;
}

qint64 SimLink::answerTime(const QByteArray &answer, const char *tag)
{
    const QList<QByteArray> words = answer.split(' ');
    bool ok = false;
    const qint64 time = words.size() >= 2 && words.at(0) == tag ? words.at(1).toLongLong(&ok)
                                                                : 0;
    if (!ok)
        lost("unexpected answer \"" + answer.toStdString() + "\" from the simulated robot");
    return time;
}

qint64 SimLink::now()
{
    return m_now;
}

void SimLink::send(const QByteArray &bytes)
{
    noteWallPause();
    const qint64 crossed =
        m_now + (m_timed ? qint64(bytes.size()) * BitsPerCharacter * NsPerSecond / m_baud : 0);
    // Past the limit the simulator is asked, and ends the run.
    if (crossed > m_limit)
        exchange("SLEEP " + QByteArray::number(crossed));
    request("SEND " + QByteArray::number(m_now) + ' ' + bytes.toHex());
    m_now = crossed;
    m_dueUnknown = true;
}

QByteArray SimLink::receive(qint64 deadline)
{
    noteWallPause();
    deadline = std::max(deadline, m_now);
    if (!m_dueUnknown && (m_nextDue < 0 || m_nextDue > deadline) && deadline <= m_limit) {
        m_now = deadline;
        return QByteArray();
    }
    const QByteArray answer =
        exchange("RECV " + QByteArray::number(m_now) + ' ' + QByteArray::number(deadline));
    const QList<QByteArray> words = answer.split(' ');
    m_now = answerTime(answer, "DATA");
    if (words.size() != 4)
        lost("unexpected answer \"" + answer.toStdString() + "\" from the simulated robot");
    bool ok = true;
    m_nextDue = words.at(3) == "-" ? -1 : words.at(3).toLongLong(&ok);
    m_dueUnknown = !ok;
    return words.at(2) == "-" ? QByteArray() : QByteArray::fromHex(words.at(2));
}

void SimLink::discardInput()
{
    noteWallPause();
    if (m_dueUnknown || (m_nextDue >= 0 && m_nextDue <= m_now)) {
        request("DROP " + QByteArray::number(m_now));
        // What the simulator still holds for later is unknown until it is asked.
        m_dueUnknown = true;
    }
}

void SimLink::sleepUntil(qint64 deadline)
{
    noteWallPause();
    if (deadline <= m_now)
        return;
    if (deadline > m_limit) {
        exchange("SLEEP " + QByteArray::number(deadline));
        return;
    }
    // Told at once, so that the robot has driven through the sleep even if the program
    // ends right after it.
    request("SLEEP " + QByteArray::number(deadline));
    m_now = deadline;
}

void SimLink::log(const std::string &name, const std::string &value)
{
    noteWallPause();
    const auto hex = [](const std::string &text) {
        return hexOrDash(QByteArray::fromStdString(text));
    };
    if (name.size() + value.size() > MaxLogBytes)
        throw Error(Error::Kind::OutOfRange,
                    "the name and value logged are " + std::to_string(name.size() + value.size())
                        + " bytes; the simulated robot records at most "
                        + std::to_string(MaxLogBytes));
    request("LOG " + QByteArray::number(m_now) + ' ' + hex(name) + ' ' + hex(value));
}

void SimLink::noteWallSleep()
{
    request("WALLSLEEP " + QByteArray::number(m_now));
}

void SimLink::resumed()
{
    markCallEnd(clockNs(CLOCK_MONOTONIC));
}

void SimLink::close()
{
    if (m_fd < 0)
        return;
    try {
        exchange("BYE " + QByteArray::number(m_now));
    } catch (const Error &) {
        // The run is over or the simulator gone: there is nothing left to close.
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace rovanta::detail
