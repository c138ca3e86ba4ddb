// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox of a lockstep run (--sandbox): bwrap's command line, which shows the
// program the system read-only, its own files, the folders it needs and the robot's
// socket, and nothing else; the limits; and what bwrap said when it could not make the
// sandbox. robot-sim --help tells what the program sees.
//
// Run as root, bwrap would map the program to root outside its user namespace, where
// the kernel does not count processes against RLIMIT_NPROC. So as root a first bwrap,
// as root, makes a view of just the folders the sandbox needs (with folders that nobody
// may enter on the way to them) in a PID namespace whose /proc unshare mounts, and
// setpriv starts the sandbox's bwrap in it as nobody. Otherwise bwrap runs as
// robot-sim's user. Inside, a shell tells robot-sim that the sandbox is made, puts the
// program's stderr back (bwrap's own goes to robot-sim, to be told in one line when it
// fails) and starts prlimit with the limits, which starts the program.
#ifndef ROBOTSIM_SANDBOX_H
#define ROBOTSIM_SANDBOX_H

#include "options.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>
#include <vector>

namespace RobotSim {

class Sandbox
{
public:
    Sandbox() = default;
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // Everything that must be done before the fork: finds bwrap, opens the files the
    // program is shown, writes bwrap's arguments. `socketPath` (in a folder of its own)
    // may be empty. False, with the reason in `error`, when it cannot be done.
    bool prepare(const SimOptions &options, const QString &socketPath, QString &error);
    // In the forked child: becomes bwrap; returns only when that failed.
    void execInChild() const;
    // In robot-sim after the fork; false, with the reason, when bwrap did not start.
    bool started(QString &error);
    // Once bwrap has ended with `bwrapStatus`: whether the program ran (else failure()
    // tells why not), and its wait status.
    bool programRan(int bwrapStatus);
    int waitStatus() const { return m_waitStatus; }
    QString failure() const { return m_failure; }
    // The processes in the sandbox that a SIGTERM goes to: all but its init.
    [[nodiscard]] static std::vector<pid_t> programProcesses(pid_t bwrap);

private:
    int keep(int fd);
    int dataFd(const QByteArray &data);
    QList<QByteArray> innerArguments(const SimOptions &options, const QString &socketPath);
    QList<QByteArray> outerArguments() const;

    QByteArray m_bwrap;
    bool m_asRoot = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QList<QByteArray> m_argv;
    std::vector<int> m_fds;        // passed to bwrap
    QList<QByteArray> m_folders;   // bound by path: the outer view's too
    QList<QByteArray> m_command;   // the program's, with its files' paths made absolute
    int m_stderr[2] = {-1, -1};    // bwrap's own messages
    int m_status[2] = {-1, -1};    // "x" once the sandbox is made
    int m_execError[2] = {-1, -1}; // errno when bwrap could not be run
    int m_waitStatus = 0;
    bool m_lostFd = false;
    QString m_failure;
};

// For --check-sandbox: empty when a sandbox can be made here, else one line why and how
// to allow it.
[[nodiscard]] QString sandboxRefusal();

} // namespace RobotSim

#endif // ROBOTSIM_SANDBOX_H
