// SPDX-License-Identifier: GPL-3.0-or-later
// The lockstep link over the Unix socket of a port named "sim:PATH": the simulated
// robot of `rovanta run` (robot-sim --lockstep). The lines, the clock and what they
// mean are LockstepLink's (rovanta/clientcore/lockstep.h); this carries them, and tells
// the program's pauses on the wall clock.
//
// A program that pauses on the wall clock while the simulated robot waits for it is
// told once, on stderr, that such pauses do not move the robot.
#ifndef ROVANTA_SIMLINK_H
#define ROVANTA_SIMLINK_H

#include "rovanta/clientcore/lockstep.h"

#include <cstdint>
#include <string>

namespace rovanta::detail {

class SimLink : public LockstepLink
{
public:
    // Connects to the socket at `path` and greets the simulator at this speed. Throws
    // OpenFailed when nobody listens there.
    SimLink(const std::string &path, int baud);
    ~SimLink() override;
    SimLink(const SimLink &) = delete;
    SimLink &operator=(const SimLink &) = delete;

protected:
    void writeLine(const std::string &line) override;
    std::string readLine() override;
    void disconnect() override;
    void callBegins() override;
    void callEnded() override;

private:
    void markCallEnd(std::int64_t wall);

    int m_fd = -1;
    std::string m_in;
    // The wall and CPU clocks at the end of the last call, for telling wall pauses.
    std::int64_t m_lastWall = -1;
    std::int64_t m_lastCpu = 0;
    std::int64_t m_cpuReadAt = -1000000000000;
    bool m_pauseTold = false;
};

} // namespace rovanta::detail

#endif // ROVANTA_SIMLINK_H
