// SPDX-License-Identifier: GPL-3.0-or-later
#include "ptyrobot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int openUnlockedPty(int *master, int *slave, char *name)
{
    // The locked ones are kept open meanwhile, so that the next try gets another number.
    std::vector<std::pair<int, int>> locked;
    int result = -1;
    for (int attempt = 0; attempt < 16; ++attempt) {
        result = ::openpty(master, slave, name, nullptr, nullptr);
        const QString lock = QStringLiteral("/var/lock/LCK..pts_")
                             + QFileInfo(QString::fromLocal8Bit(name)).fileName();
        if (result != 0 || !QFileInfo::exists(lock))
            break;
        locked.emplace_back(*master, *slave);
    }
    if (result == 0 && !locked.empty() && locked.back().first == *master)
        locked.pop_back(); // every one was locked: the last one it is
    for (const auto &[lockedMaster, lockedSlave] : locked) {
        ::close(lockedSlave);
        ::close(lockedMaster);
    }
    return result;
}

PtyRobot::PtyRobot()
{
    char name[256] = {};
    if (openUnlockedPty(&m_master, &m_slave, name) != 0) {
        m_master = m_slave = -1;
        return;
    }
    termios raw;
    tcgetattr(m_master, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_master, TCSANOW, &raw);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
}

PtyRobot::~PtyRobot()
{
    hangUp();
}

QByteArray PtyRobot::readAvailable()
{
    QByteArray result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, int(n));
    }
    return result;
}

namespace {

// The terminal hands written bytes to the other side's input queue a moment later; a
// poll() on that side finishes the hand-over before it answers.
bool readable(int fd)
{
    pollfd request{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&request, 1, 0) == 1 && (request.revents & POLLIN);
}

} // namespace

QByteArray PtyRobot::readWritten()
{
    readable(m_master);
    return readAvailable();
}

bool PtyRobot::holdsUnread() const
{
    return readable(m_slave);
}

QByteArray PtyRobot::read(int minBytes, int timeoutMs)
{
    QByteArray result;
    QDeadlineTimer deadline(timeoutMs);
    while (m_master >= 0 && result.size() < minBytes && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        result += readAvailable();
        if (result.size() < minBytes)
            QThread::msleep(1);
    }
    return result;
}

QByteArray PtyRobot::readFor(int waitMs)
{
    QByteArray result;
    QDeadlineTimer deadline(waitMs);
    while (m_master >= 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        result += readAvailable();
        QThread::msleep(1);
    }
    return result;
}

int PtyRobot::pending() const
{
    int count = 0;
    if (m_master < 0 || ioctl(m_master, FIONREAD, &count) != 0)
        return 0;
    return count;
}

bool PtyRobot::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

int PtyRobot::baudRate() const
{
    termios settings;
    if (m_slave < 0 || tcgetattr(m_slave, &settings) != 0)
        return 0;
    switch (cfgetispeed(&settings)) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

void PtyRobot::hangUp()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_master = m_slave = -1;
}
