// SPDX-License-Identifier: GPL-3.0-or-later
// The port doctor's judgement over plain facts: who may open a serial device, and the
// advice for each way it can go wrong (groups, udev, locks, brltty, ModemManager).
#include "checks.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace PortDoctor {

// Turns facts gathered beforehand about one serial device, one account and the running programs
// into a yes or no (mayOpen) and into a list of reasons with steps to take (diagnosePort). Both go
// through the same helpers for permission and locks, so a change in one of these helpers reaches
// the verdict and the advice alike. diagnosePort stops early for a device that is missing or no
// serial port; otherwise it gathers what the permission, lock, busy, brltty and ModemManager
// helpers have to say, and an empty std::optional from one of them means nothing to report. Two
// more functions look at the machine as a whole: one when there is no adapter device, one when an
// adapter is plugged in without a port. The functions share no changing state, only two constant
// texts, and the facts are passed in as constants.
bool operator==(UsbId a, UsbId b)
{
    return a.vendor == b.vendor && a.product == b.product;
}

namespace {

// Pads with zeros to four lowercase digits, so 0x0403 becomes "0403" and not "403". udev compares
// ids as text in just this form, so a shorter or uppercase id would never match in a rule.
QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString idText(UsbId id)
{
    return hex4(id.vendor) + QLatin1Char(':') + hex4(id.product);
}

// ATTRS, unlike ATTR, also looks at the parent devices: the ids belong to the USB device above the
// tty, not to the tty itself. This is only the matching half of a rule; callers append the
// assignments after a comma.
QString usbMatch(UsbId id)
{
    return QStringLiteral("SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"%1\", "
                          "ATTRS{idProduct}==\"%2\"")
        .arg(hex4(id.vendor), hex4(id.product));
}

// Works on the text alone, so it also holds for a device that is gone: "/dev/ttyUSB0" gives
// "ttyUSB0".
QString deviceName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The comparison is exact and minds upper and lower case. The kernel cuts the names in
// /proc/<pid>/comm to 15 characters, so a longer name passed here would never match;
// "ModemManager" has 12.
bool isRunning(const SystemFacts &system, const QString &name)
{
    return std::any_of(system.processes.cbegin(), system.processes.cend(),
                       [&name](const Process &p) { return p.name == name; });
}

// Gives, for example, "minicom (pid 812), screen (pid 901)". An empty list gives an empty text,
// which would leave a hole in the sentence, so busyAdvice checks for that before it calls this.
QString namesOf(const QList<Process> &processes)
{
    QStringList names;
    for (const Process &p : processes)
        names << QStringLiteral("%1 (pid %2)").arg(p.name).arg(p.pid);
    return names.join(QLatin1String(", "));
}

// strerror answers in the encoding of the current locale, hence fromLocal8Bit.
QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The rule is full of double quotes, so the shell command wraps it in single quotes; a rule that
// held a single quote would end the text too early. The file is written by tee under sudo because
// a plain ">" would be opened by the user's own shell, without root's rights.
QString udevRuleCommand(const QString &rule, const QString &fileName)
{
    return QStringLiteral("  echo '%1' | sudo tee /etc/udev/rules.d/%2").arg(rule, fileName);
}

// The reload makes udev read the new rule file, and the trigger replays the events of devices that
// are already there. Without the trigger, the rule would wait for the next plug-in.
const QString reloadUdev =
    QStringLiteral("  sudo udevadm control --reload-rules && sudo udevadm trigger");

// Starts in lower case because it continues the usermod line that comes before it in both places
// where it is used.
const QString loginAgain = QStringLiteral(
    "then log out and log in again (or restart the computer): a new group counts only "
    "for new logins.");

// A group id without a name is shown as its number, so that the sentences and commands built from
// it have no gap.
QString groupLabel(const PortFacts &port)
{
    return port.groupName.isEmpty() ? QString::number(port.groupId) : port.groupName;
}

// How the advice names the account: "your account (alice)", or the one given by --user.
QString accountText(const UserFacts &user)
{
    return user.namedAccount ? QStringLiteral("the account %1").arg(user.userName)
                             : QStringLiteral("your account (%1)").arg(user.userName);
}

// "$USER" stays as it is in the printed command. The user's shell fills it in before sudo starts,
// so it names the user and not root.
QString accountArgument(const UserFacts &user)
{
    return user.namedAccount ? user.userName : QStringLiteral("$USER");
}

// Whether the device's owner, group and mode let the user read and write it.
bool modeAllows(const PortFacts &port, const UserFacts &user)
{
    // The kernel lets root past the mode bits, so they are not looked at.
    if (user.userId == 0)
        return true;
    // As in the kernel, the first class that fits decides alone: the owner of a device with mode
    // 0060 is refused here even when a member of its group. Both bits are needed, since the panel
    // reads and writes.
    if (port.ownerId == user.userId)
        return (port.mode & S_IRUSR) && (port.mode & S_IWUSR);
    // Uses the groups of the session, not those of /etc/group, as only the former count when a
    // device is opened. With mode 0660 a member gets true, with 0640 false, and a member never
    // falls through to the bits for others.
    if (user.sessionGroups.contains(port.groupId))
        return (port.mode & S_IRGRP) && (port.mode & S_IWGRP);
    return (port.mode & S_IROTH) && (port.mode & S_IWOTH);
}

// For an account given by name, the access test and the open attempt say nothing, since another
// account made them; the mode bits decide instead. For the running user the real results count,
// which also covers access control lists that the mode does not show. Other errors, such as EBUSY,
// are no denial. As accessAllowed starts out false, facts that were never filled in count as
// denied.
bool permissionDenied(const PortFacts &port, const UserFacts &user)
{
    if (user.namedAccount)
        return !modeAllows(port, user);
    return !port.accessAllowed || port.openError == EACCES || port.openError == EPERM;
}

Advice noGroupAccessAdvice(const PortFacts &port, const UserFacts &user)
{
    const QString owner = port.ownerName.isEmpty() ? QStringLiteral("root") : port.ownerName;
    Advice advice{Problem::NoGroupAccess,
                  QStringLiteral("The device gives no group read and write access, so only "
                                 "its owner (%1) may open it.")
                      .arg(owner),
                  {}};
    // portKind also says UsbAdapter on the strength of a ttyUSB or ttyACM name alone, so the ids
    // may be missing even then. They must be checked before they are dereferenced for the rule;
    // the next branch takes the adapters without ids.
    if (portKind(port) == PortKind::UsbAdapter && port.usbId) {
        advice.fix << QStringLiteral("Have udev give this adapter to the dialout group on "
                                     "every plug-in (chmod lasts only until it is unplugged):")
                   << udevRuleCommand(permissionRule(*port.usbId),
                                      QStringLiteral("50-rovanta-serial.rules"))
                   << reloadUdev << QStringLiteral("and, if not in dialout yet:")
                   << QStringLiteral("  sudo usermod -aG dialout %1").arg(accountArgument(user))
                   << loginAgain;
    } else if (portKind(port) == PortKind::UsbAdapter) {
        advice.fix << QStringLiteral("Its USB vendor and product ids could not be read, which "
                                     "a udev rule needs; this shows them (ID_VENDOR_ID, "
                                     "ID_MODEL_ID), then run rovanta-port-doctor again:")
                   << QStringLiteral("  udevadm info -q property -n %1").arg(port.path);
    } else {
        advice.fix << QStringLiteral("This is not a USB serial adapter: the robot's adapter "
                                     "shows as /dev/ttyUSB* or /dev/ttyACM*. Plug it in and "
                                     "run rovanta-port-doctor again.");
    }
    return advice;
}

// The pseudo-terminal of a simulator that another account started.
// Never advise running anything as root: when root owns it, the simulator is started
// again as the panel's account.
Advice otherUsersTerminalAdvice(const PortFacts &port, const UserFacts &user)
{
    // Either sign is enough, the id or the name. In that case the second choice, running the panel
    // as the owner, is left out of the advice.
    const bool rootOwns = port.ownerId == 0 || port.ownerName == QLatin1String("root");
    const QString start = QStringLiteral("Start robot-sim as %1 (the account that runs the "
                                         "panel)")
                              .arg(user.userName);
    // With the terminal owned by bob and the panel run by alice, the fix reads "Start robot-sim as
    // alice (the account that runs the panel), or the panel as bob."
    return {Problem::OtherUsersTerminal,
            QStringLiteral("This pseudo-terminal belongs to %1, and only its owner may open "
                           "it.")
                .arg(port.ownerName),
            {rootOwns ? start + QLatin1Char('.')
                      : start + QStringLiteral(", or the panel as %1.").arg(port.ownerName)}};
}

// Expects that permissionDenied was true. The cases go from the device to the account to the login
// session, and each one relies on those before it having been ruled out, so their order matters.
Advice permissionAdvice(const PortFacts &port, const UserFacts &user)
{
    // Who may use a pseudo-terminal is settled by its owner and not by a group that one could
    // join, so it leaves before the group checks.
    if (portKind(port) == PortKind::PseudoTerminal)
        return otherUsersTerminalAdvice(port, user);
    // The root group counts as no group at all, so that nobody is told to join it. Mode 0660 with
    // group 20 passes; mode 0660 with group 0, or mode 0620, goes on to noGroupAccessAdvice.
    const bool groupMayUse = (port.mode & S_IRGRP) && (port.mode & S_IWGRP) && port.groupId != 0;
    const QString group = groupLabel(port);
    if (!groupMayUse)
        return noGroupAccessAdvice(port, user);
    // Asks for the account's groups as they are listed now. Someone who has already run usermod
    // but not logged in again passes this check and is caught by the next one, instead of being
    // told to run usermod twice.
    if (!user.accountGroups.contains(port.groupId)) {
        return {Problem::NotInGroup,
                QStringLiteral("The device belongs to the group %1, and %2 is not in that "
                               "group.")
                    .arg(group, accountText(user)),
                {user.namedAccount ? QStringLiteral("Add the account to the group:")
                                   : QStringLiteral("Add yourself to the group:"),
                 QStringLiteral("  sudo usermod -aG %1 %2").arg(group, accountArgument(user)),
                 loginAgain}};
    }
    // The groups of a process are set at login and inherited from there. newgrp starts a new shell
    // that has the group, which is why the panel must then be started from that very shell.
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
    // Group and session are both in order, so something beyond the mode bits refuses. The denial
    // may come from accessAllowed alone, with openError still 0; EACCES then stands in, as the
    // text for 0 would speak of success.
    return {Problem::OpenFailed,
            QStringLiteral("You are in the group %1, yet opening the device was refused: %2.")
                .arg(group, errorText(port.openError != 0 ? port.openError : EACCES)),
            {QStringLiteral("An access control list or a security module may refuse it; "
                            "look at:"),
             QStringLiteral("  getfacl %1").arg(port.path)}};
}

// The program named in the lock file: Qt's lock files hold the pid, then the program's
// name, then the host.
QString lockProgram(const PortFacts &port)
{
    // "4711\nminicom\nhost\n" gives "minicom". A lock with only a pid gives an empty name, with or
    // without a line break after it: "4711" has no second part, and in "4711\n" the second part is
    // empty.
    const QList<QByteArray> lines = port.lockContents.split('\n');
    return lines.size() > 1 ? QString::fromLocal8Bit(lines.at(1).trimmed()) : QString();
}

// A lock file that no running program holds. Qt's serial port removes it before it
// opens the port, which fails ("Permission error while locking the device") when the
// file is another account's: the lock folder is sticky, so only its owner may remove it.
bool lockIsRemovable(const PortFacts &port, const UserFacts &user)
{
    // An owner whose name is not known does not count as another account, so such a lock is taken
    // to be removable. Root may remove files from a sticky folder whoever owns them.
    return user.userId == 0 || port.lockOwnerName.isEmpty()
        || port.lockOwnerName == user.userName;
}

Advice heldLockAdvice(const PortFacts &port, const UserFacts &user)
{
    const Process &holder = port.lockHolder;
    // The name of the running process comes first, then the one written in the lock file, and the
    // next lines fall back on "a program" when both are empty.
    QString name = holder.name.isEmpty() ? lockProgram(port) : holder.name;
    if (name.isEmpty())
        name = QStringLiteral("a program");
    const QString close = name == QLatin1String("rovanta-panel")
        ? QStringLiteral("Another Rovanta panel has the port: press Close there, or quit it.")
        : QStringLiteral("Close %1 (or its connection) first: the panel does not open a "
                         "port that another program has locked.")
              .arg(name);
    // Names the account only when it is known and is not the user's own. The text begins with a
    // space because it goes right after the number: "(pid 812 of the account bob)", or just "(pid
    // 812)".
    const QString account = holder.user.isEmpty() || holder.user == user.userName
        ? QString()
        : QStringLiteral(" of the account %1").arg(holder.user);
    return {Problem::LockHeld,
            QStringLiteral("The port is busy: the lock file %1 is held by %2 (pid %3%4), "
                           "which is running.")
                .arg(port.lockPath, name)
                .arg(holder.pid)
                .arg(account),
            {close}};
}

// Used for a lock that no running program holds. The cause is worded once and goes into both
// messages; they differ in whether the user may remove the file or needs sudo for it.
Advice staleLockAdvice(const PortFacts &port, const UserFacts &user)
{
    const qint64 pid = port.lockHolder.pid;
    const QString program = lockProgram(port);
    // A pid of 0 means that no process id could be read from the file. With pid 4711 and the name
    // minicom this gives "its program minicom (pid 4711) is no longer running"; without a name,
    // the extra space goes too.
    const QString owner = pid > 0
        ? QStringLiteral("its program%1 (pid %2) is no longer running")
              .arg(program.isEmpty() ? QString() : QLatin1Char(' ') + program)
              .arg(pid)
        : QStringLiteral("the process id in it cannot be read");
    if (!lockIsRemovable(port, user)) {
        return {Problem::StaleLock,
                QStringLiteral("The lock file %1 was left behind: %2. It belongs to the "
                               "account %3, so the panel may not remove it and says "
                               "\"Permission error while locking the device\".")
                    .arg(port.lockPath, owner, port.lockOwnerName),
                {QStringLiteral("Remove it:"),
                 QStringLiteral("  sudo rm %1").arg(port.lockPath)}};
    }
    return {Problem::StaleLock,
            QStringLiteral("The lock file %1 was left behind: %2.").arg(port.lockPath, owner),
            {QStringLiteral("The panel removes such a lock itself; other programs may "
                            "refuse the port until it is gone:"),
             QStringLiteral("  rm %1").arg(port.lockPath)}};
}

// Anyone may write in the lock folder, so anyone may plant something there that no
// program can take as a lock: the port cannot be locked until it is removed.
Advice lockInTheWayAdvice(const PortFacts &port)
{
    const bool notAFile = port.lockKind == rovanta::detail::LockState::Kind::NotAFile;
    const QString owner = port.lockOwnerName.isEmpty()
        ? QString()
        : QStringLiteral(" (it belongs to %1)").arg(port.lockOwnerName);
    // The parentheses around the choice let the same arg() call fill whichever text was picked,
    // before the shared ending is added. The removal uses -r because a folder may sit at the path,
    // and ls comes first so that the user sees what is about to go.
    return {notAFile ? Problem::LockNotAFile : Problem::LockUnreadable,
            (notAFile ? QStringLiteral("Something other than a lock file (a FIFO, a folder "
                                       "or a link) sits at the port's lock path %1%2")
                      : QStringLiteral("The port's lock file %1 cannot be read%2"))
                    .arg(port.lockPath, owner)
                + QStringLiteral(", so no program can tell whether the port is free or "
                                 "lock it."),
            {QStringLiteral("Look at what it is, then remove it:"),
             QStringLiteral("  ls -l %1").arg(port.lockPath),
             QStringLiteral("  sudo rm -r %1").arg(port.lockPath)}};
}

// An empty result means that no lock stands in the way. mayOpen looks at the problem in the
// result, since a stale lock does not always keep the panel out.
std::optional<Advice> lockAdvice(const PortFacts &port, const UserFacts &user,
                                 const SystemFacts &system)
{
    using Kind = rovanta::detail::LockState::Kind;
    switch (port.lockKind) {
    case Kind::Free:
        return {};
    case Kind::Held:
        // A lock held by this very process is not another program's claim on the port.
        if (port.lockHolder.pid == system.ownPid)
            return {};
        return heldLockAdvice(port, user);
    case Kind::Stale:
        return staleLockAdvice(port, user);
    case Kind::NotAFile:
    case Kind::Unreadable:
        return lockInTheWayAdvice(port);
    }
    // Reached only for a value that the cases do not name. The switch has no default, so that a
    // compiler can warn when Kind gains a value that is not handled here.
    return {};
}

// Speaks up only when no folder can be written and no lock path is set either. With a lock path
// there is something concrete to look at, and lockAdvice judges that.
std::optional<Advice> lockFolderAdvice(const PortFacts &port, const UserFacts &user)
{
    if (!user.lockFolder.isEmpty() || !port.lockPath.isEmpty())
        return {};
    // The mode 1777 in the last step is the drwxrwxrwt of the first: 777 lets everyone read, write
    // and enter, and the leading 1 is the sticky bit, which keeps users from removing each other's
    // files.
    return Advice{Problem::NoLockFolder,
                  QStringLiteral("%1 may write in none of the lock folders (/run/lock, "
                                 "/var/lock, /tmp, ...), so the panel cannot lock the port "
                                 "and says \"Permission error while locking the device\".")
                      .arg(user.namedAccount ? user.userName : QStringLiteral("You")),
                  {QStringLiteral("This should show drwxrwxrwt (everyone may write, each their "
                                  "own files):"),
                   QStringLiteral("  ls -ld /run/lock"),
                   QStringLiteral("If not:"),
                   QStringLiteral("  sudo chmod 1777 /run/lock")}};
}

// First works out which other programs count, then drops the case that the lock advice covers, and
// then tells apart a port opened for exclusive use (EBUSY) and one that is merely shared.
std::optional<Advice> busyAdvice(const PortFacts &port, const SystemFacts &system)
{
    const qint64 lockPid = port.lockHolder.pid;
    QList<Process> others;
    const bool terminal = portKind(port) == PortKind::PseudoTerminal;
    for (const Process &p : port.openedBy) {
        // robot-sim keeps its own line open, which takes nothing from the panel.
        if (p.pid != system.ownPid && !(terminal && p.name == QLatin1String("robot-sim")))
            others << p;
    }
    // all_of is true for an empty list, so the check for emptiness must come first; otherwise a
    // held lock would hide the advice for a port whose user cannot be seen. If the lock names pid
    // 812 and only 812 has the port open, nothing is added here; if 901 has it open too, both are
    // listed.
    const bool onlyLockHolder = !others.isEmpty()
        && std::all_of(others.cbegin(), others.cend(),
                       [lockPid](const Process &p) { return p.pid == lockPid; });
    if (onlyLockHolder && port.lockKind == rovanta::detail::LockState::Kind::Held)
        return {}; // the lock advice already names it
    if (port.openError == EBUSY) {
        // EBUSY proves that someone has the port, yet the list can be empty: Linux does not let an
        // ordinary user see which files the processes of other accounts have open. That is why the
        // command uses sudo.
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
    // From here on the port was not reported as busy, so others that have it open do not stop the
    // panel from opening it; they take bytes away from it, since each byte goes to one reader
    // only.
    if (others.isEmpty())
        return {};
    return Advice{Problem::Busy,
                  QStringLiteral("%1 also has the port open: whatever it reads, such as the "
                                 "robot's replies, never reaches the panel.")
                      .arg(namesOf(others)),
                  {QStringLiteral("Close %1 before you use the panel.").arg(namesOf(others))}};
}

// Shared by the advice for a port that brltty may take and for an adapter that it has probably
// taken. The link to /dev/null works because a file in /etc/udev/rules.d replaces the one of the
// same name in the system's own rules folder, and an empty rule file does nothing.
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

// Being installed is enough, as udev can start brltty at the moment an adapter is plugged in. The
// look at the processes also catches one that was not found as installed.
bool brlttyPresent(const SystemFacts &system)
{
    return system.brlttyInstalled || isRunning(system, QStringLiteral("brltty"));
}

// A warning ahead of time: it is given even when the port works at present. A chip name that is
// not empty implies that usbId is set, which is what allows the dereference below.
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

// Only ACM devices are warned about, and only while ModemManager is running.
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
    // The rule finds the adapter by its ids, so without them only the waiting and the switching
    // off remain. ID_MM_DEVICE_IGNORE is a udev property that ModemManager reads to leave a device
    // alone.
    if (port.usbId) {
        advice.fix << udevRuleCommand(usbMatch(*port.usbId)
                                          + QStringLiteral(", ENV{ID_MM_DEVICE_IGNORE}=\"1\""),
                                      QStringLiteral("50-rovanta-no-modem.rules"))
                   << reloadUdev;
    }
    advice.fix << QStringLiteral("Without a mobile modem, ModemManager can also be switched "
                                 "off:")
               << QStringLiteral("  sudo systemctl disable --now ModemManager");
    return advice;
}

Advice missingAdvice(const PortFacts &port)
{
    // portKind prefers the target of a link, so /tmp/robot that still points to a vanished
    // /dev/pts/3 counts as a pseudo-terminal and gets the advice about the simulator, not the one
    // about plugging in.
    if (portKind(port) == PortKind::PseudoTerminal) {
        const QString gone = port.target.isEmpty()
            ? QStringLiteral("%1 does not exist (any more).").arg(port.path)
            : QStringLiteral("%1 leads to %2, which does not exist (any more).")
                  .arg(port.path, port.target);
        return {Problem::Missing,
                gone + QStringLiteral(" This is a pseudo-terminal, such as robot-sim's: it "
                                      "exists only while its robot-sim runs."),
                {QStringLiteral("Start robot-sim again and type the path it prints:"),
                 QStringLiteral("  robot-sim --link /tmp/robot")}};
    }
    return {Problem::Missing,
            QStringLiteral("%1 does not exist (any more).").arg(port.path),
            {QStringLiteral("Check that the robot is plugged in and switched on, and use a "
                            "path that this lists:"),
             QStringLiteral("  ls /dev/ttyUSB* /dev/ttyACM*")}};
}

Advice notASerialPortAdvice(const PortFacts &port)
{
    // The starting text fits a character device that is no terminal, such as /dev/null; the tests
    // below replace it for other kinds of file. The mode holds the file type besides the
    // permission bits, which is what the S_IS macros read.
    QString what = QStringLiteral("a device that is no terminal");
    if (S_ISREG(port.mode))
        what = QStringLiteral("a regular file");
    else if (S_ISDIR(port.mode))
        what = QStringLiteral("a folder");
    else if (!S_ISCHR(port.mode))
        what = QStringLiteral("not a device");
    return {Problem::NotASerialPort,
            QStringLiteral("%1 is not a serial port: it is %2.").arg(port.path, what),
            {QStringLiteral("Give the robot's port: its USB adapter's /dev/ttyUSB* or "
                            "/dev/ttyACM* (this lists them), or the path robot-sim prints:"),
             QStringLiteral("  ls /dev/ttyUSB* /dev/ttyACM*")}};
}

// Both halves are needed: a regular file fails the first, while /dev/null is a character device
// and is caught only by notATerminal. A mode of 0 is no character device either.
bool isSerialPort(const PortFacts &port)
{
    return S_ISCHR(port.mode) && !port.notATerminal;
}

// For errors that are neither a refusal nor EBUSY, such as EIO. openError must not be 0 here, or
// the text would report a success as the failure.
Advice openFailedAdvice(const PortFacts &port)
{
    return {Problem::OpenFailed,
            QStringLiteral("Opening it failed: %1.").arg(errorText(port.openError)),
            {QStringLiteral("Unplug the adapter and plug it in again; the last lines of this "
                            "tell what the system makes of it:"),
             QStringLiteral("  sudo dmesg | tail")}};
}

} // namespace

