// SPDX-License-Identifier: GPL-3.0-or-later
// The reading rules, on the link's clock.
#include "rovanta/clientcore/requestengine.h"


#include "rovanta/numbers/numbertext.h"

#include <algorithm>
#include <cmath>

namespace rovanta::detail {

namespace {

constexpr int QuietCharacters = 4;
constexpr int BitsPerCharacter = 10; // start bit, 8 data bits, stop bit
// A late answer is awaited for at most this many timeouts, however slow answers were.
constexpr std::int64_t MaxLateFactor = 10;

} // namespace

int defaultQuietGap(int baud, double adapterLatencyMs)
{
    const double characterMs = 1000.0 * BitsPerCharacter / std::max(baud, 1);
    return int(std::ceil(QuietCharacters * characterMs + adapterLatencyMs));
}

// The shortest digits that read back, laid out in full unless the number is below
// 0.0001 or has more than four zeros after its digits: "100", "0.0001", "8900000",
// "46574762796777470", "1e+07", "1e-05". The one layout of the values in messages and
// of the numbers logged.
std::string shortest(double value)
{
    if (value == 0)
        return "0";
    if (std::isnan(value))
        return "nan";
    const std::string general = NumberText::shortestGeneral(value);
    if (std::isinf(value))
        return general;
    // The digits and the power of ten of the first one, from "-1.25e-07" or "0.0125".
    const std::size_t mark = general.find('e');
    const std::size_t start = value < 0 ? 1 : 0;
    const std::string mantissa = general.substr(start, mark - start);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::string digits =
        mantissa.substr(0, point) + mantissa.substr(std::min(point + 1, mantissa.size()));
    int exponent =
        mark != std::string::npos ? std::stoi(general.substr(mark + 1)) : int(point) - 1;
    const std::size_t zeros = digits.find_first_not_of('0');
    digits.erase(0, zeros);
    exponent -= int(zeros);
    const std::string sign = value < 0 ? "-" : "";
    const int count = int(digits.size());
    if (exponent < -4 || exponent > count + 4) {
        const int size = std::abs(exponent);
        return sign + digits.substr(0, 1) + (count > 1 ? '.' + digits.substr(1) : "") + 'e'
               + (exponent < 0 ? '-' : '+') + (size < 10 ? "0" : "") + std::to_string(size);
    }
    if (exponent < 0)
        return sign + "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    if (exponent >= count - 1)
        return sign + digits + std::string(std::size_t(exponent - count + 1), '0');
    return sign + digits.substr(0, std::size_t(exponent + 1)) + '.'
           + digits.substr(std::size_t(exponent + 1));
}

void RequestEngine::attach(Link *link)
{
    m_link = link;
    m_learned = LineEnd::Auto;
    m_settle = Settle::None;
    m_leftover.clear();
    m_slowestAnswer = 0;
}

void RequestEngine::requireLink(const std::string &what) const
{
    if (!m_link)
        throw Error(Error::Kind::OpenFailed, '"' + what + "\": no port is open");
}

void RequestEngine::fail(Error::Kind kind, const std::string &message, int osError)
{
    if (failing)
        failing(kind);
    throw Error(kind, message, osError);
}

void RequestEngine::linkFailed(const std::string &what, const Error &error)
{
    if (error.kind() == Error::Kind::LinkLost)
        fail(Error::Kind::LinkLost,
             "link lost during \"" + what + '"' + where + ": " + error.what(),
             error.osError());
    fail(error.kind(), "could not send \"" + what + '"' + where + ": " + error.what(),
         error.osError());
}

void RequestEngine::send(const std::string &what, const std::string &command)
{
    requireLink(what);
    try {
        m_link->send(command);
    } catch (const Error &error) {
        linkFailed(what, error);
    }
    if (sent)
        sent(what, command);
}

std::string RequestEngine::receive(const std::string &what, std::int64_t deadline)
{
    try {
        return m_link->receive(deadline);
    } catch (const Error &error) {
        linkFailed(what, error);
    }
}

// The longest wait for a late answer: the answer of a request sent at `sentAt` is
// awaited until twice the longer of the timeout and the slowest answer seen.
std::int64_t RequestEngine::lateAnswerDeadline(std::int64_t sentAt) const
{
    const std::int64_t timeout = timeoutNs;
    return sentAt + 2 * std::clamp(m_slowestAnswer, timeout, MaxLateFactor * timeout);
}

void RequestEngine::answerTook(std::int64_t duration)
{
    m_slowestAnswer = std::max(m_slowestAnswer, duration);
}

// Before a request: what an earlier request left on the line goes. After a timeout
// the late answer is awaited and dropped; after a bad reply the line must stay
// quiet for the quiet gap, and where replies end with a line end, the late bytes
// must have ended with one (waited for up to one timeout).
void RequestEngine::settleLine(const std::string &what)
{
    if (m_settle != Settle::None) {
        const std::int64_t start = m_link->now();
        const std::int64_t timeout = timeoutNs;
        const std::int64_t gap = gapNs;
        const bool lineEnds = effectiveLineEnd() == LineEnd::Lf
                              || effectiveLineEnd() == LineEnd::CrLf;
        const std::int64_t limit = m_settle == Settle::AfterTimeout
                                 ? std::max(lateAnswerDeadline(m_lastRequestAt), start)
                                 : start + timeout;
        const auto untilAfter = [&](const std::string &late, std::int64_t now) {
            return lineEnds && (late.empty() || late.back() != '\n') ? limit : now + gap;
        };
        std::int64_t quietUntil = m_settle == Settle::AfterTimeout ? limit
                                                             : untilAfter(m_leftover, start);
        for (;;) {
            const std::string late = receive(what, quietUntil);
            if (late.empty())
                break;
            const std::int64_t now = m_link->now();
            if (m_settle == Settle::AfterTimeout)
                answerTook(now - m_lastRequestAt);
            if (now > limit + timeout)
                fail(Error::Kind::BadReply,
                     "the line does not fall quiet before \"" + what + '"' + where);
            quietUntil = untilAfter(late, now);
        }
        m_settle = Settle::None;
    }
    m_leftover.clear();
    m_link->discardInput();
}

void RequestEngine::noReply(const std::string &what, const std::string &received)
{
    m_settle = Settle::AfterTimeout;
    if (received.empty())
        fail(Error::Kind::NoReply, "no reply to \"" + what + "\" within "
                                       + shortest(timeoutNs / 1e9) + " s" + where);
    fail(Error::Kind::BadReply, "incomplete or wrong reply " + quoted(received) + " to \""
                                    + what + '"' + where);
}

// The text of a reply up to its line end, which teaches Auto the line end.
std::string RequestEngine::lineOf(const std::string &what, const std::string &received,
                                 std::size_t newline)
{
    std::string text = received.substr(0, newline);
    const bool crLf = !text.empty() && text.back() == '\r';
    if (lineEnd == LineEnd::Auto && m_learned == LineEnd::Auto)
        m_learned = crLf ? LineEnd::CrLf : LineEnd::Lf;
    m_leftover = received.substr(newline + 1);
    if (!m_leftover.empty())
        m_settle = Settle::AfterBadReply; // bytes after the line end answer nothing
    if (effectiveLineEnd() == LineEnd::CrLf) {
        if (!crLf)
            fail(Error::Kind::BadReply,
                 "reply " + quoted(received.substr(0, newline + 1)) + " to \""
                     + what + '"' + where + " does not end with CR LF");
        text.pop_back();
    }
    return text;
}

// Collects the reply to the request just sent: up to its line end where replies
// end with one, else until it is a well-formed reply and the line has stayed quiet
// for the quiet gap (plus `extraQuiet`). The reply must have come by the deadline.
std::string RequestEngine::collect(const std::string &what, std::int64_t deadline,
                                   Expected expected, std::int64_t extraQuiet)
{
    const LineEnd end = effectiveLineEnd();
    const bool byLineEnd = end == LineEnd::Lf || end == LineEnd::CrLf;
    const std::int64_t quiet = gapNs + extraQuiet;
    std::string received;
    std::int64_t lastBytesAt = 0;
    for (;;) {
        const std::size_t newline =
            end == LineEnd::None ? std::string::npos : received.find('\n');
        if (newline != std::string::npos)
            return lineOf(what, received, newline);
        const bool wellFormed = !byLineEnd && !received.empty()
                                && readStrict(received, expected).status
                                       == StrictReply::Status::Ok;
        // A well-formed reply whose last bytes came in time may fall quiet after
        // the deadline.
        const bool inTime = wellFormed && lastBytesAt <= deadline;
        const std::int64_t now = m_link->now();
        if (inTime && now >= lastBytesAt + quiet)
            return received;
        if (now >= deadline && !inTime)
            noReply(what, received);
        const std::string bytes = receive(what, inTime ? lastBytesAt + quiet : deadline);
        if (!bytes.empty()) {
            received += bytes;
            lastBytesAt = m_link->now();
        }
    }
}

StrictReply RequestEngine::read(const std::string &what, const std::string &frame,
                                Expected expected, std::int64_t extraQuiet)
{
    requireLink(what);
    try {
        settleLine(what);
        m_lastRequestAt = m_link->now();
        const std::int64_t deadline = m_lastRequestAt + timeoutNs;
        send(what, frame);
        const std::string text = collect(what, deadline, expected, extraQuiet);
        answerTook(m_link->now() - m_lastRequestAt);
        if (replied)
            replied(what, text);
        const StrictReply reply = readStrict(text, expected);
        if (reply.status == StrictReply::Status::WrongTag)
            fail(Error::Kind::BadReply,
                 "wrong reply " + quoted(text) + " to \"" + what + '"' + where);
        if (reply.status == StrictReply::Status::BadValue)
            fail(Error::Kind::BadReply, "reply " + quoted(text) + " to \"" + what + '"' + where
                                            + " does not parse: " + reply.problem);
        return reply;
    } catch (...) {
        // A reply that failed, or a call ended by the interrupt check: the line
        // must settle before the next request.
        m_settle = std::max(m_settle, Settle::AfterBadReply);
        throw;
    }
}

} // namespace rovanta::detail
