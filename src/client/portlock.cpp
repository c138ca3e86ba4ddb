// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal reading of a port's lock, enough for the client library to link and take
// its lock; the port doctor's full version replaces it.
#include "portlock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rovanta::detail {

namespace {

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The pid in a lock file: ASCII (the UUCP way), else a 4-byte binary number.
pid_t pidIn(const std::string &content)
{
    char *end = nullptr;
    // strtol skips leading blanks and stops at the first non-digit, so "      1234\n" gives 1234.
    // Text without digits leaves end at the start.
    const long pid = std::strtol(content.c_str(), &end, 10);
    if (end != content.c_str() && pid > 0 && pid <= INT_MAX)
        return pid_t(pid);
    // Reached only when the text gave no usable pid; the four bytes are taken in this machine's
    // byte order.
    if (content.size() == sizeof(int)) {
        int binary = 0;
        content.copy(reinterpret_cast<char *>(&binary), sizeof binary);
        return binary > 0 ? pid_t(binary) : 0;
    }
    return 0;
}

// Fills in the holder's name and account from /proc. If the process exits in the meantime, the
// fields that can't be read stay empty; a uid without an account is given as its number.
void describeHolder(LockState &state)
{
    std::ifstream comm("/proc/" + std::to_string(state.holder) + "/comm");
    std::getline(comm, state.holderName);
    struct stat info {};
    if (::stat(("/proc/" + std::to_string(state.holder)).c_str(), &info) == 0) {
        const passwd *user = ::getpwuid(info.st_uid);
        state.holderUser = user ? user->pw_name : std::to_string(info.st_uid);
    }
}

} // namespace

std::string lockPathFor(const std::string &devicePath)
{
    char resolved[PATH_MAX];
    // A link to /dev/ttyUSB0 thus shares the lock LCK..ttyUSB0 with the device itself. If the path
    // can't be resolved, its own last part is used.
    const bool found = ::realpath(devicePath.c_str(), resolved) != nullptr;
    return "/var/lock/LCK.." + baseName(found ? resolved : devicePath);
}

LockState inspectLock(const std::string &devicePath)
{
    LockState state;
    state.lockPath = lockPathFor(devicePath);
    struct stat info {};
    // lstat does not follow links, so a symbolic link at the lock path ends up as NotAFile.
    if (::lstat(state.lockPath.c_str(), &info) != 0) {
        state.kind = errno == ENOENT ? LockState::Kind::Free : LockState::Kind::Unreadable;
        return state;
    }
    if (!S_ISREG(info.st_mode)) {
        state.kind = LockState::Kind::NotAFile;
        return state;
    }
    // The path may change between lstat and open: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a
    // FIFO from blocking, and fstat checks the file really opened.
    const int fd = ::open(state.lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        state.kind = LockState::Kind::Unreadable;
        return state;
    }
    char buffer[64];
    const ssize_t size = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    state.holder = size > 0 ? pidIn(std::string(buffer, size_t(size))) : 0;
    // Signal 0 only tests whether the process exists, and EPERM means it does but belongs to
    // another user. The check for holder > 0 comes first because kill with pid 0 addresses the
    // caller's own process group.
    const bool runs = state.holder > 0 && (::kill(state.holder, 0) == 0 || errno == EPERM);
    state.kind = runs ? LockState::Kind::Held : LockState::Kind::Stale;
    if (runs)
        describeHolder(state);
    return state;
}

} // namespace rovanta::detail
