// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's clockwork: the queue of bytes on their way in, the frames served at
// their arrival, the replies queued at their wire times, the pose lines and the
// unplugging.
#include "rovanta/sim/simulator.h"

#include "rovanta/sim/wire.h"

#include <algorithm>

namespace RobotSim {

namespace {

constexpr size_t KeptEntries = 60;
// A USB serial adapter that cuts a reply in two hands over the rest a few character
// times after the first part.
constexpr int SplitGapBytes = 3;

} // namespace

Simulator::Simulator(const SimulatorSettings &settings)
    : m_settings(settings),
      m_robot(settings.seed, settings.world, settings.profile),
      m_faults(settings.seed, settings.faults),
      m_lineSpeed(settings.firmwareBaud)
{
}

void Simulator::setLineSpeed(int baud)
{
    if (baud == m_lineSpeed)
        return;
    m_lineSpeed = baud;
    m_speedNoted = false;
    // Whatever part of a frame came at the old speed cannot be finished at the new one.
    m_reader = FrameReader();
}

bool Simulator::framesReadable() const
{
    return !m_settings.wireTiming || m_lineSpeed == m_settings.firmwareBaud;
}

// Tells the line's speed once per change: when it makes frames unreadable, and when it
// makes them readable again after that.
void Simulator::noteLineSpeed()
{
    if (m_speedNoted)
        return;
    m_speedNoted = true;
    const bool readable = framesReadable();
    if (readable && !m_unreadableNoted)
        return;
    m_unreadableNoted = !readable;
    LogEntry entry;
    entry.note = lineSpeedText(m_lineSpeed, m_settings.firmwareBaud);
    record(entry);
}

void Simulator::receive(std::int64_t now, std::string_view bytes)
{
    if (bytes.empty() || m_unplugged)
        return;
    noteLineSpeed();
    // At the wrong speed a UART reads only garbage: no frame, no answer.
    if (!framesReadable())
        return;
    // The bytes queue up behind those still on the wire and cross it one by one.
    const std::int64_t start = m_settings.wireTiming ? std::max(now, m_inboundFree) : now;
    const auto arrival = [&](int count) {
        return m_settings.wireTiming ? start + wireTimeNs(count, m_settings.firmwareBaud)
                                     : start;
    };
    m_inboundFree = arrival(int(bytes.size()));
    // The reader finishes a frame only with the byte that makes its 19, so the bytes are
    // handed over in pieces that end there, and each frame is served at the moment its
    // own last byte arrives. That moment may lie a little ahead of `now`: the world is
    // moved on to it, and the reply still leaves only after it.
    int fed = 0;
    while (fed < int(bytes.size())) {
        const int piece = std::min(FrameSize - m_reader.pendingSize(), int(bytes.size()) - fed);
        fed += piece;
        const std::int64_t arrived = arrival(fed);
        if (m_settings.unplugAfterNs >= 0 && arrived > m_settings.unplugAfterNs)
            return; // the cable is gone before these bytes are through
        stepTo(arrived);
        for (const StreamItem &item : m_reader.feed(bytes.substr(size_t(fed - piece), size_t(piece))))
            serve(item, arrived);
    }
}

void Simulator::advance(std::int64_t now)
{
    if (m_unplugged)
        return;
    const bool unplugDue = m_settings.unplugAfterNs >= 0 && now >= m_settings.unplugAfterNs;
    stepTo(unplugDue ? m_settings.unplugAfterNs : now);
    m_unplugged = unplugDue;
}

void Simulator::setObserver(SimulatorObserver *observer, std::int64_t sampleEveryNs)
{
    m_observer = observer;
    m_sampleEveryNs = observer ? sampleEveryNs : 0;
    m_nextSample = m_time;
    m_replyEvents.clear();
}

// The first time at which a pose line, a sample or a reply is to be told; -1 for none.
std::int64_t Simulator::nextTimedOutput() const
{
    std::int64_t next = -1;
    const auto consider = [&next](std::int64_t time) {
        if (next < 0 || time < next)
            next = time;
    };
    if (m_settings.poseEveryNs > 0)
        consider(m_nextPose);
    if (m_sampleEveryNs > 0)
        consider(m_nextSample);
    if (!m_replyEvents.empty())
        consider(m_replyEvents.front().time);
    return next;
}

// Moves the world on to `time`, telling on the way what falls due, each at its own time.
void Simulator::stepTo(std::int64_t time)
{
    for (std::int64_t next = nextTimedOutput(); next >= 0 && next <= time;
         next = nextTimedOutput()) {
        moveWorldTo(next);
        while (!m_replyEvents.empty() && m_replyEvents.front().time <= next) {
            m_observer->replied(m_replyEvents.front().time, m_replyEvents.front().entry);
            m_replyEvents.pop_front();
        }
        if (m_settings.poseEveryNs > 0 && m_nextPose <= next) {
            m_output.push_back(poseLine(m_robot.world()));
            m_nextPose += m_settings.poseEveryNs;
        }
        if (m_sampleEveryNs > 0 && m_nextSample <= next) {
            m_observer->sampled(m_nextSample, m_robot);
            m_nextSample += m_sampleEveryNs;
        }
    }
    moveWorldTo(time);
}

void Simulator::moveWorldTo(std::int64_t time)
{
    if (time > m_time) {
        m_robot.step((time - m_time) / 1e9);
        m_time = time;
    }
}

void Simulator::serve(const StreamItem &item, std::int64_t arrived)
{
    LogEntry entry;
    entry.received = item.bytes;
    const std::optional<Command> command = item.kind == StreamItem::Frame
                                               ? decodeFrame(item.bytes)
                                               : std::nullopt;
    if (!command) {
        entry.skipped = true;
        if (m_observer)
            m_observer->served(arrived, entry);
        record(entry);
        return;
    }
    entry.meaning = describeCommand(*command);
    const std::string reply = m_robot.handle(*command);
    if (m_observer)
        m_observer->served(arrived, entry);
    if (!reply.empty())
        send(withLineEnd(reply, m_settings.lineEnd), arrived, entry);
    record(entry);
}

void Simulator::send(const std::string &reply, std::int64_t ready, LogEntry &entry)
{
    const Delivery delivery = m_faults.apply(reply);
    entry.reply = delivery.bytes;
    entry.lost = delivery.lost;
    entry.damaged = delivery.damaged;
    entry.splitAt = delivery.splitAt;
    ++m_counts.replies;
    m_counts.lost += delivery.lost ? 1 : 0;
    m_counts.damaged += delivery.damaged > 0 ? 1 : 0;
    m_counts.split += delivery.splitAt > 0 ? 1 : 0;

    const int baud = m_settings.firmwareBaud;
    const bool timed = m_settings.wireTiming;
    const std::int64_t start = timed ? std::max(ready + m_settings.replyDelayNs, m_outboundFree)
                               : ready;
    const auto crossed = [&](int bytes) {
        return timed ? start + wireTimeNs(bytes, baud) : start;
    };
    const std::int64_t end = crossed(int(delivery.bytes.size()));
    if (delivery.lost) {
        tellReply(end, entry);
        return;
    }
    if (timed)
        m_outboundFree = end;
    // Seen from the computer, a reply arrives in one piece once its last byte is through.
    if (delivery.splitAt > 0) {
        queueWrite(crossed(delivery.splitAt), delivery.bytes.substr(0, size_t(delivery.splitAt)));
        queueWrite(end + wireTimeNs(SplitGapBytes, baud), delivery.bytes.substr(size_t(delivery.splitAt)));
    } else {
        queueWrite(end, delivery.bytes);
    }
    tellReply(m_writes.back().due, entry);
}

void Simulator::tellReply(std::int64_t time, const LogEntry &entry)
{
    if (!m_observer)
        return;
    const std::int64_t last = m_replyEvents.empty() ? time : m_replyEvents.back().time;
    m_replyEvents.push_back({std::max(time, last), entry});
}

void Simulator::queueWrite(std::int64_t due, const std::string &bytes)
{
    // Bytes never overtake each other on the way to the computer.
    if (!m_writes.empty())
        due = std::max(due, m_writes.back().due);
    m_writes.push_back({due, bytes});
}

std::vector<std::string> Simulator::takeDueWrites(std::int64_t now)
{
    std::vector<std::string> due;
    while (!m_writes.empty() && m_writes.front().due <= now) {
        due.push_back(std::move(m_writes.front().bytes));
        m_writes.pop_front();
    }
    return due;
}

std::int64_t Simulator::nextEvent() const
{
    if (m_unplugged)
        return -1;
    std::int64_t next = -1;
    const auto consider = [&next](std::int64_t time) {
        if (time >= 0 && (next < 0 || time < next))
            next = time;
    };
    if (!m_writes.empty())
        consider(m_writes.front().due);
    if (m_settings.poseEveryNs > 0)
        consider(m_nextPose);
    consider(m_settings.unplugAfterNs);
    return next;
}

void Simulator::record(const LogEntry &entry)
{
    m_recent.push_back(entry);
    while (m_recent.size() > KeptEntries)
        m_recent.pop_front();
    if (m_settings.plainLines)
        m_output.push_back(plainLine(entry));
}

std::vector<std::string> Simulator::takeOutput()
{
    std::vector<std::string> output;
    output.swap(m_output);
    return output;
}

} // namespace RobotSim
