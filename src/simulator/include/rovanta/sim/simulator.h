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

#include "rovanta/sim/faults.h"
#include "rovanta/sim/framereader.h"
#include "rovanta/sim/liveview.h"
#include "rovanta/sim/replies.h"
#include "rovanta/sim/robot.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace RobotSim {

struct SimulatorSettings
{
    std::uint64_t seed = 0;
    LineEnd lineEnd = LineEnd::None;
    int firmwareBaud = 57600;
    // Off: every frame is served and answered the moment it is read, whatever the
    // line's speed, and the reply delay is not kept.
    bool wireTiming = true;
    std::int64_t replyDelayNs = 1000000;
    FaultSettings faults;
    std::int64_t poseEveryNs = 0;    // 0: no pose lines
    std::int64_t unplugAfterNs = -1; // negative: never
    // Off: no plain-mode lines are made, for a caller that never takes them.
    bool plainLines = true;
    WorldMap world = WorldMap::circle();
    RobotProfile profile; // the ideal robot unless told
};

// Told what happens in the run, in the order of time, for the run record: the world at
// fixed steps of simulated time, each frame as it is served, and each reply when its
// last byte reaches the computer (or would have, for a lost one).
class SimulatorObserver
{
public:
    virtual ~SimulatorObserver() = default;
    virtual void sampled(std::int64_t time, const Robot &robot) = 0;
    virtual void served(std::int64_t time, const LogEntry &entry) = 0;
    virtual void replied(std::int64_t time, const LogEntry &entry) = 0;
};

// Bytes to write to the computer once their time has come.
struct PendingWrite
{
    std::int64_t due = 0;
    std::string bytes;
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
    void receive(std::int64_t now, std::string_view bytes);
    // Moves the world on to `now` (pose lines included) and pulls the cable when due.
    void advance(std::int64_t now);
    // The writes due by `now`, oldest first, taken out of the queue.
    [[nodiscard]] std::vector<std::string> takeDueWrites(std::int64_t now);
    // When something is next to be done (a write is due, a pose line, the unplugging);
    // -1 for nothing.
    [[nodiscard]] std::int64_t nextEvent() const;
    // When the bytes received so far have all crossed the wire into the robot.
    [[nodiscard]] std::int64_t inboundFree() const { return m_inboundFree; }
    // From now on tells `observer` what happens, with the world every `sampleEveryNs`
    // from the present time on; nullptr stops it.
    void setObserver(SimulatorObserver *observer, std::int64_t sampleEveryNs);
    // Whether the time to pull the cable has come.
    [[nodiscard]] bool unplugged() const { return m_unplugged; }

    // The plain-mode lines made since the last call: frames, speed notes, pose lines.
    [[nodiscard]] std::vector<std::string> takeOutput();

    [[nodiscard]] std::int64_t time() const { return m_time; }
    [[nodiscard]] const Robot &robot() const { return m_robot; }
    [[nodiscard]] Robot &robot() { return m_robot; }
    [[nodiscard]] const std::deque<LogEntry> &recent() const { return m_recent; }
    [[nodiscard]] const SimulatorSettings &settings() const { return m_settings; }
    [[nodiscard]] FaultCounts faultCounts() const { return m_counts; }

private:
    void stepTo(std::int64_t time);
    void moveWorldTo(std::int64_t time);
    [[nodiscard]] std::int64_t nextTimedOutput() const;
    void serve(const StreamItem &item, std::int64_t arrived);
    void send(const std::string &reply, std::int64_t ready, LogEntry &entry);
    void queueWrite(std::int64_t due, const std::string &bytes);
    void tellReply(std::int64_t time, const LogEntry &entry);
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
    std::int64_t m_time = 0;
    std::int64_t m_nextPose = 0;
    bool m_unplugged = false;
    std::int64_t m_inboundFree = 0;  // when the computer's side of the wire falls quiet
    std::int64_t m_outboundFree = 0; // when the robot's side of the wire falls quiet
    std::deque<PendingWrite> m_writes;
    SimulatorObserver *m_observer = nullptr;
    std::int64_t m_sampleEveryNs = 0;
    std::int64_t m_nextSample = 0;
    struct TimedEntry
    {
        std::int64_t time;
        LogEntry entry;
    };
    std::deque<TimedEntry> m_replyEvents; // for the observer, in the order of time
    std::deque<LogEntry> m_recent;
    std::vector<std::string> m_output;
};

} // namespace RobotSim

#endif // ROBOTSIM_SIMULATOR_H
