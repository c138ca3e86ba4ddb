// SPDX-License-Identifier: GPL-3.0-or-later
// The lockstep Link: the client's side of docs/lockstep-protocol.md, one text line a
// request, one line an answer, in order. Its clock is the simulated one, which moves
// only through this link's calls: a frame takes its wire time, a reply comes when the
// simulator says it is through, a sleep moves the clock on by its length.
//
// To cost little, the link keeps its own copy of the clock and asks the simulator only
// when it must learn something. SEND, DROP, LOG, WALLSLEEP and a SLEEP within the time
// limit are written at once but not waited for: the link knows what they do to the
// clock, and reads their answers with the next one it waits for. Nothing can come
// unless a frame is sent, so until the next SEND a wait with nothing due is run on the
// link's own clock and told to the simulator with the next request. END becomes
// LinkLost "the simulated run has ended: <reason>"; BUSY, OpenFailed with EBUSY,
// worded as a busy serial port.
//
// The lines travel as a subclass carries them: over robot-sim's socket (src/client's
// SimLink), or to a simulator in the same process (InProcessLink), the same lines both.
#ifndef ROVANTA_LOCKSTEP_H
#define ROVANTA_LOCKSTEP_H

#include "rovanta/clientcore/link.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace rovanta::detail {

class LockstepLink : public Link
{
public:
    // The port's name before the simulator's: "sim:PATH".
    static constexpr char Prefix[] = "sim:";

    [[nodiscard]] std::int64_t now() override { return m_now; }
    void send(const std::string &bytes) override;
    [[nodiscard]] std::string receive(std::int64_t deadline) override;
    void discardInput() override;
    void sleepUntil(std::int64_t deadline) override;
    void log(const std::string &name, const std::string &value) override;
    void noteWallSleep() override;
    void resumed() override { callEnded(); }
    void close() override;

protected:
    // `where` names the simulator in the busy message: the PATH of "sim:PATH".
    explicit LockstepLink(std::string where) : m_where(std::move(where)) {}
    // Greets the simulator at this speed, once the lines can travel. Throws LinkLost
    // for a greeting it does not understand.
    void greet(int baud);

    // Writes one request line, without its line end; throws LinkLost when it cannot.
    virtual void writeLine(const std::string &line) = 0;
    // The next answer line, without its line end; throws LinkLost when there is none.
    virtual std::string readLine() = 0;
    // The lines no longer travel: after close(), an end or a refusal.
    virtual void disconnect() = 0;
    // A call of the program's begins, and the link's wait for the simulator ended: for
    // telling the program's pauses on the wall clock. Nothing by default.
    virtual void callBegins() {}
    virtual void callEnded() {}
    // The link is lost: disconnected, and LinkLost thrown with this reason.
    [[noreturn]] void lost(const std::string &why);

private:
    void request(const std::string &line);
    // Sends what is queued and reads every answer owed; returns the last one.
    std::string exchange(const std::string &line);
    // Reads every answer owed; returns the last one.
    std::string readOwedAnswers();
    [[nodiscard]] std::int64_t answerTime(const std::string &answer, const char *tag);
    [[noreturn]] void busy(const std::string &holder);

    std::string m_where;
    bool m_connected = true;
    int m_baud = 0;
    std::int64_t m_now = 0;
    std::int64_t m_limit = 0;
    bool m_timed = true;
    std::int64_t m_nextDue = -1; // when bytes are next due; -1 for none
    bool m_dueUnknown = false;   // a frame went out since the simulator last told
    int m_owed = 0;              // answers not read yet
};

// The lockstep link to a simulator in the same process: each request line is given to
// `answer` (LockstepProtocol::answer, in effect), whose answer the link reads in turn.
// No socket and no wall clock: what the page of the browser edition runs.
class InProcessLink : public LockstepLink
{
public:
    using Answerer = std::function<std::string(std::string_view request)>;

    // Greets the simulator at this speed through `answer`; `where` names it in messages.
    InProcessLink(Answerer answer, const std::string &where, int baud);

protected:
    void writeLine(const std::string &line) override;
    std::string readLine() override;
    void disconnect() override { m_answer = nullptr; }

private:
    Answerer m_answer;
    std::deque<std::string> m_answers;
};

} // namespace rovanta::detail

#endif // ROVANTA_LOCKSTEP_H
