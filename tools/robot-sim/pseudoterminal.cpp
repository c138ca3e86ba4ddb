// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX pseudo-terminal and terminal-mode handling for the simulator program.
#include "pseudoterminal.h"

#include "linespeed.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

PseudoTerminal::~PseudoTerminal()
{
    close();
}

void PseudoTerminal::close()
{
    // The link goes first, while the open slave still keeps its /dev/pts number taken. After both
    // sides are closed, another program could be given the same number, and the target check in
    // removeLink could no longer tell the two apart.
    removeLink();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    // With both back at -1, a second call, such as the destructor's after Session::unplug, closes
    // nothing, and lineSpeed reports 0.
    m_slave = m_master = -1;
}

int PseudoTerminal::lineSpeed() const
{
    // Terminal settings belong to the device, not to a descriptor, so our own slave descriptor
    // shows the speed another program set.
    return m_slave >= 0 ? terminalSpeed(m_slave) : 0;
}

bool PseudoTerminal::fail(const QString &what)
{
    // Reads errno, so call this before another system call can change it.
    m_error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// A program that has just closed a terminal removes its lock file a moment later, while
// the terminal's number is already free again: a port offered with that number would
// be found busy. Such numbers are kept open while another one is taken.
bool PseudoTerminal::openMaster()
{
    std::vector<int> locked;
    for (int attempt = 0; attempt < 16; ++attempt) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0)
            break;
        const char *name = ::ptsname(m_master);
        const QString lock = QStringLiteral("/var/lock/LCK..pts_")
                             + QFileInfo(QString::fromLocal8Bit(name ? name : "")).fileName();
        if (!name || !QFileInfo::exists(lock))
            break;
        locked.push_back(m_master);
    }
    if (m_master >= 0 && !locked.empty() && locked.back() == m_master)
        locked.pop_back(); // every one was locked: the last one it is
    for (const int fd : locked)
        ::close(fd);
    return m_master >= 0;
}

bool PseudoTerminal::open()
{
    if (!openMaster())
        return fail(QStringLiteral("cannot open a pseudo-terminal"));
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail(QStringLiteral("cannot unlock the pseudo-terminal"));
    const char *name = ::ptsname(m_master);
    if (!name)
        return fail(QStringLiteral("cannot name the pseudo-terminal"));
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail(QStringLiteral("cannot open %1").arg(m_slavePath));

    // Raw both ways from the start: no echo of the replies back to the simulator, no
    // line editing, no CR/LF translation, whoever opens the port and whenever.
    termios settings{};
    if (::tcgetattr(m_slave, &settings) != 0)
        return fail(QStringLiteral("cannot read the terminal settings"));
    ::cfmakeraw(&settings);
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0)
        return fail(QStringLiteral("cannot set the terminal to raw mode"));

    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

bool PseudoTerminal::makeLink(const QString &path)
{
    const QString refusal = linkRefusal(path);
    if (!refusal.isEmpty()) {
        m_error = QStringLiteral("cannot make the link %1: %2").arg(path, refusal);
        return false;
    }
    const QByteArray linkName = QFile::encodeName(path);
    struct stat existing{};
    if (::lstat(linkName.constData(), &existing) == 0)
        ::unlink(linkName.constData()); // a stale link of ours, as linkRefusal found
    // symlink never replaces an existing name, hence the unlink before it.
    if (::symlink(QFile::encodeName(m_slavePath).constData(), linkName.constData()) != 0)
        return fail(QStringLiteral("cannot make the link %1").arg(path));
    // Set only on success, so removeLink never acts on a path this object did not link.
    m_linkPath = path;
    return true;
}

void PseudoTerminal::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    // If the link has since been pointed elsewhere, say to /dev/pts/7 while ours is /dev/pts/5, it
    // stays.
    if (QFileInfo(m_linkPath).symLinkTarget() == m_slavePath)
        ::unlink(QFile::encodeName(m_linkPath).constData());
    m_linkPath.clear();
}

namespace {

// /dev/pts/N, the only kind of place robot-sim's links lead to.
bool isPseudoTerminalPath(const QByteArray &target)
{
    const QByteArray prefix("/dev/pts/");
    // The size test is needed because all_of is true for an empty range: "/dev/pts/" would pass
    // without it. "/dev/pts/7" passes, "/dev/pts/ptmx" does not.
    if (!target.startsWith(prefix) || target.size() == prefix.size())
        return false;
    return std::all_of(target.cbegin() + prefix.size(), target.cend(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

QString linkRefusal(const QString &path)
{
    const QByteArray linkName = QFile::encodeName(path);
    struct stat existing{};
    // lstat looks at the link itself, so a dangling one is still found. Any failure counts as
    // free, even a missing parent folder; makeLink's symlink call then reports the error.
    if (::lstat(linkName.constData(), &existing) != 0)
        return {};
    if (S_ISDIR(existing.st_mode))
        return QStringLiteral("a folder is there");
    if (!S_ISLNK(existing.st_mode))
        return QStringLiteral("a file is there");
    char target[4096];
    const ssize_t length = ::readlink(linkName.constData(), target, sizeof target - 1);
    // readlink adds no terminator, so the length bounds the text. A failure (-1) becomes an empty
    // path, which is refused below.
    const QByteArray targetPath(target, int(std::max<ssize_t>(length, 0)));
    if (!isPseudoTerminalPath(targetPath)) {
        return QStringLiteral("a link to %1 is there").arg(QFile::decodeName(targetPath));
    }
    struct stat terminal{};
    // Only ENOENT proves the terminal is gone; any other error counts as still existing.
    if (::lstat(targetPath.constData(), &terminal) == 0 || errno != ENOENT) {
        return QStringLiteral("a link to %1 is there, and %1 still exists")
            .arg(QFile::decodeName(targetPath));
    }
    return {};
}

KeyMode::KeyMode(int fd) : m_fd(fd)
{
    // When this returns early, m_changed stays false and the destructor leaves the descriptor
    // alone.
    if (!::isatty(fd) || ::tcgetattr(fd, &m_saved) != 0)
        return;
    termios keys = m_saved;
    keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // A read waits for at least one byte, with no timeout.
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    m_changed = ::tcsetattr(fd, TCSANOW, &keys) == 0;
}

KeyMode::~KeyMode()
{
    if (m_changed)
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
}
