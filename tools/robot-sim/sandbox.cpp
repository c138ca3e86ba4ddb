// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox.h"

#include "processtree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RobotSim {

namespace {

const QByteArray Home = "/home/student";
const QByteArray Prlimit = "/usr/bin/prlimit";
const QByteArray Setpriv = "/usr/bin/setpriv";
const QByteArray Unshare = "/usr/bin/unshare";
// Inside, the program's stderr; bwrap's own (fd 2 until then) goes to robot-sim.
constexpr int ProgramStderr = 9;
// Inside, where the shell tells that the sandbox is made, before it runs the program.
constexpr int StartedFd = 8;
// The fds handed to bwrap are moved above the ones the shell inside can name.
constexpr int FirstFd = 10;

const QByteArray Passwd = "student:x:1000:1000:student:/home/student:/bin/sh\n"
                          "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
const QByteArray Group = "student:x:1000:\nnogroup:x:65534:\n";

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

bool underUsr(const QString &path)
{
    return QFileInfo(path).canonicalFilePath().startsWith(QLatin1String("/usr/"));
}

// Whether `path` is `folder` or lies in it, both canonical.
bool within(const QString &path, const QString &folder)
{
    return folder == QLatin1String("/") || path == folder
           || path.startsWith(folder + QLatin1Char('/'));
}

QByteArray findOnPath(const QByteArray &name)
{
    const QByteArray path = qgetenv("PATH");
    for (const QByteArray &folder : path.split(':')) {
        const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + '/' + name;
        if (::access(candidate.constData(), X_OK) == 0 && QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

// The program a command names without a folder, for the sandbox: the first on PATH that
// is a program and not a script; a script only when there is nothing else. A script
// outside /usr, such as a version manager's shim, runs other files the sandbox does not
// show.
QByteArray findProgramOnPath(const QByteArray &name)
{
    QByteArray script;
    for (const QByteArray &folder : qgetenv("PATH").split(':')) {
        const QByteArray candidate = (folder.isEmpty() ? QByteArray(".") : folder) + '/' + name;
        if (::access(candidate.constData(), X_OK) != 0 || !QFileInfo(candidate).isFile())
            continue;
        QFile file(QFile::decodeName(candidate));
        if (file.open(QIODevice::ReadOnly) && !file.read(2).startsWith("#!"))
            return candidate;
        if (script.isEmpty())
            script = candidate;
    }
    return script;
}

// The system, read-only: /usr, the links to it (or the folders, where they are not
// links) and what programs read in /etc to load and to start.
QList<QByteArray> systemView()
{
    QList<QByteArray> arguments{"--ro-bind", "/usr", "/usr"};
    for (const char *name : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const QByteArray path = QByteArray("/") + name;
        struct stat info{};
        if (::lstat(path.constData(), &info) != 0)
            continue;
        char target[4096];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (S_ISLNK(info.st_mode) && length > 0)
            arguments << "--symlink" << QByteArray(target, int(length)) << path;
        else if (S_ISDIR(info.st_mode))
            arguments << "--ro-bind" << path << path;
    }
    arguments << "--perms" << "0755" << "--dir" << "/etc";
    QStringList etc{QStringLiteral("ld.so.cache"), QStringLiteral("ld.so.conf"),
                    QStringLiteral("ld.so.conf.d"), QStringLiteral("localtime"),
                    QStringLiteral("alternatives"), QStringLiteral("nsswitch.conf")};
    etc += QDir(QStringLiteral("/etc")).entryList({QStringLiteral("python3*")});
    for (const QString &name : etc) {
        const QByteArray path = "/etc/" + QFile::encodeName(name);
        if (QFileInfo::exists(QFile::decodeName(path)))
            arguments << "--ro-bind" << path << path;
    }
    return arguments;
}

QByteArray readAvailable(int fd)
{
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            data.append(buffer, int(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return data;
    }
}

rlim_t capped(int resource, rlim_t wanted)
{
    rlimit current{};
    if (::getrlimit(resource, &current) != 0 || current.rlim_max == RLIM_INFINITY)
        return wanted;
    return std::min(wanted, current.rlim_max);
}

void closeBoth(int (&fds)[2])
{
    for (int &fd : fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

QString howToAllow(const QString &reason)
{
    if (reason.contains(QLatin1String("not found")) || reason.contains(QLatin1String("cannot run")))
        return QStringLiteral("install the package bubblewrap, or name bwrap in ROVANTA_BWRAP");
    return QStringLiteral("allow user namespaces (sysctl kernel.unprivileged_userns_clone=1 "
                          "where it exists, user.max_user_namespaces above 0) and run outside "
                          "a chroot");
}

} // namespace

Sandbox::~Sandbox()
{
    for (int fd : m_fds)
        ::close(fd);
    closeBoth(m_stderr);
    closeBoth(m_status);
    closeBoth(m_execError);
}

// A copy of `fd` above the shell's fds, kept for bwrap.
int Sandbox::keep(int fd)
{
    const int high = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, FirstFd);
    if (fd >= 0)
        ::close(fd);
    if (high >= 0)
        m_fds.push_back(high);
    else
        m_lostFd = true;
    return high;
}

int Sandbox::dataFd(const QByteArray &data)
{
    const int fd = ::memfd_create("rovanta-sandbox", MFD_CLOEXEC);
    if (fd >= 0
        && (::write(fd, data.constData(), size_t(data.size())) != data.size()
            || ::lseek(fd, 0, SEEK_SET) != 0)) {
        ::close(fd);
        return keep(-1);
    }
    return keep(fd);
}

bool Sandbox::prepare(const SimOptions &options, const QString &socketPath, QString &error)
{
    const QByteArray named = qgetenv("ROVANTA_BWRAP");
    m_bwrap = named.isEmpty() ? QByteArray("bwrap") : named;
    if (!m_bwrap.contains('/'))
        m_bwrap = findOnPath(m_bwrap);
    if (m_bwrap.isEmpty()) {
        error = QStringLiteral("bwrap not found on PATH");
        return false;
    }
    m_asRoot = ::geteuid() == 0;
    for (const QByteArray &tool : m_asRoot ? QList<QByteArray>{Prlimit, Setpriv, Unshare}
                                           : QList<QByteArray>{Prlimit}) {
        if (::access(tool.constData(), X_OK) != 0) {
            error = QStringLiteral("%1 is missing (the package util-linux)")
                        .arg(QFile::decodeName(tool));
            return false;
        }
    }
    if (m_asRoot) {
        const passwd *nobody = ::getpwnam("nobody");
        m_uid = nobody ? nobody->pw_uid : 65534;
        m_gid = nobody ? nobody->pw_gid : 65534;
    }
    // Above the fds that the child moves its stderr to.
    for (int (*pipe)[2] : {&m_stderr, &m_status, &m_execError}) {
        if (::pipe2(*pipe, O_CLOEXEC) != 0) {
            error = QStringLiteral("cannot make a pipe: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        for (int &fd : *pipe) {
            const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, FirstFd);
            ::close(fd);
            fd = high;
            m_lostFd = m_lostFd || high < 0;
        }
    }
    for (int fd : {m_stderr[0], m_status[0]})
        ::fcntl(fd, F_SETFL, O_NONBLOCK);

    const QList<QByteArray> inner = innerArguments(options, socketPath);
    if (inner.isEmpty()) {
        error = m_failure;
        return false;
    }
    if (m_asRoot && !socketPath.isEmpty()) {
        const QByteArray folder = QFile::encodeName(QFileInfo(socketPath).path());
        const QByteArray socket = QFile::encodeName(socketPath);
        if (::chown(folder.constData(), m_uid, m_gid) != 0
            || ::chown(socket.constData(), m_uid, m_gid) != 0) {
            error = QStringLiteral("cannot hand the socket to nobody: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    const auto joined = [](const QList<QByteArray> &arguments) {
        QByteArray data;
        for (const QByteArray &argument : arguments)
            data += argument + '\0';
        return data;
    };
    const int innerFd = dataFd(joined(inner));
    // The limits: one process more than asked, for bwrap's init, which counts too.
    const rlim_t bytes = rlim_t(options.memoryLimitMb) << 20;
    const rlim_t fileBytes = rlim_t(options.fileSizeLimitMb) << 20;
    const rlim_t processes = capped(RLIMIT_NPROC, rlim_t(options.processLimit) + 1);
    const rlim_t cpu = capped(RLIMIT_CPU, rlim_t(options.cpuLimitS));
    const QList<QByteArray> limits{
        Prlimit,
        "--cpu=" + number(qint64(cpu)) + ':' + number(qint64(capped(RLIMIT_CPU, cpu + 1))),
        "--as=" + number(qint64(capped(RLIMIT_AS, bytes))),
        "--fsize=" + number(qint64(capped(RLIMIT_FSIZE, fileBytes))),
        "--nproc=" + number(qint64(processes)), "--core=0", "--"};
    const QByteArray script = "printf x >&" + number(StartedFd) + "; exec \"$@\" 2>&"
                              + number(ProgramStderr) + ' ' + number(ProgramStderr) + ">&- "
                              + number(StartedFd) + ">&-";
    QList<QByteArray> sandbox{m_bwrap, "--args", number(innerFd), "--", "/bin/sh", "-c", script,
                              "sh"};
    sandbox += limits;
    sandbox += m_command;
    if (m_asRoot) {
        const int outerFd = dataFd(joined(outerArguments()));
        m_argv = QList<QByteArray>{m_bwrap,
                                   "--args",
                                   number(outerFd),
                                   "--",
                                   Unshare,
                                   "--mount-proc",
                                   Setpriv,
                                   "--reuid=" + number(m_uid),
                                   "--regid=" + number(m_gid),
                                   "--clear-groups",
                                   "--"}
                 + sandbox;
    } else {
        m_argv = sandbox;
    }
    if (m_lostFd) {
        error = QStringLiteral("cannot pass the sandbox's files to bwrap: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// The sandbox's own bwrap: namespaces, the view, the limits' folders, the environment.
// Also sets m_command (the program's, with the files it names made absolute) and
// m_folders (what is bound by path); empty with m_failure set when a file is unreadable.
QList<QByteArray> Sandbox::innerArguments(const SimOptions &options, const QString &socketPath)
{
    QList<QByteArray> arguments{"--unshare-user", "--unshare-pid", "--unshare-ipc",
                                "--unshare-uts", "--unshare-net", "--unshare-cgroup-try",
                                "--uid", "1000", "--gid", "1000", "--disable-userns",
                                "--hostname", "sandbox", "--die-with-parent", "--new-session"};
    arguments += systemView();
    arguments << "--perms" << "0444" << "--ro-bind-data" << number(dataFd(Passwd))
              << "/etc/passwd";
    arguments << "--perms" << "0444" << "--ro-bind-data" << number(dataFd(Group)) << "/etc/group";
    arguments << "--proc" << "/proc" << "--dev" << "/dev";
    const QByteArray size = number(qint64(options.fileSizeLimitMb) << 20);
    for (const QByteArray &folder : {QByteArray("/dev/shm"), QByteArray("/tmp"), Home})
        arguments << "--size" << size << "--tmpfs" << folder;

    // The files named on the command line, the program and its script first of all.
    QList<QByteArray> copies;
    QStringList shownFiles;
    m_command.clear();
    for (int i = 0; i < options.command.size(); ++i) {
        QByteArray word = QFile::encodeName(options.command.at(i));
        QString path;
        if (i == 0 && !word.contains('/')) {
            path = QFile::decodeName(findProgramOnPath(word));
            if (!path.isEmpty())
                word = QFile::encodeName(path); // not what PATH would find in the sandbox
        } else if (QFileInfo(QFile::decodeName(word)).isFile())
            path = QFileInfo(QFile::decodeName(word)).absoluteFilePath();
        if (!path.isEmpty() && !underUsr(path)) {
            word = QFile::encodeName(path);
            if (!shownFiles.contains(path)) {
                const int fd = ::open(word.constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) {
                    m_failure = QStringLiteral("cannot read %1: %2")
                                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
                    return {};
                }
                const bool executable = QFileInfo(path).isExecutable();
                copies << "--perms" << (executable ? "0555" : "0444") << "--ro-bind-data"
                       << number(keep(fd)) << word;
                shownFiles << QFileInfo(path).canonicalFilePath();
            }
        }
        m_command << word;
    }

    // Folders the program needs, unless one would show what it must not see.
    QStringList hidden = shownFiles;
    if (!options.recordPath.isEmpty()) {
        const QFileInfo record(options.recordPath);
        hidden << (record.exists() ? record.canonicalFilePath() : record.absoluteFilePath());
    }
    hidden << QDir::home().canonicalPath();
    QStringList wanted;
    for (const char *variable : {"PYTHONPATH", "LD_LIBRARY_PATH"})
        wanted += QString::fromLocal8Bit(qgetenv(variable))
                      .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    wanted += options.sandboxBinds;
    m_folders.clear();
    for (const QString &folder : wanted) {
        const QFileInfo info(folder);
        if (!info.isAbsolute() || !info.isDir() || underUsr(folder))
            continue;
        const QString canonical = info.canonicalFilePath();
        const auto shows = [&canonical](const QString &path) { return within(path, canonical); };
        if (std::any_of(hidden.begin(), hidden.end(), shows)) {
            std::fprintf(stderr, "robot-sim: %s is not shown in the sandbox: it holds the "
                                 "program's folder, the record or the home folder\n",
                         qPrintable(folder));
            continue;
        }
        const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
        if (!m_folders.contains(path))
            m_folders << path;
    }
    if (!socketPath.isEmpty())
        m_folders << QFile::encodeName(QFileInfo(socketPath).path());
    for (const QByteArray &folder : m_folders)
        arguments << "--ro-bind" << folder << folder;
    arguments += copies;
    // What bwrap made on the way to the mounts stays as it is.
    arguments << "--remount-ro" << "/";

    arguments << "--chdir" << Home << "--clearenv" << "--setenv" << "HOME" << Home;
    const QByteArray path = qgetenv("PATH");
    arguments << "--setenv" << "PATH" << (path.isEmpty() ? QByteArray("/usr/bin:/bin") : path);
    for (const char *variable : {"LANG", "LC_ALL", "PYTHONPATH", "PYTHONDONTWRITEBYTECODE",
                                 "PYTHONUNBUFFERED", "LD_LIBRARY_PATH"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            arguments << "--setenv" << variable << value;
    }
    if (!socketPath.isEmpty())
        arguments << "--setenv" << "ROVANTA_PORT" << "sim:" + QFile::encodeName(socketPath);
    return arguments;
}

// As root: the first bwrap's view, in which nobody reaches every folder bound by path
// (the folders on the way to them are made anew, open to all).
QList<QByteArray> Sandbox::outerArguments() const
{
    // A PID namespace of its own, whose end with robot-sim ends the sandbox inside too.
    // Its /proc is mounted by unshare, not by bwrap, which covers parts of it: in a user
    // namespace the sandbox may mount a /proc only where one is wholly in view.
    QList<QByteArray> arguments{"--unshare-pid", "--die-with-parent"};
    arguments += systemView();
    arguments << "--perms" << "0555" << "--dir" << "/proc" << "--dev" << "/dev";
    arguments << "--perms" << "1777" << "--tmpfs" << "/tmp";
    QList<QByteArray> paths = m_folders;
    if (!underUsr(QFile::decodeName(m_bwrap)))
        paths << m_bwrap;
    for (const QByteArray &path : paths) {
        for (int slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
            arguments << "--perms" << "0755" << "--dir" << path.left(slash);
        arguments << "--ro-bind" << path << path;
    }
    return arguments;
}

// Only the fds that bwrap needs go in, whatever robot-sim got from its own parent.
void Sandbox::execInChild() const
{
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::dup2(STDERR_FILENO, ProgramStderr);
    ::dup2(m_status[1], StartedFd);
    ::dup2(m_stderr[1], STDERR_FILENO);
    for (int fd : m_fds)
        ::fcntl(fd, F_SETFD, 0);
    std::vector<char *> argv;
    for (const QByteArray &argument : m_argv)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    ::execv(m_bwrap.constData(), argv.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(m_execError[1], &error, sizeof error);
}

bool Sandbox::started(QString &error)
{
    for (int fd : m_fds)
        ::close(fd);
    m_fds.clear();
    for (int *fd : {&m_stderr[1], &m_status[1], &m_execError[1]}) {
        ::close(*fd);
        *fd = -1;
    }
    int execError = 0;
    ssize_t count = 0;
    do
        count = ::read(m_execError[0], &execError, sizeof execError);
    while (count < 0 && errno == EINTR);
    if (count == sizeof execError) {
        error = QStringLiteral("cannot run %1: %2")
                    .arg(QFile::decodeName(m_bwrap),
                         QString::fromLocal8Bit(std::strerror(execError)));
        return false;
    }
    return true;
}

bool Sandbox::programRan(int bwrapStatus)
{
    const QByteArray said = readAvailable(m_stderr[0]);
    if (readAvailable(m_status[0]) == "x") {
        // bwrap passes a signal on as a shell does, as 128 + its number.
        const int code = WIFEXITED(bwrapStatus) ? WEXITSTATUS(bwrapStatus) : -1;
        m_waitStatus = code > 128 && code < 128 + NSIG ? code - 128
                       : code >= 0                    ? code << 8
                                                      : bwrapStatus;
        if (!said.isEmpty())
            std::fputs(said.constData(), stderr);
        return true;
    }
    for (const QByteArray &line : said.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            m_failure = QString::fromLocal8Bit(line.trimmed());
            return false;
        }
    }
    m_failure = QStringLiteral("%1 ended before the program started, and said nothing")
                    .arg(QFile::decodeName(m_bwrap));
    return false;
}

std::vector<pid_t> Sandbox::programProcesses(pid_t bwrap)
{
    std::vector<std::pair<pid_t, std::vector<pid_t>>> inside;
    size_t deepest = 0;
    for (pid_t pid : descendantsOf(bwrap)) {
        std::vector<pid_t> pids = namespacePids(pid);
        deepest = std::max(deepest, pids.size());
        inside.emplace_back(pid, std::move(pids));
    }
    std::vector<pid_t> found;
    for (const auto &[pid, pids] : inside) {
        if (pids.size() == deepest && deepest > 1 && pids.back() != 1)
            found.push_back(pid);
    }
    return found;
}

QString sandboxRefusal()
{
    SimOptions options;
    options.sandbox = true;
    options.command = QStringList{QStringLiteral("true")};
    Sandbox sandbox;
    QString error;
    const auto refusal = [](const QString &reason) {
        return QStringLiteral("no sandbox can be made here: %1; to allow one, %2")
            .arg(reason, howToAllow(reason));
    };
    if (!sandbox.prepare(options, QString(), error))
        return refusal(error);
    const pid_t child = ::fork();
    if (child == 0) {
        sandbox.execInChild();
        ::_exit(127);
    }
    if (child < 0)
        return refusal(QString::fromLocal8Bit(std::strerror(errno)));
    const bool started = sandbox.started(error);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!started)
        return refusal(error);
    if (!sandbox.programRan(status))
        return refusal(sandbox.failure());
    if (sandbox.waitStatus() != 0)
        return refusal(QStringLiteral("a program in it ended with status %1")
                           .arg(sandbox.waitStatus()));
    return {};
}

} // namespace RobotSim
