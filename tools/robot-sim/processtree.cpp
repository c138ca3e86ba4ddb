// SPDX-License-Identifier: GPL-3.0-or-later
#include "processtree.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RobotSim {

namespace {

QByteArray readProcFile(pid_t pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each process's parent. The name in /proc/PID/stat may hold spaces and parentheses:
// the fields after it start behind the last ')'.
std::multimap<pid_t, pid_t> childrenByParent()
{
    std::multimap<pid_t, pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        const QByteArray stat = readProcFile(pid, "stat");
        const int end = stat.lastIndexOf(')');
        if (end < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(pid_t(fields.at(1).toInt()), pid);
    }
    return children;
}

} // namespace

std::vector<pid_t> descendantsOf(pid_t root)
{
    const std::multimap<pid_t, pid_t> children = childrenByParent();
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i) {
        const auto range = children.equal_range(found[i]);
        for (auto it = range.first; it != range.second; ++it)
            found.push_back(it->second);
    }
    found.erase(found.begin());
    return found;
}

std::vector<pid_t> namespacePids(pid_t pid)
{
    std::vector<pid_t> pids;
    for (const QByteArray &line : readProcFile(pid, "status").split('\n')) {
        if (!line.startsWith("NSpid:"))
            continue;
        for (const QByteArray &field : line.mid(6).simplified().split(' '))
            pids.push_back(pid_t(field.toInt()));
    }
    return pids;
}

void becomeSubreaper()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

// A killed process's children come to this one, the subreaper, once it is gone: the
// tree is read again until it is empty.
void endDescendants()
{
    for (;;) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<pid_t> left = descendantsOf(::getpid());
        if (left.empty())
            return;
        for (pid_t pid : left)
            ::kill(pid, SIGKILL);
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD)
            ::usleep(1000); // the last ones are still on their way here
    }
}

} // namespace RobotSim
