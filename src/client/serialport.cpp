// SPDX-License-Identifier: GPL-3.0-or-later
// The serial-port Link on a POSIX file descriptor: open, lock, termios set-up, and
// reads and writes that wait with poll() in short steps so that the interrupt check
// runs while a call waits.
#include "serialport.h"

#include "customspeed.h"
#include "portlock.h"

#include "rovanta/clientcore/requestengine.h"
#include "rovanta/error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace rovanta::detail {

namespace {

constexpr std::int64_t PollStepNs = 50 * NsPerMs;
constexpr int BitsPerCharacter = 10; // start bit, 8 data bits, stop bit

struct Speed
{
    int baud;
    speed_t code;
};

constexpr Speed Speeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
    {1000000, B1000000},
#endif
};

bool speedCode(int baud, speed_t &code)
{
    const auto found = std::find_if(std::begin(Speeds), std::end(Speeds),
                                    [baud](const Speed &speed) { return speed.baud == baud; });
    if (found == std::end(Speeds))
        return false;
    code = found->code;
    return true;
}

std::int64_t monotonicNs()
{
    timespec time {};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return std::int64_t(time.tv_sec) * 1000 * NsPerMs + time.tv_nsec;
}

void sleepNs(std::int64_t ns)
{
    if (ns <= 0)
        return;
    timespec time {};
    time.tv_sec = time_t(ns / (1000 * NsPerMs));
    time.tv_nsec = long(ns % (1000 * NsPerMs));
    while (::nanosleep(&time, &time) != 0 && errno == EINTR) {
    }
}

// Waits for the port's event at most `ns`. Where the system takes a timeout in
// nanoseconds, a quiet gap of a fraction of a millisecond ends on time instead of at
// the next whole millisecond.
int pollFor(pollfd &port, std::int64_t ns)
{
#if defined(__linux__)
    const timespec timeout {time_t(ns / (1000 * NsPerMs)), long(ns % (1000 * NsPerMs))};
    return ::ppoll(&port, 1, &timeout, nullptr);
#else
    return ::poll(&port, 1, int((ns + NsPerMs - 1) / NsPerMs));
#endif
}

// The link failed with this errno value.
[[noreturn]] void linkLost(int error)
{
    throw Error(Error::Kind::LinkLost, std::strerror(error), error);
}

} // namespace

// FTDI adapters hold received bytes for their latency timer (16 ms unless lowered),
// and Linux shows it in sysfs; other adapters pass bytes on within a USB frame or two.
double adapterLatencyMs(const std::string &port)
{
    char resolved[PATH_MAX];
    if (!::realpath(port.c_str(), resolved))
        return FallbackAdapterLatencyMs;
    const std::string path = resolved;
    const std::string device = path.substr(path.rfind('/') + 1);
    std::ifstream timer("/sys/class/tty/" + device + "/device/latency_timer");
    int latency = -1;
    if (device.empty() || !(timer >> latency) || latency < 0)
        return FallbackAdapterLatencyMs;
    return latency;
}

SerialLink::SerialLink(const std::string &device, int baud) : m_device(device), m_baud(baud)
{
    if (baud <= 0)
        failOpen("the port does not take that speed", true);
    takeLock();
    try {
        openDevice();
        setUp();
    } catch (...) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        releaseLock();
        throw;
    }
}

SerialLink::~SerialLink()
{
    close();
}

void SerialLink::failOpen(const std::string &reason, bool outOfRange, int osError)
{
    throw Error(outOfRange ? Error::Kind::OutOfRange : Error::Kind::OpenFailed,
                "cannot open " + m_device + " at " + std::to_string(m_baud) + " baud: " + reason,
                osError);
}

// The UUCP locks: a lock held by a live process refuses the open, a stale one is taken
// over, and a lock folder we may not write to leaves the port unlocked, as most
// programs would.
void SerialLink::takeLock()
{
    const LockState state = takeLocks(m_device, m_locks);
    switch (state.kind) {
    case LockState::Kind::Free:
        return;
    case LockState::Kind::Held:
        throw Error(Error::Kind::OpenFailed,
                    "port " + m_device + " is busy: held by " + state.holderName + " (pid "
                        + std::to_string(state.holder) + ", user " + state.holderUser + ")",
                    EBUSY);
    case LockState::Kind::NotAFile:
    case LockState::Kind::Unreadable:
        failOpen("its lock " + state.lockPath
                 + " is not a readable file (run rovanta-port-doctor to find out why)");
    case LockState::Kind::Stale:
        failOpen("its lock " + state.lockPath + " keeps changing");
    }
}

void SerialLink::releaseLock()
{
    releaseLocks(m_locks);
}