// The naming rule itself lives in the client library, so that both look for the same file; this
// only converts the path to the file system's encoding and back. The temporary string behind
// c_str() lasts until the end of the full expression, long enough for decodeName to read it.
QString lockFileName(const QString &devicePath)
{
    return QFile::decodeName(
        rovanta::detail::lockFileName(QFile::encodeName(devicePath).toStdString()).c_str());
}

// toStdString keeps zero bytes, which the binary form needs: on a little-endian machine pid 812
// (0x032c) is stored as 2c 03 00 00.
qint64 lockOwnerPid(const QByteArray &contents)
{
    return rovanta::detail::lockFilePid(contents.toStdString());
}

// Vendor and product must both match: 1a86:7523 gives "CH340", while 1a86:5523 gives the empty
// text that callers take as a no. Adding a pair here also widens brlttyAdvice, adapterChip and
// diagnoseUnlistedAdapters.
QString brlttyProneChip(std::optional<UsbId> id)
{
    if (id && *id == UsbId{0x1a86, 0x7523})
        return QStringLiteral("CH340");
    if (id && *id == UsbId{0x10c4, 0xea60})
        return QStringLiteral("CP210x");
    return {};
}

PortKind portKind(const PortFacts &port)
{
    // A link is judged by where it leads: /tmp/robot with the target /dev/pts/3 is a
    // pseudo-terminal.
    const QString device = port.target.isEmpty() ? port.path : port.target;
    const QString name = deviceName(device);
    // Compares the whole path, since the file name of /dev/pts/3 is only "3" and tells nothing.
    if (device.startsWith(QLatin1String("/dev/pts/")))
        return PortKind::PseudoTerminal;
    // Known USB ids are enough whatever the name is, and the name is enough when the ids could not
    // be read.
    if (port.usbId || name.startsWith(QLatin1String("ttyUSB"))
        || name.startsWith(QLatin1String("ttyACM")))
        return PortKind::UsbAdapter;
    if (name.startsWith(QLatin1String("ttyS")))
        return PortKind::BuiltIn;
    return PortKind::Other;
}

