// SPDX-License-Identifier: GPL-3.0-or-later
// The port doctor's judgement: from plain facts about the serial devices, the user and
// the running programs, it decides whether the user may open each device and, if not,
// why and what to do about it; and what to check first when no USB serial adapter is
// there at all. Nothing here touches the system; probe.h gathers the facts and
// report.h prints the result.
#pragma once

#include "portlock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace PortDoctor {

struct UsbId
{
    quint16 vendor = 0;
    quint16 product = 0;
};

[[nodiscard]] bool operator==(UsbId a, UsbId b);

struct Process
{
    Process(qint64 id = 0, const QString &program = {}, const QString &account = {})
        : pid(id), name(program), user(account)
    {
    }

    qint64 pid;
    QString name; // as /proc/<pid>/comm gives it
    QString user; // the account it runs as, where known
};

// What is known about one serial device and about the attempt to open it.
struct PortFacts
{
    QString path;                   // e.g. /dev/ttyUSB0, or /tmp/robot as typed
    QString target;                 // where a symbolic link leads, e.g. /dev/pts/3
    QString description;            // the next four as Qt lists the port
    QString manufacturer;
    QString serialNumber;
    std::optional<UsbId> usbId;
    bool listedByQt = true;
    bool exists = true;
    uint mode = 0;                  // st_mode
    QString ownerName;
    uint ownerId = 0;
    uint groupId = 0;
    QString groupName;
    bool accessAllowed = false;     // access(R_OK | W_OK) succeeded
    int openError = 0;              // errno of the open attempt, 0 when it opened
    bool notATerminal = false;      // known not to be a serial port: not a character
                                    // device, or one that is no terminal (/dev/null)
    // The port's lock as the client library judges it (portlock.h): one rule for both.
    rovanta::detail::LockState::Kind lockKind = rovanta::detail::LockState::Kind::Free;
    QString lockPath;               // the port's lock file, empty when there is none
    QByteArray lockContents;        // read only from a regular file
    QString lockOwnerName;          // the account that owns what sits at the lock path
    Process lockHolder;             // the pid the lock names; for a held lock, its
                                    // program and account too
    QList<Process> openedBy;        // other programs that have the device open
};

// The user whose access is judged: the one running the doctor, or an account named
// with --user, whose access is then judged from each device's owner, group and mode as
// a new login of that account would have it.
struct UserFacts
{
    uint userId = 0;
    QString userName;
    bool namedAccount = false;      // given with --user, not the one running this
    QList<uint> sessionGroups;      // the groups this login session runs with
    QList<uint> accountGroups;      // the account's groups as /etc/group lists them now
    QStringList accountGroupNames;
    QString lockFolder;             // where the panel would write its lock files; empty
                                    // when no lock folder may be written
};

struct SystemFacts
{
    QList<Process> processes;       // every running program
    bool brlttyInstalled = false;
    qint64 ownPid = 0;
    QStringList usbSerialDevices;   // /dev/ttyUSB* and /dev/ttyACM*
};

enum class PortKind { UsbAdapter, BuiltIn, PseudoTerminal, Other };

enum class Problem {
    Missing,
    NotInGroup,
    GroupNotInSession,
    NoGroupAccess,
    OpenFailed,
    LockHeld,
    StaleLock,
    Busy,
    Brltty,
    ModemManager,
    NoPort,
    NoAdapter,
    OtherUsersTerminal,
    NoLockFolder,
    LockNotAFile,
    LockUnreadable,
    NotASerialPort,
};

struct Advice
{
    Problem problem;
    QString why;                    // what is wrong, in one or two sentences
    QStringList fix;                // what to do: sentences and commands, one per line
};

// The lock file name of a device path as given, as the client library and Qt's serial
// port name it: LCK..ttyUSB0 for /dev/ttyUSB0, LCK..pts_4 for /dev/pts/4.
[[nodiscard]] QString lockFileName(const QString &devicePath);

// The process id written in a lock file, in the text form (with or without the
// program and host lines that follow) or as a 4-byte binary number; 0 if none.
[[nodiscard]] qint64 lockOwnerPid(const QByteArray &contents);

// What the device is: a USB serial adapter (ttyUSB, ttyACM or USB ids), a built-in port
// (ttyS), a pseudo-terminal (/dev/pts, also behind a link) or something else.
[[nodiscard]] PortKind portKind(const PortFacts &port);

// The chip of a common USB serial adapter ("CH340", "CP210x", "FTDI", ...), if known.
[[nodiscard]] QString adapterChip(std::optional<UsbId> id);

// "CH340" or "CP210x" for the adapters that brltty takes for braille displays.
[[nodiscard]] QString brlttyProneChip(std::optional<UsbId> id);

// A udev rule that gives a USB adapter, matched by its ids, to the dialout group on
// every plug-in.
[[nodiscard]] QString permissionRule(UsbId id);

// True when the user can open the device and lock it, and no other program claims it.
[[nodiscard]] bool mayOpen(const PortFacts &port, const UserFacts &user,
                           const SystemFacts &system);

[[nodiscard]] QList<Advice> diagnosePort(const PortFacts &port, const UserFacts &user,
                                         const SystemFacts &system);

// "No USB serial adapter" with the checklist of what to look at, when there is none.
[[nodiscard]] std::optional<Advice> diagnoseMissingAdapter(const SystemFacts &system);

// Advice for USB serial adapters that are plugged in but have no serial port.
[[nodiscard]] QList<Advice> diagnoseUnlistedAdapters(const QList<UsbId> &usbDevices,
                                                     const QList<PortFacts> &ports,
                                                     const SystemFacts &system);

} // namespace PortDoctor
