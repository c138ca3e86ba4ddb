// SPDX-License-Identifier: GPL-3.0-or-later
// The lockstep link's lines over a Unix stream socket. Blocking reads wait in 50 ms
// steps so that the interrupt check runs.
#include "simlink.h"

#include "rovanta/error.h"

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

constexpr std::int64_t NsPerSecond = 1000000000;
constexpr int PollStepMs = 50;
// A pause between two calls longer than this, with the CPU mostly idle, is told.
constexpr std::int64_t WallPauseNs = 50 * 1000 * 1000;
constexpr std::int64_t CpuSampleNs = 10 * 1000 * 1000;

std::int64_t clockNs(clockid_t clock)
{
    timespec time{};
    ::clock_gettime(clock, &time);
    return std::int64_t(time.tv_sec) * NsPerSecond + time.tv_nsec;
}

} // namespace

SimLink::SimLink(const std::string &path, int baud) : LockstepLink(path)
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
    greet(baud);
}

SimLink::~SimLink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SimLink::callBegins()
{
    const std::int64_t wall = clockNs(CLOCK_MONOTONIC);
    if (!m_pauseTold && m_lastWall >= 0 && wall - m_lastWall > WallPauseNs) {
        const std::int64_t paused = wall - m_lastWall;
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

void SimLink::callEnded()
{
    markCallEnd(clockNs(CLOCK_MONOTONIC));
}

// The process's CPU clock costs a system call, so it is read at most every
// CpuSampleNs of wall time; a pause is judged from the last reading, a little early.
void SimLink::markCallEnd(std::int64_t wall)
{
    m_lastWall = wall;
    if (wall - m_cpuReadAt > CpuSampleNs) {
        m_lastCpu = clockNs(CLOCK_PROCESS_CPUTIME_ID);
        m_cpuReadAt = wall;
    }
}

void SimLink::disconnect()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void SimLink::writeLine(const std::string &line)
{
    const std::string text = line + '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count =
            ::send(m_fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            lost("the simulated robot is gone (robot-sim ended)");
        written += std::size_t(count);
    }
}

std::string SimLink::readLine()
{
    for (;;) {
        const std::size_t end = m_in.find('\n');
        if (end != std::string::npos) {
            std::string line = m_in.substr(0, end);
            m_in.erase(0, end + 1);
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
        m_in.append(buffer, std::size_t(count));
    }
}

} // namespace rovanta::detail
