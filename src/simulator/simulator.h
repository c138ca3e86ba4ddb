// SPDX-License-Identifier: GPL-3.0-or-later
// The robot behind its serial line, driven by a clock it is given: the bytes the
// computer writes cross the wire at the line's speed, a frame is read and served once
// its last byte has arrived, a reply leaves after the firmware's delay and crosses the
// wire at the firmware's speed, faults are put in on demand, and the world moves on
// with the clock, printing the robot's pose at fixed times. The program feeds it the
// bytes it reads and the time; tests and benchmarks feed it directly, so that a run in
// simulated time is exact and repeatable.
//
// Times are nanoseconds of simulated time since the start.
#ifndef ROBOTSIM_SIMULATOR_H
#define ROBOTSIM_SIMULATOR_H

#include "faults.h"
#include "framereader.h"
#include "liveview.h"
#include "replies.h"
#include "robot.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVector>

namespace RobotSim {

struct SimulatorSettings
{
    quint64 seed = 0;
    LineEnd lineEnd = LineEnd::None;
    int firmwareBaud = 57600;
    // Off: every frame is served and answered the moment it is read, whatever the
    // line's speed, and the reply delay is not kept.
    bool wireTiming = true;
    qint64 replyDelayNs = 1000000;
    FaultSettings faults;
    qint64 poseEveryNs = 0;    // 0: no pose lines
    qint64 unplugAfterNs = -1; // negative: never
    // Off: no plain-mode lines are made, for a caller that never takes them.
    bool plainLines = true;
    WorldMap world = WorldMap::circle();
};

// Told what happens in the run, in the order of time, for the run record: the world at
// fixed steps of simulated time, each frame as it is served, and each reply when its
// last byte reaches the computer (or would have, for a lost one).
class SimulatorObserver
{
public:
    virtual ~SimulatorObserver() = default;
    virtual void sampled(qint64 time, const Robot &robot) = 0;
    virtual void served(qint64 time, const LogEntry &entry) = 0;
    virtual void replied(qint64 time, const LogEntry &entry) = 0;
};

// Bytes to write to the computer once their time has come.
struct PendingWrite
{
    qint64 due = 0;
    QByteArray bytes;
};

struct FaultCounts
{
    int replies = 0;
    int lost = 0;
    int damaged = 0; // replies with at least one flipped bit
    int split = 0;
};

class Simulator
{
public:
    explicit Simulator(const SimulatorSettings &settings);

    // The speed the computer set on the line, in baud (0 or an odd rate if that is what
    // it set). A frame is readable only at the firmware's speed.
    void setLineSpeed(int baud);
    [[nodiscard]] int lineSpeed() const { return m_lineSpeed; }
    [[nodiscard]] bool framesReadable() const;

    // Bytes the computer wrote, read from the line at `now`: the frames among them are
    // served, each at the moment its last byte has crossed the wire, and their replies
    // queued.
    void receive(qint64 now, const QByteArray &bytes);
    // Moves the world on to `now` (pose lines included) and pulls the cable when due.
    void advance(qint64 now);
    // The writes due by `now`, oldest first, taken out of the queue.
    [[nodiscard]] QVector<QByteArray> takeDueWrites(qint64 now);
    // When something is next to be done (a write is due, a pose line, the unplugging);
    // -1 for nothing.
    [[nodiscard]] qint64 nextEvent() const;
    // When the bytes received so far have all crossed the wire into the robot.
    [[nodiscard]] qint64 inboundFree() const { return m_inboundFree; }
    // From now on tells `observer` what happens, with the world every `sampleEveryNs`
    // from the present time on; nullptr stops it.
    void setObserver(SimulatorObserver *observer, qint64 sampleEveryNs);
    // Whether the time to pull the cable has come.
    [[nodiscard]] bool unplugged() const { return m_unplugged; }

    // The plain-mode lines made since the last call: frames, speed notes, pose lines.
    [[nodiscard]] QStringList takeOutput();

    [[nodiscard]] qint64 time() const { return m_time; }
    [[nodiscard]] const Robot &robot() const { return m_robot; }
    [[nodiscard]] Robot &robot() { return m_robot; }
    [[nodiscard]] const QList<LogEntry> &recent() const { return m_recent; }
    [[nodiscard]] const SimulatorSettings &settings() const { return m_settings; }
    [[nodiscard]] FaultCounts faultCounts() const { return m_counts; }

private:
    void stepTo(qint64 time);
    void moveWorldTo(qint64 time);
    [[nodiscard]] qint64 nextTimedOutput() const;
    void serve(const StreamItem &item, qint64 arrived);
    void send(const QByteArray &reply, qint64 ready, LogEntry &entry);
    void queueWrite(qint64 due, const QByteArray &bytes);
    void tellReply(qint64 time, const LogEntry &entry);
    void record(const LogEntry &entry);
    void noteLineSpeed();

    SimulatorSettings m_settings;
    Robot m_robot;
    FrameReader m_reader;
    FaultInjector m_faults;
    FaultCounts m_counts;
    int m_lineSpeed = 0;
    bool m_speedNoted = false;     // the present speed has been told, if it needed telling
    bool m_unreadableNoted = false; // the last speed told was a mismatch
    qint64 m_time = 0;
    qint64 m_nextPose = 0;
    bool m_unplugged = false;
    qint64 m_inboundFree = 0;  // when the computer's side of the wire falls quiet
    qint64 m_outboundFree = 0; // when the robot's side of the wire falls quiet
    QVector<PendingWrite> m_writes;
    SimulatorObserver *m_observer = nullptr;
    qint64 m_sampleEveryNs = 0;
    qint64 m_nextSample = 0;
    struct TimedEntry
    {
        qint64 time;
        LogEntry entry;
    };
    QVector<TimedEntry> m_replyEvents; // for the observer, in the order of time
    QList<LogEntry> m_recent;
    QStringList m_output;
};

} // namespace RobotSim

#endif // ROBOTSIM_SIMULATOR_H
