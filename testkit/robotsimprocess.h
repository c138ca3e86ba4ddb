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

    // Starts robot-sim with --plain and these options; returns its port or "".
    QString start(const QStringList &arguments);
    // Stops it as Ctrl+C does; its port goes with it.
    void stop();
    // All it has printed so far.
    QByteArray output();
    // The replies it sent with this tag, in order, as text after the tag ("142").
    QStringList sentReplies(const QByteArray &tag);
    // How many replies with this tag it lost (--drop).
    int lostReplies(const QByteArray &tag);

private:
    QStringList replies(const char *fate, const QByteArray &tag);

    QString m_program;
    QProcess m_process;
    QByteArray m_output;
};

#endif // ROBOTSIMPROCESS_H
