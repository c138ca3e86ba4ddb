// The port doctor's judgement over plain facts: who may open a serial device, and the
// advice for each way it can go wrong (groups, udev, locks, brltty, ModemManager).
#include "checks.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace PortDoctor {

bool operator==(UsbId a, UsbId b)
{
    return a.vendor == b.vendor && a.product == b.product;
}

namespace {

QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString idText(UsbId id)
{
    return hex4(id.vendor) + QLatin1Char(':') + hex4(id.product);
}

QString deviceName(const QString &path)
{
    return QFileInfo(path).fileName();
}

const Process *findProcess(const QList<Process> &processes, qint64 pid)
{
    const auto found = std::find_if(processes.cbegin(), processes.cend(),
                                    [pid](const Process &p) { return p.pid == pid; });
    return found == processes.cend() ? nullptr : &*found;
}

bool isRunning(const SystemFacts &system, const QString &name)
{
    return std::any_of(system.processes.cbegin(), system.processes.cend(),
                       [&name](const Process &p) { return p.name == name; });
}

QString namesOf(const QList<Process> &processes)
{
    QStringList names;
    for (const Process &p : processes)
        names << QStringLiteral("%1 (pid %2)").arg(p.name).arg(p.pid);
    return names.join(QLatin1String(", "));
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The udev match for this device: its adapter's USB ids, or else its kernel name.
QString deviceMatch(const PortFacts &port)
{
    if (port.usbId) {
        return QStringLiteral("SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"%1\", "
                              "ATTRS{idProduct}==\"%2\"")
            .arg(hex4(port.usbId->vendor), hex4(port.usbId->product));
    }
    QString kernelName = deviceName(port.path);
    while (!kernelName.isEmpty() && kernelName.back().isDigit())
        kernelName.chop(1);
    return QStringLiteral("SUBSYSTEM==\"tty\", KERNEL==\"%1[0-9]*\"").arg(kernelName);
}

QStringList udevRuleCommands(const QString &rule, const QString &fileName)
{
    return {QStringLiteral("  echo '%1' | sudo tee /etc/udev/rules.d/%2").arg(rule, fileName),
            QStringLiteral("  sudo udevadm control --reload-rules && sudo udevadm trigger")};
}

const QString loginAgain = QStringLiteral(
    "then log out and log in again (or restart the computer): a new group counts only "
    "for new logins.");

QString groupLabel(const PortFacts &port)
{
    return port.groupName.isEmpty() ? QString::number(port.groupId) : port.groupName;
}

bool permissionDenied(const PortFacts &port)
{
    return !port.accessAllowed || port.openError == EACCES || port.openError == EPERM;
}

Advice permissionAdvice(const PortFacts &port, const UserFacts &user)
{
    const bool groupMayUse = (port.mode & S_IRGRP) && (port.mode & S_IWGRP) && port.groupId != 0;
    const QString group = groupLabel(port);
    if (!groupMayUse) {
        Advice advice{Problem::NoGroupAccess,
                      QStringLiteral("The device gives no group read and write access, so "
                                     "only its owner (%1) may open it.")
                          .arg(port.ownerName.isEmpty() ? QStringLiteral("root")
                                                        : port.ownerName),
                      {QStringLiteral("Have udev give it to the dialout group on every "
                                      "plug-in (chmod lasts only until it is unplugged):")}};
        advice.fix << udevRuleCommands(permissionRule(port),
                                       QStringLiteral("50-rovanta-serial.rules"));
        advice.fix << QStringLiteral("and, if you are not in dialout yet:")
                   << QStringLiteral("  sudo usermod -aG dialout $USER") << loginAgain;
        return advice;
    }
    if (!user.accountGroups.contains(port.groupId)) {
        return {Problem::NotInGroup,
                QStringLiteral("The device belongs to the group %1, and your account (%2) "
                               "is not in that group.")
                    .arg(group, user.userName),
                {QStringLiteral("Add yourself to the group:"),
                 QStringLiteral("  sudo usermod -aG %1 $USER").arg(group), loginAgain}};
    }
    if (!user.sessionGroups.contains(port.groupId)) {
        return {Problem::GroupNotInSession,
                QStringLiteral("Your account is in the group %1, but this login session "
                               "started before you were added, so its programs do not have "
                               "the group yet.")
                    .arg(group),
                {QStringLiteral("Log out and log in again (or restart the computer); a new "
                                "terminal window is not enough."),
                 QStringLiteral("To try at once: start the panel from a shell that has the "
                                "group:"),
                 QStringLiteral("  newgrp %1").arg(group),
                 QStringLiteral("  rovanta-panel")}};
    }
    return {Problem::OpenFailed,
            QStringLiteral("You are in the group %1, yet opening the device was refused: %2.")
                .arg(group, errorText(port.openError != 0 ? port.openError : EACCES)),
            {QStringLiteral("An access control list or a security module may refuse it; "
                            "look at:"),
             QStringLiteral("  getfacl %1").arg(port.path)}};
}

std::optional<Advice> lockAdvice(const PortFacts &port, const SystemFacts &system)
{
    if (port.lockPath.isEmpty())
        return {};
    const qint64 pid = lockOwnerPid(port.lockContents);
    if (pid > 0 && pid == system.ownPid)
        return {};
    if (const Process *holder = pid > 0 ? findProcess(system.processes, pid) : nullptr) {
        const QString close = holder->name == QLatin1String("rovanta-panel")
            ? QStringLiteral("Another Rovanta panel has the port: press Close there, or quit it.")
            : QStringLiteral("Close %1 (or its connection) first: the panel does not open a "
                             "port that another program has locked.")
                  .arg(holder->name);
        return Advice{Problem::LockHeld,
                      QStringLiteral("The lock file %1 says that %2 (pid %3) is using the port.")
                          .arg(port.lockPath, holder->name)
                          .arg(pid),
                      {close}};
    }
    const QString owner = pid > 0 ? QStringLiteral("pid %1, which no longer runs").arg(pid)
                                  : QStringLiteral("an owner that cannot be read");
    return Advice{Problem::StaleLock,
                  QStringLiteral("The lock file %1 was left behind (%2).")
                      .arg(port.lockPath, owner),
                  {QStringLiteral("The panel removes such a lock itself; other programs may "
                                  "refuse the port until it is gone:"),
                   QStringLiteral("  sudo rm %1").arg(port.lockPath)}};
}

std::optional<Advice> busyAdvice(const PortFacts &port, const SystemFacts &system)
{
    const qint64 lockPid = lockOwnerPid(port.lockContents);
    QList<Process> others;
    for (const Process &p : port.openedBy) {
        if (p.pid != system.ownPid)
            others << p;
    }
    const bool onlyLockHolder = !others.isEmpty()
        && std::all_of(others.cbegin(), others.cend(),
                       [lockPid](const Process &p) { return p.pid == lockPid; });
    if (onlyLockHolder && !port.lockPath.isEmpty())
        return {}; // the lock advice already names it
    if (port.openError == EBUSY) {
        if (others.isEmpty()) {
            return Advice{Problem::Busy,
                          QStringLiteral("Another program has the port open for itself alone "
                                         "(exclusive use); its name cannot be seen from your "
                                         "account."),
                          {QStringLiteral("Close the other serial programs (a terminal "
                                          "program, a serial monitor, another panel). This "
                                          "names the one that holds it:"),
                           QStringLiteral("  sudo fuser -v %1").arg(port.path)}};
        }
        return Advice{Problem::Busy,
                      QStringLiteral("%1 has the port open for itself alone, so no other "
                                     "program may open it.")
                          .arg(namesOf(others)),
                      {QStringLiteral("Close %1 first.").arg(namesOf(others))}};
    }
    if (others.isEmpty())
        return {};
    return Advice{Problem::Busy,
                  QStringLiteral("%1 also has the port open: whatever it reads, such as the "
                                 "robot's replies, never reaches the panel.")
                      .arg(namesOf(others)),
                  {QStringLiteral("Close %1 before you use the panel.").arg(namesOf(others))}};
}

QStringList brlttyFix()
{
    return {QStringLiteral("Without a braille display, remove brltty, then unplug the adapter "
                           "and plug it in again:"),
            QStringLiteral("  sudo apt-get remove brltty"),
            QStringLiteral("With a braille display, mask brltty's udev rule where the system "
                           "has one (it stops brltty from starting by itself for USB "
                           "devices):"),
            QStringLiteral("  sudo ln -s /dev/null /etc/udev/rules.d/85-brltty.rules")};
}

bool brlttyPresent(const SystemFacts &system)
{
    return system.brlttyInstalled || isRunning(system, QStringLiteral("brltty"));
}

std::optional<Advice> brlttyAdvice(const PortFacts &port, const SystemFacts &system)
{
    const QString chip = brlttyProneChip(port.usbId);
    if (chip.isEmpty() || !brlttyPresent(system))
        return {};
    return Advice{Problem::Brltty,
                  QStringLiteral("brltty (for braille displays) is installed, and some braille "
                                 "displays use the same %1 chip as this adapter (%2): brltty "
                                 "may claim the adapter and take its port away.")
                      .arg(chip, idText(*port.usbId)),
                  brlttyFix()};
}

std::optional<Advice> modemManagerAdvice(const PortFacts &port, const SystemFacts &system)
{
    if (!deviceName(port.path).startsWith(QLatin1String("ttyACM"))
        || !isRunning(system, QStringLiteral("ModemManager")))
        return {};
    Advice advice{Problem::ModemManager,
                  QStringLiteral("ModemManager is running: for some seconds after an ACM "
                                 "device is plugged in it probes it for a mobile modem, holding "
                                 "the port and sending it AT commands."),
                  {QStringLiteral("Wait about 10 seconds after plugging the robot in before "
                                  "you press Open, or tell ModemManager to leave it alone:")}};
    advice.fix << udevRuleCommands(deviceMatch(port)
                                       + QStringLiteral(", ENV{ID_MM_DEVICE_IGNORE}=\"1\""),
                                   QStringLiteral("50-rovanta-no-modem.rules"));
    advice.fix << QStringLiteral("Without a mobile modem, ModemManager can also be switched "
                                 "off:")
               << QStringLiteral("  sudo systemctl disable --now ModemManager");
    return advice;
}

Advice missingAdvice(const PortFacts &port)
{
    Advice advice{Problem::Missing,
                  QStringLiteral("%1 does not exist (any more).").arg(port.path),
                  {QStringLiteral("Check that the robot is plugged in and switched on, and "
                                  "use a path that this lists:"),
                   QStringLiteral("  ls /dev/ttyUSB* /dev/ttyACM*")}};
    if (port.path.startsWith(QLatin1String("/dev/pts/")))
        advice.fix << QStringLiteral("A simulator's pseudo-terminal exists only while its "
                                     "robot-sim runs.");
    return advice;
}

Advice openFailedAdvice(const PortFacts &port)
{
    return {Problem::OpenFailed,
            QStringLiteral("Opening it failed: %1.").arg(errorText(port.openError)),
            {QStringLiteral("Unplug the adapter and plug it in again; the last lines of this "
                            "tell what the system makes of it:"),
             QStringLiteral("  sudo dmesg | tail")}};
}

} // namespace

QString lockFileName(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

qint64 lockOwnerPid(const QByteArray &contents)
{
    const auto lineEnd = contents.indexOf('\n');
    const QByteArray firstLine = (lineEnd < 0 ? contents : contents.left(lineEnd)).trimmed();
    bool ok = false;
    const qint64 pid = firstLine.toLongLong(&ok);
    if (ok)
        return pid > 0 ? pid : 0;
    if (contents.size() == int(sizeof(qint32))) {
        qint32 binaryPid = 0;
        std::memcpy(&binaryPid, contents.constData(), sizeof binaryPid);
        return binaryPid > 0 ? binaryPid : 0;
    }
    return 0;
}

QString brlttyProneChip(std::optional<UsbId> id)
{
    if (id && *id == UsbId{0x1a86, 0x7523})
        return QStringLiteral("CH340");
    if (id && *id == UsbId{0x10c4, 0xea60})
        return QStringLiteral("CP210x");
    return {};
}

QString permissionRule(const PortFacts &port)
{
    return deviceMatch(port) + QStringLiteral(", GROUP=\"dialout\", MODE=\"0660\"");
}

bool mayOpen(const PortFacts &port, const SystemFacts &system)
{
    if (!port.exists || !port.accessAllowed || port.openError != 0)
        return false;
    const std::optional<Advice> lock = lockAdvice(port, system);
    return !lock || lock->problem != Problem::LockHeld;
}

QList<Advice> diagnosePort(const PortFacts &port, const UserFacts &user,
                           const SystemFacts &system)
{
    if (!port.exists || port.openError == ENOENT)
        return {missingAdvice(port)};

    QList<Advice> advice;
    if (permissionDenied(port))
        advice << permissionAdvice(port, user);
    else if (port.openError != 0 && port.openError != EBUSY)
        advice << openFailedAdvice(port);
    for (const auto &more : {lockAdvice(port, system), busyAdvice(port, system),
                             brlttyAdvice(port, system), modemManagerAdvice(port, system)}) {
        if (more)
            advice << *more;
    }
    return advice;
}

QList<Advice> diagnoseUnlistedAdapters(const QList<UsbId> &usbDevices,
                                       const QList<PortFacts> &ports,
                                       const SystemFacts &system)
{
    QList<Advice> advice;
    QList<UsbId> done;
    for (const UsbId id : usbDevices) {
        const QString chip = brlttyProneChip(id);
        if (chip.isEmpty() || done.contains(id))
            continue;
        done << id;
        const auto plugged = usbDevices.count(id);
        const auto listed = std::count_if(ports.cbegin(), ports.cend(), [id](const PortFacts &p) {
            return p.usbId && *p.usbId == id;
        });
        if (listed >= plugged)
            continue;
        const QString adapter = QStringLiteral("A %1 USB serial adapter (%2) is plugged in but "
                                               "has no serial port")
                                    .arg(chip, idText(id));
        if (brlttyPresent(system)) {
            advice << Advice{Problem::Brltty,
                             adapter + QStringLiteral(": brltty (for braille displays) has most "
                                                      "likely taken it."),
                             brlttyFix()};
        } else {
            advice << Advice{Problem::NoPort, adapter + QLatin1Char('.'),
                             {QStringLiteral("Unplug it and plug it in again; the last lines "
                                             "of this tell what the system makes of it:"),
                              QStringLiteral("  sudo dmesg | tail")}};
        }
    }
    return advice;
}

} // namespace PortDoctor
