// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port lock rule shared by the client library and rovanta-port-doctor: where
// a device's lock file lies, what it holds and whether its process still runs. The lock
// folder may be written by everyone, so whatever sits at a lock path is looked at with
// lstat first and opened only as a regular file, non-blocking and without following a
// link: a FIFO planted there would otherwise block the open or the read forever.
#include "portlock.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rovanta::detail {

namespace {

constexpr size_t MaxLockFileSize = 4096;

enum class ReadOutcome { Missing, NotAFile, Unreadable, Read };

struct LockFileRead
{
    ReadOutcome outcome = ReadOutcome::Missing;
    std::string contents;
};

LockFileRead readLockFile(const std::string &lockPath)
{
    struct stat info{};
    if (::lstat(lockPath.c_str(), &info) != 0)
        return {errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable, {}};
    if (!S_ISREG(info.st_mode))
        return {ReadOutcome::NotAFile, {}};
    // Checked again on the open file: something else may have been put there since.
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {ReadOutcome::Missing, {}};
        return {errno == ELOOP ? ReadOutcome::NotAFile : ReadOutcome::Unreadable, {}};
    }
    LockFileRead result{ReadOutcome::Read, {}};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.outcome = ReadOutcome::NotAFile;
    } else {
        char buffer[MaxLockFileSize];
        ssize_t got = 0;
        do {
            got = ::read(fd, buffer, sizeof buffer);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            result.outcome = ReadOutcome::Unreadable;
        else
            result.contents.assign(buffer, size_t(got));
    }
    ::close(fd);
    return result;
}

std::string trimmed(const std::string &text)
{
    const char *blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

pid_t textPid(const std::string &contents)
{
    const std::string digits = trimmed(contents.substr(0, contents.find('\n')));
    if (digits.empty() || digits.size() > 10
        || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    return value > 0 && value <= INT_MAX ? pid_t(value) : 0;
}

bool processRuns(pid_t pid)
{
    // EPERM: it runs, under an account that this one may not signal.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string programName(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? trimmed(std::string(buffer, size_t(got))) : std::string();
}

std::string userName(pid_t pid)
{
    struct stat info{};
    const std::string path = "/proc/" + std::to_string(pid);
    if (::stat(path.c_str(), &info) != 0)
        return {};
    passwd entry{};
    passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(info.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(info.st_uid);
}

LockState inspectLockAt(const std::string &lockPath)
{
    LockState state;
    state.lockPath = lockPath;
    const LockFileRead file = readLockFile(state.lockPath);
    switch (file.outcome) {
    case ReadOutcome::Missing:
        state.kind = LockState::Kind::Free;
        return state;
    case ReadOutcome::NotAFile:
        state.kind = LockState::Kind::NotAFile;
        return state;
    case ReadOutcome::Unreadable:
        state.kind = LockState::Kind::Unreadable;
        return state;
    case ReadOutcome::Read:
        break;
    }
    state.holder = lockFilePid(file.contents);
    if (state.holder > 0 && processRuns(state.holder)) {
        state.kind = LockState::Kind::Held;
        state.holderName = programName(state.holder);
        state.holderUser = userName(state.holder);
    } else {
        state.kind = LockState::Kind::Stale;
    }
    return state;
}

// What a lock file of ours holds: the pid as UUCP writes it, then the program's path and
// the host, the lines by which Qt's lock files tell a live holder from a reused pid.
std::string lockContents()
{
    std::string program;
    char buffer[4096];
    const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (size > 0 && size_t(size) < sizeof buffer)
        program.assign(buffer, size_t(size));
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", int(::getpid()));
    return pid + program + '\n' + host + '\n';
}

// Whether the lock file holds this process's pid: only then is it ours to remove.
bool lockIsOurs(const std::string &path)
{
    return lockFilePid(lockFileContents(path)) == ::getpid();
}

enum class TakeOutcome { Taken, InTheWay, LeftOut, Changing };

// Takes one lock: a stale one is taken over, one that another program takes at the same
// moment is looked at again.
TakeOutcome takeLock(const std::string &lockPath, const std::string &contents,
                     std::vector<HeldLock> &taken, LockState &inTheWay)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        inTheWay = inspectLockAt(lockPath);
        switch (inTheWay.kind) {
        case LockState::Kind::Held:
        case LockState::Kind::NotAFile:
        case LockState::Kind::Unreadable:
            return TakeOutcome::InTheWay;
        case LockState::Kind::Stale:
            if (::unlink(lockPath.c_str()) != 0 && errno != ENOENT)
                return TakeOutcome::LeftOut;
            break;
        case LockState::Kind::Free:
            break;
        }
        const int fd = ::open(lockPath.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                              0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // another program took it just now: look again
            return TakeOutcome::LeftOut;
        }
        struct stat info{};
        const bool written = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
                             && ::write(fd, contents.data(), contents.size())
                                    == ssize_t(contents.size());
        if (!written) {
            ::close(fd);
            return TakeOutcome::LeftOut;
        }
        ::flock(fd, LOCK_EX | LOCK_NB);
        taken.push_back({lockPath, fd});
        return TakeOutcome::Taken;
    }
    inTheWay = inspectLockAt(lockPath);
    return TakeOutcome::Changing;
}

} // namespace

