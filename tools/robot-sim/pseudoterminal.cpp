// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX pseudo-terminal and terminal-mode handling for the simulator program.
#include "pseudoterminal.h"

#include "linespeed.h"

#include <QFile>
#include <QFileInfo>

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
    removeLink();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
}

int PseudoTerminal::lineSpeed() const
{
    return m_slave >= 0 ? terminalSpeed(m_slave) : 0;
}

bool PseudoTerminal::fail(const QString &what)
{
    m_error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool PseudoTerminal::open()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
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
    const QByteArray linkName = QFile::encodeName(path);
    struct stat existing{};
    if (::lstat(linkName.constData(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            errno = EEXIST;
            return fail(QStringLiteral("cannot make the link %1").arg(path));
        }
        ::unlink(linkName.constData());
    }
    if (::symlink(QFile::encodeName(m_slavePath).constData(), linkName.constData()) != 0)
        return fail(QStringLiteral("cannot make the link %1").arg(path));
    m_linkPath = path;
    return true;
}

void PseudoTerminal::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    if (QFileInfo(m_linkPath).symLinkTarget() == m_slavePath)
        ::unlink(QFile::encodeName(m_linkPath).constData());
    m_linkPath.clear();
}

KeyMode::KeyMode(int fd) : m_fd(fd)
{
    if (!::isatty(fd) || ::tcgetattr(fd, &m_saved) != 0)
        return;
    termios keys = m_saved;
    keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    m_changed = ::tcsetattr(fd, TCSANOW, &keys) == 0;
}

KeyMode::~KeyMode()
{
    if (m_changed)
        ::tcsetattr(m_fd, TCSANOW, &m_saved);
}
