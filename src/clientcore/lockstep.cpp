// SPDX-License-Identifier: GPL-3.0-or-later
// The lockstep link's lines: each request written at once, answers read in order when
// the link next waits, the clock kept on this side between them.
#include "rovanta/clientcore/lockstep.h"

#include "rovanta/error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

namespace rovanta::detail {

namespace {

constexpr std::int64_t NsPerSecond = 1000000000;
constexpr int BitsPerCharacter = 10; // start bit, 8 data bits, stop bit
// Requests written but not yet answered, at most.
constexpr int MaxOwedAnswers = 64;
// The longest text a LOG carries: as hex, within robot-sim's 65536 bytes a request.
constexpr std::size_t MaxLogBytes = 32000;

const char HexDigits[] = "0123456789abcdef";

std::string hex(const std::string &bytes)
{
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += {HexDigits[byte >> 4], HexDigits[byte & 15]};
    }
    return hex;
}

std::string hexOrDash(const std::string &bytes)
{
    return bytes.empty() ? std::string("-") : hex(bytes);
}

// The bytes of hex pairs, as the simulator writes them.
std::string fromHex(std::string_view hex)
{
    const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
    return bytes;
}

// The words of an answer, split at each space.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t space = text.find(' ', start);
        words.push_back(text.substr(start, space - start));
        if (space == std::string_view::npos)
            return words;
        start = space + 1;
    }
}

// A whole number in decimal digits, perhaps with a sign.
bool toNumber(std::string_view text, std::int64_t &value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool startsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

} // namespace

void LockstepLink::greet(int baud)
{
    m_baud = baud;
    const std::string answer = exchange("HELLO 1 " + std::to_string(baud));
    const std::vector<std::string_view> words = split(answer);
    m_now = answerTime(answer, "OK");
    if (words.size() != 4 || !toNumber(words[2], m_limit))
        lost("unexpected greeting \"" + answer + '"');
    m_timed = words[3] != "0";
}

[[noreturn]] void LockstepLink::lost(const std::string &why)
{
    if (m_connected)
        disconnect();
    m_connected = false;
    throw Error(Error::Kind::LinkLost, why);
}

// Another Robot has the simulated robot: said as a serial port held by another program.
[[noreturn]] void LockstepLink::busy(const std::string &holder)
{
    if (m_connected)
        disconnect();
    m_connected = false;
    throw Error(Error::Kind::OpenFailed,
                "port " + std::string(Prefix) + m_where + " is busy: " + holder
                    + ", the Robot already open in this run (the simulated robot takes one "
                      "Robot at a time: close it first)",
                EBUSY);
}

// Writes the request at once, as a serial port hands a frame to the driver: a program
// that ends or crashes right after a command has still sent it. Its answer is read
// with the next one the link waits for.
void LockstepLink::request(const std::string &line)
{
    if (!m_connected)
        throw Error(Error::Kind::LinkLost, "the simulated robot's link is closed");
    // The simulator stops reading while its answers are not read, so they are taken in
    // before they could fill the socket both ways.
    if (m_owed >= MaxOwedAnswers)
        readOwedAnswers();
    writeLine(line);
    ++m_owed;
}

std::string LockstepLink::exchange(const std::string &line)
{
    request(line);
    return readOwedAnswers();
}

std::string LockstepLink::readOwedAnswers()
{
    std::string answer;
    while (m_owed > 0) {
        answer = readLine();
        --m_owed;
        if (startsWith(answer, "END "))
            lost("the simulated run has ended: " + answer.substr(4));
        if (startsWith(answer, "ERR "))
            lost("the simulated robot refused a request: " + answer.substr(4));
        if (startsWith(answer, "BUSY "))
            busy(answer.substr(5));
    }
    // The wait for the simulator is no pause of the program's.
    callEnded();
    return answer;
}

std::int64_t LockstepLink::answerTime(const std::string &answer, const char *tag)
{
    const std::vector<std::string_view> words = split(answer);
    std::int64_t time = 0;
    if (words.size() < 2 || words[0] != tag || !toNumber(words[1], time))
        lost("unexpected answer \"" + answer + "\" from the simulated robot");
    return time;
}

void LockstepLink::send(const std::string &bytes)
{
    callBegins();
    const std::int64_t crossed =
        m_now
        + (m_timed ? std::int64_t(bytes.size()) * BitsPerCharacter * NsPerSecond / m_baud : 0);
    // Past the limit the simulator is asked, and ends the run.
    if (crossed > m_limit)
        exchange("SLEEP " + std::to_string(crossed));
    request("SEND " + std::to_string(m_now) + ' ' + hex(bytes));
    m_now = crossed;
    m_dueUnknown = true;
}

std::string LockstepLink::receive(std::int64_t deadline)
{
    callBegins();
    deadline = std::max(deadline, m_now);
    if (!m_dueUnknown && (m_nextDue < 0 || m_nextDue > deadline) && deadline <= m_limit) {
        m_now = deadline;
        return {};
    }
    const std::string answer =
        exchange("RECV " + std::to_string(m_now) + ' ' + std::to_string(deadline));
    m_now = answerTime(answer, "DATA");
    const std::vector<std::string_view> words = split(answer);
    if (words.size() != 4)
        lost("unexpected answer \"" + answer + "\" from the simulated robot");
    m_nextDue = -1;
    m_dueUnknown = words[3] != "-" && !toNumber(words[3], m_nextDue);
    if (m_dueUnknown)
        m_nextDue = 0;
    return words[2] == "-" ? std::string() : fromHex(words[2]);
}

void LockstepLink::discardInput()
{
    callBegins();
    if (m_dueUnknown || (m_nextDue >= 0 && m_nextDue <= m_now)) {
        request("DROP " + std::to_string(m_now));
        // What the simulator still holds for later is unknown until it is asked.
        m_dueUnknown = true;
    }
}

void LockstepLink::sleepUntil(std::int64_t deadline)
{
    callBegins();
    if (deadline <= m_now)
        return;
    if (deadline > m_limit) {
        exchange("SLEEP " + std::to_string(deadline));
        return;
    }
    // Told at once, so that the robot has driven through the sleep even if the program
    // ends right after it.
    request("SLEEP " + std::to_string(deadline));
    m_now = deadline;
}

void LockstepLink::log(const std::string &name, const std::string &value)
{
    callBegins();
    if (name.size() + value.size() > MaxLogBytes)
        throw Error(Error::Kind::OutOfRange,
                    "the name and value logged are " + std::to_string(name.size() + value.size())
                        + " bytes; the simulated robot records at most "
                        + std::to_string(MaxLogBytes));
    request("LOG " + std::to_string(m_now) + ' ' + hexOrDash(name) + ' ' + hexOrDash(value));
}

void LockstepLink::noteWallSleep()
{
    request("WALLSLEEP " + std::to_string(m_now));
}

void LockstepLink::close()
{
    if (!m_connected)
        return;
    try {
        exchange("BYE " + std::to_string(m_now));
    } catch (const Error &) {
        // The run is over or the simulator gone: there is nothing left to close.
    }
    if (m_connected)
        disconnect();
    m_connected = false;
}

InProcessLink::InProcessLink(Answerer answer, const std::string &where, int baud)
    : LockstepLink(where), m_answer(std::move(answer))
{
    greet(baud);
}

void InProcessLink::writeLine(const std::string &line)
{
    m_answers.push_back(m_answer(line));
}

std::string InProcessLink::readLine()
{
    std::string answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

} // namespace rovanta::detail