// Asks for the exact pair first and only then goes by the vendor, so the more precise name wins:
// 1a86:7523 is "CH340", any other product of 1a86 is "CH34x".
QString adapterChip(std::optional<UsbId> id)
{
    if (!id)
        return {};
    const QString brltty = brlttyProneChip(id);
    if (!brltty.isEmpty())
        return brltty;
    if (id->vendor == 0x1a86)
        return QStringLiteral("CH34x");
    if (id->vendor == 0x0403)
        return QStringLiteral("FTDI");
    if (id->vendor == 0x067b)
        return QStringLiteral("PL2303");
    if (id->vendor == 0x10c4)
        return QStringLiteral("CP210x");
    return {};
}

// In a udev rule "==" compares and "=" assigns: the first part picks the adapter, this part sets
// its group and mode. Mode 0660 lets the owner and the group read and write and shuts out all
// others.
QString permissionRule(UsbId id)
{
    return usbMatch(id) + QStringLiteral(", GROUP=\"dialout\", MODE=\"0660\"");
}

bool mayOpen(const PortFacts &port, const UserFacts &user, const SystemFacts &system)
{
    // A missing device is ruled out first, as its mode and owner would mean nothing.
    if (!port.exists || !isSerialPort(port) || permissionDenied(port, user))
        return false;
    // For the running user the attempt to open is the best proof, so any error is a no.
    if (!user.namedAccount && port.openError != 0)
        return false;
    // The attempt was made by a different account, so its other errors do not apply to the one
    // named. EBUSY does, because it tells of the port and not of who asked.
    if (user.namedAccount && port.openError == EBUSY)
        return false;
    if (lockFolderAdvice(port, user))
        return false;
    const std::optional<Advice> lock = lockAdvice(port, user, system);
    // A stale lock that the account may remove does not count against it, since the panel clears
    // it away before opening. So this can be true while diagnosePort still lists a StaleLock.
    return !lock || (lock->problem == Problem::StaleLock && lockIsRemovable(port, user));
}

