// SPDX-License-Identifier: GPL-3.0-or-later
// Facts of an ordinary set-up for the port doctor's tests: the user alice, a USB serial
// adapter in the dialout group that she may open, and a system with nothing in the way;
// and robot-sim's pseudo-terminal and a student's account checked with --user. Each
// test changes the one fact it is about.
#pragma once

#include "checks.h"

#include <QMetaType>

#include <cerrno>
#include <sys/stat.h>

Q_DECLARE_METATYPE(PortDoctor::UsbId)
Q_DECLARE_METATYPE(PortDoctor::PortFacts)
Q_DECLARE_METATYPE(PortDoctor::UserFacts)
Q_DECLARE_METATYPE(PortDoctor::SystemFacts)

namespace Sample {

constexpr uint dialout = 20;
constexpr uint aliceGroup = 1000;
constexpr qint64 ownPid = 4242;
constexpr PortDoctor::UsbId ftdi{0x0403, 0x6001};
constexpr PortDoctor::UsbId ch340{0x1a86, 0x7523};
constexpr PortDoctor::UsbId cp210x{0x10c4, 0xea60};

inline PortDoctor::UserFacts alice()
{
    PortDoctor::UserFacts user;
    user.userId = 1000;
    user.userName = QStringLiteral("alice");
    user.sessionGroups = {aliceGroup, dialout};
    user.accountGroups = {aliceGroup, dialout};
    user.accountGroupNames = QStringList{QStringLiteral("alice"), QStringLiteral("dialout")};
    user.lockFolder = QStringLiteral("/run/lock");
    return user;
}

// A student's account checked by root with --user: judged from the device's mode.
inline PortDoctor::UserFacts studentAccount(QList<uint> groups = {1001, dialout})
{
    PortDoctor::UserFacts user;
    user.userId = 1001;
    user.userName = QStringLiteral("student");
    user.namedAccount = true;
    user.sessionGroups = groups;
    user.accountGroups = groups;
    user.lockFolder = QStringLiteral("/run/lock");
    return user;
}

inline PortDoctor::UserFacts aliceWithoutDialout()
{
    PortDoctor::UserFacts user = alice();
    user.sessionGroups = {aliceGroup};
    user.accountGroups = {aliceGroup};
    return user;
}

inline PortDoctor::PortFacts usbPort(const QString &path = QStringLiteral("/dev/ttyUSB0"),
                                     std::optional<PortDoctor::UsbId> id = ftdi)
{
    PortDoctor::PortFacts port;
    port.path = path;
    port.description = QStringLiteral("USB Serial");
    port.manufacturer = QStringLiteral("Maker");
    port.serialNumber = QStringLiteral("A12345");
    port.usbId = id;
    port.mode = S_IFCHR | 0660;
    port.ownerName = QStringLiteral("root");
    port.groupId = dialout;
    port.groupName = QStringLiteral("dialout");
    port.accessAllowed = true;
    return port;
}

// robot-sim's line as alice started it: /dev/pts/N, her own, reached through a link.
inline PortDoctor::PortFacts simulatorTerminal(const QString &owner = QStringLiteral("alice"))
{
    PortDoctor::PortFacts port;
    port.path = QStringLiteral("/tmp/robot");
    port.target = QStringLiteral("/dev/pts/3");
    port.listedByQt = false;
    port.mode = S_IFCHR | 0620;
    port.ownerName = owner;
    port.ownerId = owner == QLatin1String("alice") ? 1000 : 1002;
    port.groupId = 5;
    port.groupName = QStringLiteral("tty");
    port.accessAllowed = owner == QLatin1String("alice");
    port.openError = port.accessAllowed ? 0 : EACCES;
    port.openedBy = {{3000, QStringLiteral("robot-sim"), owner}};
    return port;
}

inline PortDoctor::PortFacts deniedPort()
{
    PortDoctor::PortFacts port = usbPort();
    port.accessAllowed = false;
    port.openError = EACCES;
    return port;
}

inline PortDoctor::SystemFacts quietSystem()
{
    PortDoctor::SystemFacts system;
    system.processes = {{1, QStringLiteral("systemd")}, {500, QStringLiteral("bash")},
                        {ownPid, QStringLiteral("rovanta-port-d")}};
    system.ownPid = ownPid;
    system.usbSerialDevices = QStringList{QStringLiteral("/dev/ttyUSB0")};
    return system;
}

inline PortDoctor::SystemFacts systemRunning(qint64 pid, const QString &name)
{
    PortDoctor::SystemFacts system = quietSystem();
    system.processes << PortDoctor::Process{pid, name};
    return system;
}

} // namespace Sample
