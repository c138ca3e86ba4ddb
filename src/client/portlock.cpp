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
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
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

LockState inspectLock(const std::string &devicePath)
{
    LockState state;
    state.lockPath = lockPathFor(devicePath);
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

} // namespace rovanta::detail
