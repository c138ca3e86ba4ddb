// SPDX-License-Identifier: GPL-3.0-or-later
// The run record as docs/run-record.md lays it out: a JSON first line behind "# ", the
// column names, then one CSV row per event in the order of time. Each row is written
// and flushed as it comes, so that a run that crashes keeps what came before. The
// header waits for the first row, so that the speed the program opened at is known.
// Every write is checked: after the first that fails (a full disk, a file size limit)
// nothing more is written, and failed() says so.
#ifndef ROBOTSIM_RUNRECORD_H
#define ROBOTSIM_RUNRECORD_H

#include "robot.h"
#include "simulator.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace RobotSim {

struct RecordHeader
{
    QString source;         // "lockstep", "robot-sim" or "robot"
    QString world;          // empty for "robot"
    quint64 seed = 0;       // left out for "robot"
    double sampleStepS = 0; // left out for "robot"
    QString port;
    int baud = 0;
    bool commands = true;   // false: the command and reply rows are left out
};

// Also the simulator's observer: it writes what the simulator tells it.
class RunRecord : public SimulatorObserver
{
public:
    RunRecord() = default;
    ~RunRecord() override;
    RunRecord(const RunRecord &) = delete;
    RunRecord &operator=(const RunRecord &) = delete;

    // Creates or truncates the file; false with `error` set when it cannot be written.
    bool open(const QString &path, QString &error);
    [[nodiscard]] bool isOpen() const { return m_file != nullptr; }
    // Whether a write failed; failure() is the system's reason ("No space left on
    // device"). What was written before stays in the file.
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] QString failure() const { return m_failure; }
    [[nodiscard]] QString path() const { return m_path; }
    // Rows reach the file as they come, which a crash of robot-sim keeps and a full disk
    // stops at once; or, buffered, when 64 KiB have gathered and at flush(), which saves
    // a system call a row where robot-sim writes the rows itself as the run goes.
    void setBuffered(bool buffered);
    void flush();
    // Fields of the header may change until the first row is written.
    [[nodiscard]] RecordHeader &header() { return m_header; }

    // A "sample" row: the robot's pose, its wheels and what every sensor reads.
    void sample(qint64 timeNs, const Robot &robot);
    // A "command", "reply", "log", "note" or "end" row.
    void event(qint64 timeNs, const char *event, const QString &name, const QString &value);
    void close();

    void sampled(qint64 time, const Robot &robot) override { sample(time, robot); }
    // "command" rows, unless the header leaves them out: what the frame means and its 19 bytes in hex; bytes that were no
    // frame as "not a frame".
    void served(qint64 time, const LogEntry &entry) override;
    // "reply" rows: the command answered and the reply as sent, faults and all; a lost
    // reply's name ends in " (lost)".
    void replied(qint64 time, const LogEntry &entry) override;

private:
    void writeHeader();
    void write(const QByteArray &bytes);
    void fail(int error);
    void writeRow(qint64 timeNs, const char *event, const QByteArray &middle,
                  const QString &name, const QString &value);

    std::FILE *m_file = nullptr;
    RecordHeader m_header;
    bool m_headerWritten = false;
    bool m_buffered = false;
    bool m_failed = false;
    QString m_failure;
    QString m_path;
};

// The CSV field for a text: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line end.
[[nodiscard]] QByteArray csvField(const QString &text);

} // namespace RobotSim

#endif // ROBOTSIM_RUNRECORD_H
