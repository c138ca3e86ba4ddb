// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the test as the unprivileged user "nobody" while alive, when it runs as root:
// root's file access ignores permission bits, so a read-only file or folder would stop
// nothing. The saved user id stays root, so the rights come back in the destructor.
// Outside root it does nothing; isOk() says whether permissions now apply.
#ifndef WITHOUTROOTRIGHTS_H
#define WITHOUTROOTRIGHTS_H

#include <QtGlobal>

#include <unistd.h>

class WithoutRootRights
{
public:
    WithoutRootRights()
    {
        if (geteuid() != 0)
            return;
        m_dropped = setresgid(Nobody, Nobody, 0) == 0 && setresuid(Nobody, Nobody, 0) == 0;
        m_ok = m_dropped;
    }
    ~WithoutRootRights()
    {
        if (m_dropped && (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0))
            qFatal("could not return to root after running as nobody");
    }
    WithoutRootRights(const WithoutRootRights &) = delete;
    WithoutRootRights &operator=(const WithoutRootRights &) = delete;

    bool isOk() const { return m_ok; }

private:
    static constexpr uid_t Nobody = 65534;
    bool m_dropped = false;
    bool m_ok = true;
};

#endif // WITHOUTROOTRIGHTS_H
