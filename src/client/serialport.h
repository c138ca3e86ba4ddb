// SPDX-License-Identifier: GPL-3.0-or-later
// The serial-port Link: a plain POSIX file descriptor (termios, poll) with no QObject
// and no thread affinity, so that a Robot may be used from any thread. It takes the
// port's locks in the system's lock folder for as long as the port is open.
#ifndef ROVANTA_SERIALPORT_H
#define ROVANTA_SERIALPORT_H

#include "rovanta/clientcore/link.h"
#include "portlock.h"

#include <cstdint>
#include <string>
#include <vector>

struct termios;

namespace rovanta::detail {

// The latency with which the adapter behind this port passes received bytes on.
[[nodiscard]] double adapterLatencyMs(const std::string &port);

class SerialLink : public Link
{
public:
    // How long a write may wait for room in the port's output buffer.
    static constexpr int WriteTimeoutMs = 1000;

    // Opens the device raw, 8N1, no flow control, at this speed. Throws OpenFailed
    // (missing, busy, not a serial port, no permission) or OutOfRange (a speed the port
    // does not take), with a message "cannot open PORT at N baud: ...".
    SerialLink(const std::string &device, int baud);
    ~SerialLink() override;
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    [[nodiscard]] std::int64_t now() override;
    void send(const std::string &bytes) override;
    [[nodiscard]] std::string receive(std::int64_t deadline) override;
    void discardInput() override;
    void sleepUntil(std::int64_t deadline) override;
    [[nodiscard]] bool realClock() const override { return true; }
    // Sleeps until `deadline` on now()'s clock, calling `check` (if any) at least every
    // 50 ms: a sleep that needs no port.
    static void sleepOnClock(std::int64_t deadline, const std::function<void()> &check);
    void log(const std::string &, const std::string &) override {}
    void close() override;

private:
    void takeLock();
    void releaseLock();
    void openDevice();
    void setUp();
    bool setSpeed(termios &settings);
    [[noreturn]] void failOpen(const std::string &reason, bool outOfRange = false,
                               int osError = 0);
    // Waits at most until the deadline, in steps of at most 50 ms with the interrupt
    // check between them, until the port has the event asked for. False at the deadline.
    bool waitFor(short events, std::int64_t deadline);

    std::string m_device;
    int m_baud;
    int m_fd = -1;
    std::vector<HeldLock> m_locks; // empty while no lock of ours is held
    std::int64_t m_lastFrameOnWire = 0;  // when the last frame sent has left the line
};

} // namespace rovanta::detail

#endif // ROVANTA_SERIALPORT_H