QList<Advice> diagnosePort(const PortFacts &port, const UserFacts &user,
                           const SystemFacts &system)
{
    // ENOENT is checked as well because a device can be unplugged between being found and being
    // opened. The other facts are then worthless, so this advice stands alone.
    if (!port.exists || port.openError == ENOENT)
        return {missingAdvice(port)};
    if (!isSerialPort(port))
        return {notASerialPortAdvice(port)};

    QList<Advice> advice;
    // Explains a failed open once at most: a refusal goes to permissionAdvice and other errors to
    // openFailedAdvice. EBUSY is left for busyAdvice, which can name the programs, and for a named
    // account the error is skipped because the attempt was not made by it.
    if (permissionDenied(port, user))
        advice << permissionAdvice(port, user);
    else if (port.openError != 0 && port.openError != EBUSY && !user.namedAccount)
        advice << openFailedAdvice(port);
    // The order of this list is the order in which the user reads the advice: what blocks the port
    // first, then what may disturb it. The checks do not exclude one another, so one port can get
    // several entries.
    for (const auto &more : {lockAdvice(port, user, system), lockFolderAdvice(port, user),
                             busyAdvice(port, system), brlttyAdvice(port, system),
                             modemManagerAdvice(port, system)}) {
        if (more)
            advice << *more;
    }
    return advice;
}

