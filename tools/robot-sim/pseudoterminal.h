// SPDX-License-Identifier: GPL-3.0-or-later
// The serial line the simulator offers: a pseudo-terminal whose slave side is the
// "port" the panel opens. The simulator keeps the slave side open itself, so the
// master side never sees a hang-up when a panel closes the port and opens it again.
#ifndef ROBOTSIM_PSEUDOTERMINAL_H
#define ROBOTSIM_PSEUDOTERMINAL_H

#include <QString>

#include <termios.h>

class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Opens a new pseudo-terminal in raw mode; on failure returns false and sets error().
    bool open();
    // Makes a symbolic link at `path` to the slave side. Only a stale link of robot-sim's
    // kind there is replaced (see linkRefusal); anything else is left alone and the call
    // fails.
    bool makeLink(const QString &path);
    // Removes the link made by makeLink, if it still points to this terminal.
    void removeLink();
    // Closes both sides and removes the link, as when the cable is pulled: whoever has
    // the port open sees it fail.
    void close();
    // The speed the other side set on the line for its sending, in baud; 0 if unknown.
    [[nodiscard]] int lineSpeed() const;

    [[nodiscard]] int masterFd() const { return m_master; }
    [[nodiscard]] QString slavePath() const { return m_slavePath; }
    [[nodiscard]] QString linkPath() const { return m_linkPath; }
    [[nodiscard]] QString error() const { return m_error; }

private:
    bool openMaster();
    bool fail(const QString &what);

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
};

// Why robot-sim may not put its link at `path`, or empty when it may: nothing is there,
// or a stale link of its own kind (to a pseudo-terminal, /dev/pts/N, that no longer
// exists). A file, a folder, a link elsewhere or to a pseudo-terminal still there are
// refused, e.g. "a file is there".
[[nodiscard]] QString linkRefusal(const QString &path);

// Puts a terminal (the simulator's own stdin) into key-at-a-time mode without echo,
// and puts it back as it was when destroyed. Ctrl+C still interrupts.
class KeyMode
{
public:
    explicit KeyMode(int fd);
    ~KeyMode();
    KeyMode(const KeyMode &) = delete;
    KeyMode &operator=(const KeyMode &) = delete;

private:
    int m_fd;
    bool m_changed = false;
    termios m_saved{};
};

#endif // ROBOTSIM_PSEUDOTERMINAL_H
