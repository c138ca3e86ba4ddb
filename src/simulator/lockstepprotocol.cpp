// SPDX-License-Identifier: GPL-3.0-or-later
// The requests and their answers. The words are read as the client writes them; a
// number as strtoll reads one, so a line ending in CR LF is understood too.
#include "rovanta/sim/lockstepprotocol.h"

#include "rovanta/sim/format.h"
#include "rovanta/sim/runrecord.h"
#include "rovanta/sim/simulator.h"
#include "rovanta/numbers/numbertext.h"
#include "rovanta/protocol/utf8text.h"
#include "rovanta/sim/wire.h"

#include <algorithm>
#include <charconv>

namespace RobotSim {

namespace {

constexpr int ProtocolVersion = 1;
constexpr int64_t NsPerSecond = 1000000000;

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A whole number in base 10, with spaces around it allowed; a NUL ends the word.
bool readNumber(std::string_view word, int64_t &value)
{
    word = word.substr(0, word.find('\0'));
    size_t at = 0;
    while (at < word.size() && isSpace(word[at]))
        ++at;
    if (at < word.size() && word[at] == '+') {
        ++at;
        if (at < word.size() && word[at] == '-')
            return false;
    }
    const char *last = word.data() + word.size();
    const auto [next, error] = std::from_chars(word.data() + at, last, value);
    return error == std::errc() && std::all_of(next, last, isSpace);
}

// The bytes of hex pairs. Other characters are skipped, and an odd digit left over
// stands alone in the first byte.
std::string fromHex(std::string_view hex)
{
    std::string bytes((hex.size() + 1) / 2, '\0');
    size_t at = bytes.size();
    bool low = true;
    for (size_t i = hex.size(); i-- > 0;) {
        const int digit = NumberText::hexDigit(hex[i]);
        if (digit < 0)
            continue;
        if (low)
            bytes[--at] = char(digit);
        else
            bytes[at] = char(bytes[at] | digit << 4);
        low = !low;
    }
    return bytes.substr(at);
}

void appendHex(std::string &text, const char *bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
}

// "60", "0.5", "1.25": a limit as the user would have written it.
std::string secondsText(double seconds)
{
    return general(seconds, 12);
}

} // namespace

LockstepProtocol::LockstepProtocol(Simulator &simulator, RecordWriter &record, double timeLimitS)
    : m_simulator(simulator),
      m_record(record),
      m_limitNs(int64_t(timeLimitS * NsPerSecond)),
      m_endReason("time limit of " + secondsText(timeLimitS) + " s reached")
{
}

std::string LockstepProtocol::answer(std::string_view request)
{
    if (m_timeLimitReached)
        return end();
    m_words.clear();
    for (size_t start = 0;;) {
        const size_t space = request.find(' ', start);
        m_words.push_back(request.substr(start, space - start));
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    const std::string_view verb = m_words.front();
    const auto number = [this](size_t index, int64_t &value) {
        return index < m_words.size() && readNumber(m_words[index], value);
    };
    if (verb == "HELLO") {
        int64_t version = 0;
        int64_t baud = 0;
        if (!number(1, version) || !number(2, baud) || version != ProtocolVersion)
            return "ERR HELLO needs protocol version 1 and a speed";
        return hello(int(baud));
    }
    int64_t at = 0;
    if (verb == "SLEEP") {
        if (!number(1, at))
            return "ERR SLEEP needs a time";
        return runTo(at) ? done() : end();
    }
    // The others first catch up with the client's clock.
    if (!number(1, at))
        return "ERR " + std::string(verb.substr(0, 10)) + " needs the client's time";
    if (!runTo(at))
        return end();
    if (verb == "SEND" && m_words.size() == 3)
        return sendBytes(fromHex(m_words[2])) ? done() : end();
    if (verb == "RECV") {
        int64_t deadline = 0;
        if (!number(2, deadline))
            return "ERR RECV needs a deadline";
        return receiveBytes(deadline);
    }
    if (verb == "DROP") {
        [[maybe_unused]] const auto dropped = m_simulator.takeDueWrites(m_simulator.time());
        return done();
    }
    if (verb == "LOG" && m_words.size() == 4) {
        // As UTF-8 text, each byte of a malformed sequence one U+FFFD.
        const auto text = [](std::string_view hex) {
            return hex == "-" ? std::string() : Utf8::decoded(fromHex(hex));
        };
        m_record.event(m_simulator.time(), "log", text(m_words[2]), text(m_words[3]));
        return done();
    }
    if (verb == "WALLSLEEP") {
        ++m_sleepCalls;
        m_record.event(m_simulator.time(), "note", "time.sleep", std::string());
        return done();
    }
    if (verb == "BYE") {
        m_byeSeen = true;
        return done();
    }
    return "ERR unknown request: " + std::string(request.substr(0, 40));
}

std::string LockstepProtocol::takePoseLines()
{
    if (m_simulator.settings().poseEveryNs <= 0)
        return {};
    std::string text;
    for (const std::string &line : m_simulator.takeOutput()) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string LockstepProtocol::hello(int baud)
{
    m_lineSpeed = baud;
    m_simulator.setLineSpeed(m_lineSpeed);
    if (!m_helloSeen)
        m_record.header().baud = m_lineSpeed;
    m_helloSeen = true;
    m_simulator.advance(m_simulator.time()); // the first sample, at the start
    return done() + ' ' + std::to_string(m_limitNs)
           + (m_simulator.settings().wireTiming ? " 1" : " 0");
}

bool LockstepProtocol::sendBytes(const std::string &bytes)
{
    const int64_t now = m_simulator.time();
    const int64_t crossed =
        now + (m_simulator.settings().wireTiming ? wireTimeNs(int(bytes.size()), m_lineSpeed) : 0);
    if (crossed <= m_limitNs)
        m_simulator.receive(now, bytes);
    return runTo(crossed);
}

std::string LockstepProtocol::receiveBytes(int64_t deadline)
{
    const int64_t due = m_simulator.nextEvent();
    if (!runTo(due >= 0 && due < deadline ? due : deadline))
        return end();
    std::string answer = "DATA " + std::to_string(m_simulator.time()) + ' ';
    const size_t bytesAt = answer.size();
    for (const auto &piece : m_simulator.takeDueWrites(m_simulator.time()))
        appendHex(answer, piece.data(), size_t(piece.size()));
    if (answer.size() == bytesAt)
        answer += '-';
    const int64_t next = m_simulator.nextEvent();
    return answer + ' ' + (next < 0 ? std::string("-") : std::to_string(next));
}

bool LockstepProtocol::runTo(int64_t time)
{
    if (time > m_limitNs) {
        m_simulator.advance(m_limitNs);
        if (!m_runEnded)
            m_timeLimitReached = true;
        return false;
    }
    m_simulator.advance(std::max<int64_t>(time, m_simulator.time()));
    return true;
}

std::string LockstepProtocol::done() const
{
    return "OK " + std::to_string(m_simulator.time());
}

} // namespace RobotSim
