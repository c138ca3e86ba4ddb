// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the robot on a pseudo-terminal. The panel opens the slave side by
// its path like any serial port; the test reads the frames the panel wrote from the
// master side and writes replies into it.
#ifndef PTYROBOT_H
#define PTYROBOT_H

#include <QByteArray>
#include <QString>

// openpty(), but never a terminal whose number has a lock file in /var/lock. A program
// that has just closed a terminal removes its lock a moment later; until then the
// terminal's number is free again, and whoever gets it would find the port busy.
int openUnlockedPty(int *master, int *slave, char *name);

class PtyRobot
{
public:
    PtyRobot();
    ~PtyRobot();
    PtyRobot(const PtyRobot &) = delete;
    PtyRobot &operator=(const PtyRobot &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString path() const { return m_path; }

    // Reads what the panel wrote, waiting until at least minBytes have arrived or
    // timeoutMs has passed, while the Qt event loop keeps running.
    QByteArray read(int minBytes, int timeoutMs = 5000);
    // Reads whatever the panel wrote during waitMs, for "nothing was sent" checks.
    QByteArray readFor(int waitMs);
    bool write(const QByteArray &bytes);
    // Everything the panel wrote that is readable now, without waiting or running the
    // event loop; and how many bytes that is, without reading them.
    QByteArray readAvailable();
    int pending() const;
    // Everything the panel has written so far, bytes that the terminal still carries
    // on their way included; without waiting or running the event loop.
    QByteArray readWritten();
    // Whether bytes written to the panel still wait in the line, not yet read by its
    // port; bytes on their way through the terminal count as waiting.
    bool holdsUnread() const;
    int slaveFd() const { return m_slave; }

    // The input speed of the line as the panel set it, in baud (0 if unknown).
    int baudRate() const;

    // Closes both sides, as when the robot's cable is pulled.
    void hangUp();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

// Ends the running test as skipped when `available` is false, that is when this
// machine gives no pseudo-terminal to stand in for the robot. For Qt Test functions.
#define SKIP_WITHOUT_PTY(available) \
    do { \
        if (!(available)) \
            QSKIP("no pseudo-terminal available"); \
    } while (false)

#endif // PTYROBOT_H
