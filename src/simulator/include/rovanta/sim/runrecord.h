// SPDX-License-Identifier: GPL-3.0-or-later
// The run record as docs/run-record.md lays it out: a JSON first line behind "# ", the
// column names, then one CSV row per event in the order of time. The header waits for
// the first row, so that the speed the program opened at is known.
//   RecordWriter  makes the text and hands each row, as it comes, to the output its
//                 caller gives (a file, a buffer, a page of the browser).
//   RunRecord     a RecordWriter into a file. Each row is written and flushed as it
//                 comes, so that a run that crashes keeps what came before. Every write
//                 is checked: after the first that fails (a full disk, a file size
//                 limit) nothing more is written, and failed() says so.
#ifndef ROBOTSIM_RUNRECORD_H
#define ROBOTSIM_RUNRECORD_H

#include "rovanta/sim/robot.h"
#include "rovanta/sim/simulator.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace RobotSim {

struct RecordHeader
{
    std::string source;     // "lockstep", "robot-sim" or "robot"
    std::string world;      // empty for "robot"
    std::uint64_t seed = 0; // left out for "robot"
    double sampleStepS = 0; // left out for "robot"
    std::string profile;    // profileToJson's form; empty for the ideal robot, left out
    std::string port;
    int baud = 0;
    bool commands = true;   // false: the command and reply rows are left out
};

// Also the simulator's observer: it writes what the simulator tells it.
class RecordWriter : public SimulatorObserver
{
public:
    using Sink = std::function<void(std::string_view)>;

    explicit RecordWriter(Sink sink = {}) { setSink(std::move(sink)); }

    // Where the text goes from now on, the header first; an empty sink writes nothing.
    void setSink(Sink sink);
    // Fields of the header may change until the first row is written.
    [[nodiscard]] RecordHeader &header() { return m_header; }

    // A "sample" row: the robot's pose, its wheels and what every sensor reads.
    void sample(std::int64_t timeNs, const Robot &robot);
    // A "command", "reply", "log", "note" or "end" row.
    void event(std::int64_t timeNs, const char *event, const std::string &name,
               const std::string &value);

    void sampled(std::int64_t time, const Robot &robot) override { sample(time, robot); }
    // "command" rows, unless the header leaves them out: what the frame means and its 19
    // bytes in hex; bytes that were no frame as "not a frame".
    void served(std::int64_t time, const LogEntry &entry) override;
    // "reply" rows: the command answered and the reply as sent, faults and all; a lost
    // reply's name ends in " (lost)".
    void replied(std::int64_t time, const LogEntry &entry) override;

private:
    void writeHeader();
    void writeRow(std::int64_t timeNs, const char *event, const std::string &middle,
                  const std::string &name, const std::string &value);

    Sink m_sink;
    RecordHeader m_header;
    bool m_headerWritten = false;
};

class RunRecord : public RecordWriter
{
public:
    RunRecord() = default;
    ~RunRecord() override;
    RunRecord(const RunRecord &) = delete;
    RunRecord &operator=(const RunRecord &) = delete;

    // Creates or truncates the file; false with `error` set when it cannot be written.
    bool open(const std::string &path, std::string &error);
    [[nodiscard]] bool isOpen() const { return m_file != nullptr; }
    // Whether a write failed; failure() is the system's reason ("No space left on
    // device"). What was written before stays in the file.
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] std::string failure() const { return m_failure; }
    [[nodiscard]] std::string path() const { return m_path; }
    // Rows reach the file as they come, which a crash of robot-sim keeps and a full disk
    // stops at once; or, buffered, when 64 KiB have gathered and at flush(), which saves
    // a system call a row where robot-sim writes the rows itself as the run goes.
    void setBuffered(bool buffered);
    void flush();
    void close();

private:
    void write(std::string_view bytes);
    void fail(int error);

    std::FILE *m_file = nullptr;
    bool m_buffered = false;
    bool m_failed = false;
    std::string m_failure;
    std::string m_path;
};

// The CSV field for a text: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line end.
[[nodiscard]] std::string csvField(const std::string &text);

} // namespace RobotSim

#endif // ROBOTSIM_RUNRECORD_H
