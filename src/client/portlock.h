// SPDX-License-Identifier: GPL-3.0-or-later
// The locks a serial port is held by, in the system's lock folder (/var/lock, the UUCP
// way: a file LCK..<device> with the holder's process id). One rule for the client
// library, which takes the locks, and rovanta-port-doctor, which tells whether a port
// may be opened: a port has a lock named after the device itself (links resolved) and
// one named after the path as it was given, as Qt's serial port (the panel) names its
// own; a lock path that is not a regular file is never opened for reading or writing
// (a FIFO planted there must not block anyone), and a lock whose process no longer runs
// is stale and may be taken over.
#ifndef ROVANTA_PORTLOCK_H
#define ROVANTA_PORTLOCK_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace rovanta::detail {

struct LockState
{
    enum class Kind {
        Free,       // no lock file
        Stale,      // a lock file whose process no longer runs (or that holds no pid)
        Held,       // held by a running process
        NotAFile,   // something other than a regular file sits at the lock path
        Unreadable, // the lock file exists but cannot be read
    };
    Kind kind = Kind::Free;
    std::string lockPath;    // e.g. /var/lock/LCK..ttyUSB0
    pid_t holder = 0;        // for Held and Stale, when the file names one
    std::string holderName;  // the holder's program name (comm), when it runs
    std::string holderUser;  // the holder's account name, when it runs
};

// The lock path of a device path (links resolved first): /var/lock/LCK..ttyUSB0.
// The folder is /var/lock, or the one named by the environment variable
// ROVANTA_LOCK_DIR when it is set and not empty (tests use a temporary folder).
[[nodiscard]] std::string lockPathFor(const std::string &devicePath);
// Every lock path of a port: lockPathFor's, then the one named after the path as given
// (/var/lock/LCK.._tmp_robot for the link /tmp/robot) when that is another.
[[nodiscard]] std::vector<std::string> lockPathsFor(const std::string &devicePath);
// What stands at the port's lock paths now: the first lock in the way (Held, NotAFile
// or Unreadable), else the first Stale one, else Free at lockPathFor's path. Never
// blocks.
[[nodiscard]] LockState inspectLock(const std::string &devicePath);

// A lock file of ours, kept open with an flock on it for as long as it is held.
struct HeldLock
{
    std::string path;
    int fd = -1;
};
// Takes every lock of the port (lockPathsFor): Free when they are taken, each written
// as "%10d\n" with the process id and then, as Qt's lock files are, the program and the
// host, so that Qt's serial port sees them held; the flock keeps such a program from
// removing one it takes for stale by its age. A lock that cannot be made (a lock
// folder we may not write to) is left out, as most programs do. Otherwise none is
// taken, and the result is the lock in the way (Held, NotAFile or Unreadable), or
// Stale for a lock that kept changing while it was taken.
[[nodiscard]] LockState takeLocks(const std::string &devicePath,
                                  std::vector<HeldLock> &taken);
// Removes the lock files taken, those that still name this process.
void releaseLocks(std::vector<HeldLock> &taken);

// The lock folder that lockPathFor uses: ROVANTA_LOCK_DIR, else /var/lock.
[[nodiscard]] std::string lockFolder();
// The lock file's name for a device path taken as it is (no links resolved), as Qt's
// serial port names it too: LCK..ttyUSB0 for /dev/ttyUSB0, LCK..pts_4 for /dev/pts/4.
[[nodiscard]] std::string lockFileName(const std::string &devicePath);
// The process id a lock file names: ASCII digits on the first line (blanks around them
// allowed, e.g. "%10d\n", other lines ignored), or a 4-byte binary pid as older
// programs write it; 0 when it names none.
[[nodiscard]] pid_t lockFilePid(const std::string &contents);
// The first bytes of the lock file at lockPath, read only when it is a regular file
// (never through a link, never blocking); empty otherwise.
[[nodiscard]] std::string lockFileContents(const std::string &lockPath);

} // namespace rovanta::detail

#endif // ROVANTA_PORTLOCK_H
