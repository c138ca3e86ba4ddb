// SPDX-License-Identifier: GPL-3.0-or-later
// The byte link under rovanta::Robot: a serial port on a real robot, or the simulated
// robot in lockstep, over its socket ("sim:PATH") or in the same process. The reading
// rules (line ends, the quiet gap, deadlines: requestengine.h) are written once against
// this interface and its clock, so that on a serial port they run on the real clock and
// in lockstep on simulated time.
#ifndef ROVANTA_LINK_H
#define ROVANTA_LINK_H

#include <cstdint>
#include <functional>
#include <string>

namespace rovanta::detail {

class Link
{
public:
    virtual ~Link() = default;

    // Nanoseconds on this link's clock: the monotonic clock on a serial port, the
    // simulated robot's time in lockstep. Deadlines are given on this clock.
    [[nodiscard]] virtual std::int64_t now() = 0;
    // Writes the bytes and returns once they can have crossed the wire to the robot (on
    // a serial port: their time at the line's speed after the frame before them; in
    // lockstep: on the simulated clock), so that no frame waits behind a queue.
    // Throws rovanta::Error (LinkLost, NoReply) when they cannot be written.
    virtual void send(const std::string &bytes) = 0;
    // Waits until some bytes have come or the clock reaches `deadline`, and returns what
    // came (empty at the deadline). Throws LinkLost when the link is gone.
    [[nodiscard]] virtual std::string receive(std::int64_t deadline) = 0;
    // Drops whatever has arrived and not been read.
    virtual void discardInput() = 0;
    // Lets the clock run on to `deadline` without anything to read.
    virtual void sleepUntil(std::int64_t deadline) = 0;
    // Whether now() is the real clock, which runs on without the link: a sleep then
    // needs nothing of it.
    [[nodiscard]] virtual bool realClock() const { return false; }
    // A value the program logs for the run record: kept by the simulated robot in
    // lockstep, and a no-op where nobody keeps it.
    virtual void log(const std::string &name, const std::string &value) = 0;
    // The program is about to wait on the wall clock (Python's time.sleep): the
    // simulated robot notes it in lockstep, and a serial port has nothing to tell.
    virtual void noteWallSleep() {}
    // A call waited for other threads' calls: that wait was no pause of the program's.
    virtual void resumed() {}
    // Closes the link once what was sent has reached the robot's side.
    virtual void close() = 0;

    // Called at least every 50 ms of real time while a call waits; it may throw to end
    // the call (Ctrl+C in a program). Empty: nothing to call.
    std::function<void()> interruptCheck;
};

} // namespace rovanta::detail

#endif // ROVANTA_LINK_H