// One ttyUSB or ttyACM device is enough for silence, whether or not it can be opened; diagnosePort
// judges that.
std::optional<Advice> diagnoseMissingAdapter(const SystemFacts &system)
{
    if (!system.usbSerialDevices.isEmpty())
        return {};
    // The steps follow the path of the signal, from the cable through the chip's ids and the
    // kernel's messages to the driver, so each one makes sense only once the one before it has
    // passed.
    return Advice{
        Problem::NoAdapter,
        QStringLiteral("No USB serial adapter: there is no /dev/ttyUSB* or /dev/ttyACM* "
                       "device, so the system has not found the robot's adapter."),
        {QStringLiteral("1. The cable carries data (cables that only charge are common). "
                        "Run this, plug the robot in (switched on), and run it again:"),
         QStringLiteral("  lsusb"),
         QStringLiteral("A new line means that data flows; no new line: try a cable that you "
                        "know carries data (one that moves files to a phone), or another USB "
                        "socket."),
         QStringLiteral("2. The new line names the adapter's chip: 1a86:7523 is a CH340, "
                        "10c4:ea60 a CP210x, 0403:6001 an FTDI, and a board that speaks "
                        "CDC-ACM (such as 2341:0043) gets /dev/ttyACM0."),
         QStringLiteral("3. The kernel attaches it. Watch its messages while you plug the "
                        "robot in (Ctrl+C ends):"),
         QStringLiteral("  sudo dmesg --follow"),
         QStringLiteral("\"now attached to ttyUSB0\" or \"ttyACM0: USB ACM device\": the port "
                        "is there, run rovanta-port-doctor again. \"brltty\" in the lines "
                        "(\"interface 0 claimed by ch341 while 'brltty' sets config\"): brltty "
                        "took it, remove it with: sudo apt-get remove brltty. Only \"new "
                        "full-speed USB device\": no driver took it, see 4."),
         QStringLiteral("4. The kernel has the driver:"),
         QStringLiteral("  modinfo ch341 cp210x ftdi_sio cdc_acm | grep filename"),
         QStringLiteral("One filename line for each driver it has; \"Module ch341 not found\" "
                        "means this kernel lacks that chip's driver: install the "
                        "distribution's standard kernel (on Debian: linux-image-amd64).")}};
}

