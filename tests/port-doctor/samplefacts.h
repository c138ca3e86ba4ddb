// Facts of an ordinary set-up for the port doctor's tests: the user alice, a USB serial
// adapter in the dialout group that she may open, and a system with nothing in the way.
// Each test changes the one fact it is about.
#pragma once

#include "checks.h"

#include <QMetaType>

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
    return system;
}

inline PortDoctor::SystemFacts systemRunning(qint64 pid, const QString &name)
{
    PortDoctor::SystemFacts system = quietSystem();
    system.processes << PortDoctor::Process{pid, name};
    return system;
}

} // namespace Sample
