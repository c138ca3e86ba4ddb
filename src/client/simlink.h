// SPDX-License-Identifier: GPL-3.0-or-later
// The lockstep Link: the simulated robot of `rovanta run` (robot-sim --lockstep) on
// the Unix socket of a port named "sim:PATH". Its clock is the simulated one, which
// moves only through this link's calls: a frame takes its wire time, a reply comes
// when the simulator says it is through, a sleep moves the clock on by its length.
//
// The protocol is docs/lockstep-protocol.md: one text line a request, one line an
// answer, in order. To cost little, the link keeps its own copy of the clock and asks
// the simulator only when it must learn something. SEND, DROP, LOG, WALLSLEEP and a
// SLEEP within the time limit are written at once but not waited for: the link knows
// what they do to the clock, and reads their answers with the next one it waits for.
// Nothing can come unless a frame is sent, so until the next SEND a wait with nothing
// due is run on the link's own clock and told to the simulator with the next request.
// END becomes LinkLost "the simulated run has ended: <reason>"; BUSY, OpenFailed with
// EBUSY, worded as a busy serial port.
//
// A program that pauses on the wall clock while the simulated robot waits for it is
// told once, on stderr, that such pauses do not move the robot.
#ifndef ROVANTA_SIMLINK_H
#define ROVANTA_SIMLINK_H

#include "link.h"

#include <QByteArray>

#include <string>

namespace rovanta::detail {

class SimLink : public Link
{
public:
    static constexpr char Prefix[] = "sim:";

    // Connects to the socket at `path` and greets the simulator at this speed. Throws
    // OpenFailed when nobody listens there.
    SimLink(const std::string &path, int baud);
    ~SimLink() override;
    SimLink(const SimLink &) = delete;
    SimLink &operator=(const SimLink &) = delete;

    [[nodiscard]] qint64 now() override;
    void send(const QByteArray &bytes) override;
    [[nodiscard]] QByteArray receive(qint64 deadline) override;
    void discardInput() override;
    void sleepUntil(qint64 deadline) override;
    void log(const std::string &name, const std::string &value) override;
    void noteWallSleep() override;
    void resumed() override;
    void close() override;

private:
    void request(const QByteArray &line);
    // Sends what is queued and reads every answer owed; returns the last one.
    QByteArray exchange(const QByteArray &line);
    // Reads every answer owed; returns the last one.
    QByteArray readOwedAnswers();
    QByteArray readLine();
    [[nodiscard]] qint64 answerTime(const QByteArray &answer, const char *tag);
    void noteWallPause();
    void markCallEnd(qint64 wall);
    [[noreturn]] void lost(const std::string &why);
    [[noreturn]] void busy(const std::string &holder);

    int m_fd = -1;
    int m_baud;
    std::string m_path;
    qint64 m_now = 0;
    qint64 m_limit = 0;
    bool m_timed = true;
    qint64 m_nextDue = -1;     // when bytes are next due; -1 for none
    bool m_dueUnknown = false; // a frame went out since the simulator last told
    int m_owed = 0; // answers not read yet
    QByteArray m_in;
    // The wall and CPU clocks at the end of the last call, for telling wall pauses.
    qint64 m_lastWall = -1;
    qint64 m_lastCpu = 0;
    qint64 m_cpuReadAt = -1000000000000;
    bool m_pauseTold = false;
};

} // namespace rovanta::detail

#endif // ROVANTA_SIMLINK_H
