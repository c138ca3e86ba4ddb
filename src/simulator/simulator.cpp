// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's clockwork: the queue of bytes on their way in, the frames served at
// their arrival, the replies queued at their wire times, the pose lines and the
// unplugging.
#include "simulator.h"

#include "wire.h"

#include <algorithm>

namespace RobotSim {

namespace {

constexpr int KeptEntries = 60;
// A USB serial adapter that cuts a reply in two hands over the rest a few character
// times after the first part.
constexpr int SplitGapBytes = 3;

} // namespace

Simulator::Simulator(const SimulatorSettings &settings)
    : m_settings(settings),
      m_robot(settings.seed, settings.world),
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

void Simulator::receive(qint64 now, const QByteArray &bytes)
{
    if (bytes.isEmpty() || m_unplugged)
        return;
    noteLineSpeed();
    // At the wrong speed a UART reads only garbage: no frame, no answer.
    if (!framesReadable())
        return;
    // The bytes queue up behind those still on the wire and cross it one by one.
    const qint64 start = m_settings.wireTiming ? std::max(now, m_inboundFree) : now;
    const auto arrival = [&](int count) {
        return m_settings.wireTiming ? start + wireTimeNs(count, m_settings.firmwareBaud)
                                     : start;
    };
    m_inboundFree = arrival(bytes.size());
    // The reader finishes a frame only with the byte that makes its 19, so the bytes are
    // handed over in pieces that end there, and each frame is served at the moment its
    // own last byte arrives. That moment may lie a little ahead of `now`: the world is
    // moved on to it, and the reply still leaves only after it.
    int fed = 0;
    while (fed < bytes.size()) {
        const int piece = std::min(FrameSize - m_reader.pendingSize(), int(bytes.size()) - fed);
        fed += piece;
        const qint64 arrived = arrival(fed);
        if (m_settings.unplugAfterNs >= 0 && arrived > m_settings.unplugAfterNs)
            return; // the cable is gone before these bytes are through
        stepTo(arrived);
        for (const StreamItem &item : m_reader.feed(bytes.mid(fed - piece, piece)))
            serve(item, arrived);
    }
}

void Simulator::advance(qint64 now)
{
    if (m_unplugged)
        return;
    const bool unplugDue = m_settings.unplugAfterNs >= 0 && now >= m_settings.unplugAfterNs;
    stepTo(unplugDue ? m_settings.unplugAfterNs : now);
    m_unplugged = unplugDue;
}

void Simulator::setObserver(SimulatorObserver *observer, qint64 sampleEveryNs)
{
    m_observer = observer;
    m_sampleEveryNs = observer ? sampleEveryNs : 0;
    m_nextSample = m_time;
    m_replyEvents.clear();
}

// The first time at which a pose line, a sample or a reply is to be told; -1 for none.
qint64 Simulator::nextTimedOutput() const
{
    qint64 next = -1;
    const auto consider = [&next](qint64 time) {
        if (next < 0 || time < next)
            next = time;
    };
    if (m_settings.poseEveryNs > 0)
        consider(m_nextPose);
    if (m_sampleEveryNs > 0)
        consider(m_nextSample);
    if (!m_replyEvents.isEmpty())
        consider(m_replyEvents.first().time);
    return next;
}

// Moves the world on to `time`, telling on the way what falls due, each at its own time.
void Simulator::stepTo(qint64 time)
{
    for (qint64 next = nextTimedOutput(); next >= 0 && next <= time;
         next = nextTimedOutput()) {
        moveWorldTo(next);
        int told = 0;
        while (told < m_replyEvents.size() && m_replyEvents.at(told).time <= next) {
            m_observer->replied(m_replyEvents.at(told).time, m_replyEvents.at(told).entry);
            ++told;
        }
        m_replyEvents.remove(0, told);
        if (m_settings.poseEveryNs > 0 && m_nextPose <= next) {
            m_output << poseLine(m_robot.world());
            m_nextPose += m_settings.poseEveryNs;
        }
        if (m_sampleEveryNs > 0 && m_nextSample <= next) {
            m_observer->sampled(m_nextSample, m_robot);
            m_nextSample += m_sampleEveryNs;
        }
    }
    moveWorldTo(time);
}

void Simulator::moveWorldTo(qint64 time)
{
    if (time > m_time) {
        m_robot.step((time - m_time) / 1e9);
        m_time = time;
    }
}

void Simulator::serve(const StreamItem &item, qint64 arrived)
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
    const QByteArray reply = m_robot.handle(*command);
    if (m_observer)
        m_observer->served(arrived, entry);
    if (!reply.isEmpty())
        send(withLineEnd(reply, m_settings.lineEnd), arrived, entry);
    record(entry);
}

void Simulator::send(const QByteArray &reply, qint64 ready, LogEntry &entry)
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
    const qint64 start = timed ? std::max(ready + m_settings.replyDelayNs, m_outboundFree)
                               : ready;
    const auto crossed = [&](int bytes) {
        return timed ? start + wireTimeNs(bytes, baud) : start;
    };
    const qint64 end = crossed(delivery.bytes.size());
    if (delivery.lost) {
        tellReply(end, entry);
        return;
    }
    if (timed)
        m_outboundFree = end;
    // Seen from the computer, a reply arrives in one piece once its last byte is through.
    if (delivery.splitAt > 0) {
        queueWrite(crossed(delivery.splitAt), delivery.bytes.left(delivery.splitAt));
        queueWrite(end + wireTimeNs(SplitGapBytes, baud), delivery.bytes.mid(delivery.splitAt));
    } else {
        queueWrite(end, delivery.bytes);
    }
    tellReply(m_writes.last().due, entry);
}

void Simulator::tellReply(qint64 time, const LogEntry &entry)
{
    if (!m_observer)
        return;
    const qint64 last = m_replyEvents.isEmpty() ? time : m_replyEvents.last().time;
    m_replyEvents.append({std::max(time, last), entry});
}

void Simulator::queueWrite(qint64 due, const QByteArray &bytes)
{
    // Bytes never overtake each other on the way to the computer.
    if (!m_writes.isEmpty())
        due = std::max(due, m_writes.last().due);
    m_writes.append({due, bytes});
}

QVector<QByteArray> Simulator::takeDueWrites(qint64 now)
{
    QVector<QByteArray> due;
    int taken = 0;
    while (taken < m_writes.size() && m_writes.at(taken).due <= now)
        due.append(m_writes.at(taken++).bytes);
    m_writes.remove(0, taken);
    return due;
}

qint64 Simulator::nextEvent() const
{
    if (m_unplugged)
        return -1;
    qint64 next = -1;
    const auto consider = [&next](qint64 time) {
        if (time >= 0 && (next < 0 || time < next))
            next = time;
    };
    if (!m_writes.isEmpty())
        consider(m_writes.first().due);
    if (m_settings.poseEveryNs > 0)
        consider(m_nextPose);
    consider(m_settings.unplugAfterNs);
    return next;
}

void Simulator::record(const LogEntry &entry)
{
    m_recent.append(entry);
    while (m_recent.size() > KeptEntries)
        m_recent.removeFirst();
    if (m_settings.plainLines)
        m_output << plainLine(entry);
}

QStringList Simulator::takeOutput()
{
    QStringList output;
    output.swap(m_output);
    return output;
}

} // namespace RobotSim
