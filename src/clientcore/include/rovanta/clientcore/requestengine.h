// SPDX-License-Identifier: GPL-3.0-or-later
// The client's requests and replies over a Link: settling the line before a request,
// collecting the reply (up to its line end, or until a well-formed reply has been
// followed by the quiet gap), the deadlines, and reading the reply strictly
// (replyreading.h). Time is the link's clock alone, so that the same rules run on a
// serial port, in lockstep on simulated time, and on a test's scripted clock.
#ifndef ROVANTA_REQUESTENGINE_H
#define ROVANTA_REQUESTENGINE_H

#include "rovanta/clientcore/link.h"
#include "rovanta/clientcore/replyreading.h"

#include "rovanta/error.h"
#include "rovanta/robot.h"

#include <cstdint>
#include <functional>
#include <string>

namespace rovanta::detail {

constexpr std::int64_t NsPerMs = 1000 * 1000;
// The first read after opening waits this much longer for a line end, so that a robot
// that ends its replies with one is known from the start.
constexpr std::int64_t LearningQuietNs = 20 * NsPerMs;

// The default quiet gap: four character times at this speed plus the adapter's
// latency, in whole milliseconds rounded up.
[[nodiscard]] int defaultQuietGap(int baud, double adapterLatencyMs);
// The adapter's latency where the system does not tell it, and in lockstep.
constexpr double FallbackAdapterLatencyMs = 2.0;
// The shortest text that reads back as this number ("0.25", "nan").
[[nodiscard]] std::string shortest(double value);

class RequestEngine
{
public:
    // Kept from one link to the next.
    std::int64_t timeoutNs = std::int64_t(Robot::DefaultTimeout * 1e9);
    std::int64_t gapNs = 0;
    LineEnd lineEnd = LineEnd::Auto;
    // Ends every message: " on PORT at N baud".
    std::string where;

    // Called once a frame is sent and once a reply has come, for the run record.
    std::function<void(const std::string &what, const std::string &frame)> sent;
    std::function<void(const std::string &what, const std::string &text)> replied;
    // Called just before an error of the link or of a reply is thrown; it may close
    // the link, or not return.
    std::function<void(Error::Kind kind)> failing;

    // The link the requests go to from now on, or none. A new link starts with no line
    // end learned and nothing to settle.
    void attach(Link *link);
    // Throws OpenFailed when no link is attached.
    void requireLink(const std::string &what) const;

    // Sends a frame that has no reply.
    void send(const std::string &what, const std::string &frame);
    // One read command: settles the line, sends the frame and reads the reply strictly.
    // `extraQuiet` is added to the quiet gap for this reply.
    StrictReply read(const std::string &what, const std::string &frame, Expected expected,
                     std::int64_t extraQuiet = 0);
    // A link's own error, told with the call and the port.
    [[noreturn]] void linkFailed(const std::string &what, const Error &error);

private:
    // What must happen on the line before the next request: nothing, letting it fall
    // quiet (after a bad reply), or also waiting for a late answer (after a timeout).
    enum class Settle { None, AfterBadReply, AfterTimeout };

    [[noreturn]] void fail(Error::Kind kind, const std::string &message, int osError = 0);
    std::string receive(const std::string &what, std::int64_t deadline);
    LineEnd effectiveLineEnd() const { return lineEnd == LineEnd::Auto ? m_learned : lineEnd; }
    std::int64_t lateAnswerDeadline(std::int64_t sentAt) const;
    void answerTook(std::int64_t duration);
    void settleLine(const std::string &what);
    [[noreturn]] void noReply(const std::string &what, const std::string &received);
    std::string lineOf(const std::string &what, const std::string &received,
                       std::size_t newline);
    std::string collect(const std::string &what, std::int64_t deadline, Expected expected,
                       std::int64_t extraQuiet);

    Link *m_link = nullptr;
    LineEnd m_learned = LineEnd::Auto; // Auto: no line end seen yet
    Settle m_settle = Settle::None;
    std::string m_leftover; // what came after the last reply's line end
    std::int64_t m_lastRequestAt = 0;
    std::int64_t m_slowestAnswer = 0; // since the link was attached, late answers included
};

} // namespace rovanta::detail

#endif // ROVANTA_REQUESTENGINE_H
