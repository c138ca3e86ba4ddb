// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated robot's side of the lockstep protocol (docs/lockstep-protocol.md): one
// request line in, its answer line out, against the simulated robot and the run record
// it is given. It knows nothing of the program, the socket, the wall clock or the
// terminal: its runner (robot-sim's lockstep mode, tools/robot-sim/lockstep.cpp) feeds it
// the lines it reads, tells it when the run ended for a reason of its own, and asks it
// what the summary and the screen need.
#ifndef ROBOTSIM_LOCKSTEPPROTOCOL_H
#define ROBOTSIM_LOCKSTEPPROTOCOL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace RobotSim {

class RecordWriter;
class Simulator;

class LockstepProtocol
{
public:
    // Both are used, not owned; `record` may write nowhere (a closed RunRecord). The run
    // ends at `timeLimitS` seconds of simulated time.
    LockstepProtocol(Simulator &simulator, RecordWriter &record, double timeLimitS);

    // The answer to one request, both without their line end.
    [[nodiscard]] std::string answer(std::string_view request);

    // Whether the time limit ended the run; every request is answered END from then on.
    [[nodiscard]] bool timeLimitReached() const { return m_timeLimitReached; }
    // The run ended otherwise (the program ended, a limit of the wall clock, a signal):
    // requests are still answered, and the time limit no longer ends it.
    void runEnded() { m_runEnded = true; }
    [[nodiscard]] bool byeSeen() const { return m_byeSeen; }
    // The connection closed: the next one has not said BYE yet.
    void connectionClosed() { m_byeSeen = false; }
    // "time limit of 60 s reached"
    [[nodiscard]] const std::string &endReason() const { return m_endReason; }
    [[nodiscard]] int64_t timeLimitNs() const { return m_limitNs; }
    // The WALLSLEEP requests so far: the program's pauses on the wall clock.
    [[nodiscard]] int sleepCalls() const { return m_sleepCalls; }
    // The pose lines that simulated time has passed since the last call, each ending in
    // a line end; empty without pose lines.
    [[nodiscard]] std::string takePoseLines();

private:
    std::string hello(int baud);
    // Sends the bytes across the wire; false when the time limit came first.
    bool sendBytes(const std::string &bytes);
    std::string receiveBytes(int64_t deadline);
    // Runs simulated time on to `time`; false when the time limit came first.
    bool runTo(int64_t time);
    [[nodiscard]] std::string done() const;
    [[nodiscard]] std::string end() const { return "END " + m_endReason; }

    Simulator &m_simulator;
    RecordWriter &m_record;
    int64_t m_limitNs;
    std::string m_endReason;
    std::vector<std::string_view> m_words; // of the request being answered
    int m_lineSpeed = 0;
    bool m_helloSeen = false;
    bool m_byeSeen = false;
    bool m_timeLimitReached = false;
    bool m_runEnded = false;
    int m_sleepCalls = 0;
};

} // namespace RobotSim

#endif // ROBOTSIM_LOCKSTEPPROTOCOL_H