// Compares how often an id is on the USB bus with how many ports carry it. usbDevices must
// therefore hold one entry for each device, repeats included, and ports must hold the full list,
// or adapters that work would be reported.
QList<Advice> diagnoseUnlistedAdapters(const QList<UsbId> &usbDevices,
                                       const QList<PortFacts> &ports,
                                       const SystemFacts &system)
{
    QList<Advice> advice;
    QList<UsbId> done;
    for (const UsbId id : usbDevices) {
        const QString chip = brlttyProneChip(id);
        // Looks only at the chips that brlttyProneChip knows. The done list gives each id one
        // entry even when several such adapters are plugged in.
        if (chip.isEmpty() || done.contains(id))
            continue;
        done << id;
        const auto plugged = usbDevices.count(id);
        const auto listed = std::count_if(ports.cbegin(), ports.cend(), [id](const PortFacts &p) {
            return p.usbId && *p.usbId == id;
        });
        // With two 1a86:7523 adapters and one port, 1 >= 2 is false and advice is given; with two
        // ports nothing is missing. Which of the two lacks its port cannot be told from the
        // counts.
        if (listed >= plugged)
            continue;
        const QString adapter = QStringLiteral("A %1 USB serial adapter (%2) is plugged in but "
                                               "has no serial port")
                                    .arg(chip, idText(id));
        // The same missing port gets a different cause and fix depending on brltty: with it
        // present it is the likely culprit, without it the kernel's messages are the next place to
        // look.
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
