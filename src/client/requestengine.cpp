// SPDX-License-Identifier: GPL-3.0-or-later
// The reading rules, on the link's clock.
#include "requestengine.h"

#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace rovanta::detail {

namespace {

constexpr double FallbackAdapterLatencyMs = 2.0;
constexpr int QuietCharacters = 4;
constexpr int BitsPerCharacter = 10; // start bit, 8 data bits, stop bit
// A late answer is awaited for at most this many timeouts, however slow answers were.
constexpr qint64 MaxLateFactor = 10;

} // namespace

int defaultQuietGap(int baud, double adapterLatencyMs)
{
    const double characterMs = 1000.0 * BitsPerCharacter / std::max(baud, 1);
    return int(std::ceil(QuietCharacters * characterMs + adapterLatencyMs));
}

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

std::string shortest(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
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
        fail(Error::Kind::LinkLost, "link lost during \"" + what + '"' + where + ": " + error.what(),
             error.osError());
    fail(error.kind(), "could not send \"" + what + '"' + where + ": " + error.what(),
         error.osError());
}

void RequestEngine::send(const std::string &what, const std::string &command)
{
    requireLink(what);
    const QByteArray frame = QByteArray::fromStdString(command);
    try {
        m_link->send(frame);
    } catch (const Error &error) {
        linkFailed(what, error);
    }
    if (sent)
        sent(what, frame);
}

QByteArray RequestEngine::receive(const std::string &what, qint64 deadline)
{
    try {
        return m_link->receive(deadline);
    } catch (const Error &error) {
        linkFailed(what, error);
    }
}

// The longest wait for a late answer: the answer of a request sent at `sentAt` is
// awaited until twice the longer of the timeout and the slowest answer seen.
qint64 RequestEngine::lateAnswerDeadline(qint64 sentAt) const
{
    const qint64 timeout = timeoutNs;
    return sentAt + 2 * std::clamp(m_slowestAnswer, timeout, MaxLateFactor * timeout);
}

void RequestEngine::answerTook(qint64 duration)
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
        const qint64 start = m_link->now();
        const qint64 timeout = timeoutNs;
        const qint64 gap = gapNs;
        const bool lineEnds = effectiveLineEnd() == LineEnd::Lf
                              || effectiveLineEnd() == LineEnd::CrLf;
        const qint64 limit = m_settle == Settle::AfterTimeout
                                 ? std::max(lateAnswerDeadline(m_lastRequestAt), start)
                                 : start + timeout;
        const auto untilAfter = [&](const QByteArray &late, qint64 now) {
            return lineEnds && !late.endsWith('\n') ? limit : now + gap;
        };
        qint64 quietUntil = m_settle == Settle::AfterTimeout ? limit
                                                             : untilAfter(m_leftover, start);
        for (;;) {
            const QByteArray late = receive(what, quietUntil);
            if (late.isEmpty())
                break;
            const qint64 now = m_link->now();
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

void RequestEngine::noReply(const std::string &what, const QByteArray &received)
{
    m_settle = Settle::AfterTimeout;
    if (received.isEmpty())
        fail(Error::Kind::NoReply, "no reply to \"" + what + "\" within "
                                       + shortest(timeoutNs / 1e9) + " s" + where);
    fail(Error::Kind::BadReply, "incomplete or wrong reply " + quoted(received) + " to \""
                                    + what + '"' + where);
}

// The text of a reply up to its line end, which teaches Auto the line end.
QByteArray RequestEngine::lineOf(const std::string &what, const QByteArray &received,
                                 int newline)
{
    QByteArray text = received.left(newline);
    const bool crLf = text.endsWith('\r');
    if (lineEnd == LineEnd::Auto && m_learned == LineEnd::Auto)
        m_learned = crLf ? LineEnd::CrLf : LineEnd::Lf;
    m_leftover = received.mid(newline + 1);
    if (!m_leftover.isEmpty())
        m_settle = Settle::AfterBadReply; // bytes after the line end answer nothing
    if (effectiveLineEnd() == LineEnd::CrLf) {
        if (!crLf)
            fail(Error::Kind::BadReply, "reply " + quoted(received.left(newline + 1)) + " to \""
                                            + what + '"' + where + " does not end with CR LF");
        text.chop(1);
    }
    return text;
}

// Collects the reply to the request just sent: up to its line end where replies
// end with one, else until it is a well-formed reply and the line has stayed quiet
// for the quiet gap (plus `extraQuiet`). The reply must have come by the deadline.
QByteArray RequestEngine::collect(const std::string &what, qint64 deadline, Expected expected,
                                  qint64 extraQuiet)
{
    const LineEnd end = effectiveLineEnd();
    const bool byLineEnd = end == LineEnd::Lf || end == LineEnd::CrLf;
    const qint64 quiet = gapNs + extraQuiet;
    QByteArray received;
    qint64 lastBytesAt = 0;
    for (;;) {
        const int newline = end == LineEnd::None ? -1 : received.indexOf('\n');
        if (newline >= 0)
            return lineOf(what, received, newline);
        const bool wellFormed = !byLineEnd && !received.isEmpty()
                                && readStrict(received, expected).status
                                       == StrictReply::Status::Ok;
        // A well-formed reply whose last bytes came in time may fall quiet after
        // the deadline.
        const bool inTime = wellFormed && lastBytesAt <= deadline;
        const qint64 now = m_link->now();
        if (inTime && now >= lastBytesAt + quiet)
            return received;
        if (now >= deadline && !inTime)
            noReply(what, received);
        const QByteArray bytes = receive(what, inTime ? lastBytesAt + quiet : deadline);
        if (!bytes.isEmpty()) {
            received += bytes;
            lastBytesAt = m_link->now();
        }
    }
}

StrictReply RequestEngine::read(const std::string &what, const std::string &frame,
                                Expected expected, qint64 extraQuiet)
{
    requireLink(what);
    try {
        settleLine(what);
        m_lastRequestAt = m_link->now();
        const qint64 deadline = m_lastRequestAt + timeoutNs;
        send(what, frame);
        const QByteArray text = collect(what, deadline, expected, extraQuiet);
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