std::string lockFolder()
{
    const char *folder = std::getenv("ROVANTA_LOCK_DIR");
    return folder && *folder ? std::string(folder) : std::string("/var/lock");
}

std::string lockFileName(const std::string &devicePath)
{
    std::string name = devicePath;
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    return "LCK.." + name;
}

std::string lockPathFor(const std::string &devicePath)
{
    // One lock per device: a link and its target, or two spellings of one path, must
    // not give two locks. A path that does not resolve (the device is gone) is named as
    // it is.
    std::string device = devicePath;
    if (char *resolved = ::realpath(devicePath.c_str(), nullptr)) {
        device = resolved;
        std::free(resolved);
    }
    return lockFolder() + '/' + lockFileName(device);
}

pid_t lockFilePid(const std::string &contents)
{
    const pid_t pid = textPid(contents);
    if (pid > 0 || contents.size() != sizeof(std::int32_t))
        return pid;
    std::int32_t binaryPid = 0;
    std::memcpy(&binaryPid, contents.data(), sizeof binaryPid);
    return binaryPid > 0 ? pid_t(binaryPid) : 0;
}

std::string lockFileContents(const std::string &lockPath)
{
    return readLockFile(lockPath).contents;
}

std::vector<std::string> lockPathsFor(const std::string &devicePath)
{
    std::vector<std::string> paths{lockPathFor(devicePath)};
    const std::string asGiven = lockFolder() + '/' + lockFileName(devicePath);
    if (asGiven != paths.front())
        paths.push_back(asGiven);
    return paths;
}

LockState inspectLock(const std::string &devicePath)
{
    std::optional<LockState> stale;
    for (const std::string &path : lockPathsFor(devicePath)) {
        LockState state = inspectLockAt(path);
        if (state.kind == LockState::Kind::Stale && !stale)
            stale = state;
        else if (state.kind != LockState::Kind::Free && state.kind != LockState::Kind::Stale)
            return state;
    }
    if (stale)
        return *stale;
    LockState free;
    free.lockPath = lockPathFor(devicePath);
    return free;
}

LockState takeLocks(const std::string &devicePath, std::vector<HeldLock> &taken)
{
    const std::string contents = lockContents();
    LockState inTheWay;
    for (const std::string &path : lockPathsFor(devicePath)) {
        const TakeOutcome outcome = takeLock(path, contents, taken, inTheWay);
        if (outcome == TakeOutcome::InTheWay || outcome == TakeOutcome::Changing) {
            releaseLocks(taken);
            if (outcome == TakeOutcome::Changing)
                inTheWay.kind = LockState::Kind::Stale;
            return inTheWay;
        }
    }
    return LockState{};
}

void releaseLocks(std::vector<HeldLock> &taken)
{
    for (const HeldLock &lock : taken) {
        if (lockIsOurs(lock.path))
            ::unlink(lock.path.c_str());
        ::close(lock.fd);
    }
    taken.clear();
}

} // namespace rovanta::detail