void SerialLink::openDevice()
{
    m_fd = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0)
        return;
    const int error = errno;
    std::string reason = std::strerror(error);
    if (error == EACCES || error == EPERM)
        reason += " (run rovanta-port-doctor to find out why)";
    failOpen(reason, false, error);
}

void SerialLink::setUp()
{
    termios settings {};
    if (::tcgetattr(m_fd, &settings) != 0) {
        const int error = errno;
        failOpen(error == ENOTTY ? std::string("not a serial port") : std::strerror(error),
                 false, error);
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (!setSpeed(settings))
        failOpen("the port does not take that speed", true);
    ::tcflush(m_fd, TCIOFLUSH);
}

// A classic rate through termios; any other (14400, 28800) through the kernel's own
// settings where the system has them.
bool SerialLink::setSpeed(termios &settings)
{
    speed_t code {};
    if (!speedCode(m_baud, code))
        return ::tcsetattr(m_fd, TCSANOW, &settings) == 0 && setCustomSpeed(m_fd, m_baud);
    termios taken {};
    return ::cfsetspeed(&settings, code) == 0 && ::tcsetattr(m_fd, TCSANOW, &settings) == 0
           && ::tcgetattr(m_fd, &taken) == 0 && ::cfgetospeed(&taken) == code;
}

std::int64_t SerialLink::now()
{
    return monotonicNs();
}

bool SerialLink::waitFor(short events, std::int64_t deadline)
{
    for (;;) {
        if (interruptCheck)
            interruptCheck();
        if (m_fd < 0)
            throw Error(Error::Kind::LinkLost, "the port is closed", EBADF);
        const std::int64_t left = std::clamp<std::int64_t>(deadline - now(), 0, PollStepNs);
        pollfd port {m_fd, events, 0};
        const int ready = pollFor(port, left);
        if (ready < 0 && errno != EINTR)
            linkLost(errno);
        if (ready > 0 && (port.revents & events))
            return true;
        if (ready > 0 && (port.revents & (POLLHUP | POLLERR | POLLNVAL)))
            throw Error(Error::Kind::LinkLost, "the port hung up", EIO);
        if (now() >= deadline)
            return false;
    }
}

// Returns once the bytes can have left the line: a frame takes its time on the wire,
// and one that follows another waits behind it. So a write never runs ahead of the wire,
// and at most the frame being sent is ahead of the next one (a brake, a read).
void SerialLink::send(const std::string &bytes)
{
    const std::int64_t start = now();
    const std::int64_t deadline = start + WriteTimeoutMs * NsPerMs;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += std::size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            linkLost(errno);
        } else if (!waitFor(POLLOUT, deadline)) {
            throw Error(Error::Kind::NoReply, "the port took no bytes for "
                                                  + std::to_string(WriteTimeoutMs) + " ms");
        }
    }
    // One character more than the bytes' own time: an adapter a little slower than its
    // speed, or gaps it leaves between bytes, do not add up into a queue.
    const std::int64_t characterNs = std::int64_t(BitsPerCharacter) * 1000 * 1000 * 1000 / m_baud;
    m_lastFrameOnWire =
        std::max(m_lastFrameOnWire, start) + std::int64_t(bytes.size() + 1) * characterNs;
    // No interrupt check: the frame is sent, and the wait is one frame's time at most.
    sleepNs(m_lastFrameOnWire - now());
}

std::string SerialLink::receive(std::int64_t deadline)
{
    for (;;) {
        if (!waitFor(POLLIN, deadline))
            return {};
        std::string received;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, std::size_t(n));
                continue;
            }
            if (n == 0 && received.empty())
                throw Error(Error::Kind::LinkLost, "the port hung up", EIO);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                linkLost(errno);
            break;
        }
        if (!received.empty())
            return received;
    }
}

void SerialLink::discardInput()
{
    if (m_fd < 0)
        return;
    ::tcflush(m_fd, TCIFLUSH);
    char buffer[512];
    while (::read(m_fd, buffer, sizeof buffer) > 0) {
    }
}

void SerialLink::sleepUntil(std::int64_t deadline)
{
    sleepOnClock(deadline, interruptCheck);
}

void SerialLink::sleepOnClock(std::int64_t deadline, const std::function<void()> &check)
{
    for (;;) {
        if (check)
            check();
        const std::int64_t left = deadline - monotonicNs();
        if (left <= 0)
            return;
        sleepNs(std::min(left, PollStepNs));
    }
}

// The last frame must be on the robot's side before the port closes: the system
// drains its own buffer, and send() has waited for the frame's time on the wire.
void SerialLink::close()
{
    if (m_fd < 0)
        return;
    ::tcdrain(m_fd);
    ::close(m_fd);
    m_fd = -1;
    releaseLock();
}

} // namespace rovanta::detail
