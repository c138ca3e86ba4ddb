// SPDX-License-Identifier: GPL-3.0-or-later
// The real robot-sim program in plain mode for the tests and benchmarks: started, its
// port read from its first line, and its output (one line per frame) collected, so that
// a test can compare what it saw with the replies robot-sim sent.
#ifndef ROBOTSIMPROCESS_H
#define ROBOTSIMPROCESS_H

#include <QProcess>
#include <QStringList>

class RobotSimProcess
{
public:
    // robot-sim's program file.
    explicit RobotSimProcess(const QString &program);
    ~RobotSimProcess();

    // Starts robot-sim with --plain and these options and waits for its banner (the port
    // and seed lines); returns its port or "".
    QString start(const QStringList &arguments);
    // Stops it as Ctrl+C does; its port goes with it.
    void stop();
    // All it has printed so far, after a short wait for more.
    QByteArray output();
    // All it has printed so far, without waiting: for QTRY_ conditions.
    QByteArray outputSoFar();
    // Collects its output until it holds text at or after `from`, or WaitMs have passed;
    // returns all of it.
    QByteArray waitForOutput(const QByteArray &text, int from = 0);
    // The replies it sent with this tag, in order, as text after the tag ("142").
    QStringList sentReplies(const QByteArray &tag);
    // How many replies with this tag it lost (--drop).
    int lostReplies(const QByteArray &tag);
    // The process itself: for a signal of the test's choice and the exit status.
    QProcess &process() { return m_process; }

    // How long start() and waitForOutput() may wait: only a failure bound, long enough
    // for a loaded machine.
    static constexpr int WaitMs = 30000;

private:
    QStringList replies(const char *fate, const QByteArray &tag);

    QString m_program;
    QProcess m_process;
    QByteArray m_output;
};

#endif // ROBOTSIMPROCESS_H
