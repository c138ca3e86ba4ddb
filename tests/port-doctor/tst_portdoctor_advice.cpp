// SPDX-License-Identifier: GPL-3.0-or-later
// The port doctor's judgement over plain facts, as tables of machine states: for each
// way a port can be kept from the user (or from an account checked with --user), the
// verdict, the problems named and the fix offered; the checklist when no adapter is
// there; and the lock file helpers that tie a port to the program holding it.
#include "samplefacts.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace PortDoctor;

namespace {

// Spells a Problem out so that a failed comparison prints names, not numbers. The switch has no
// default, so a compiler that checks enum switches can point out an enumerator without a case;
// until it gets one, it shows as "?".
QString problemName(Problem problem)
{
    switch (problem) {
    case Problem::Missing: return QStringLiteral("Missing");
    case Problem::NotInGroup: return QStringLiteral("NotInGroup");
    case Problem::GroupNotInSession: return QStringLiteral("GroupNotInSession");
    case Problem::NoGroupAccess: return QStringLiteral("NoGroupAccess");
    case Problem::OpenFailed: return QStringLiteral("OpenFailed");
    case Problem::LockHeld: return QStringLiteral("LockHeld");
    case Problem::StaleLock: return QStringLiteral("StaleLock");
    case Problem::Busy: return QStringLiteral("Busy");
    case Problem::Brltty: return QStringLiteral("Brltty");
    case Problem::ModemManager: return QStringLiteral("ModemManager");
    case Problem::NoPort: return QStringLiteral("NoPort");
    case Problem::NoAdapter: return QStringLiteral("NoAdapter");
    case Problem::OtherUsersTerminal: return QStringLiteral("OtherUsersTerminal");
    case Problem::NoLockFolder: return QStringLiteral("NoLockFolder");
    case Problem::LockNotAFile: return QStringLiteral("LockNotAFile");
    case Problem::LockUnreadable: return QStringLiteral("LockUnreadable");
    case Problem::NotASerialPort: return QStringLiteral("NotASerialPort");
    }
    return QStringLiteral("?");
}

// Keeps the order of the advice and joins it with commas, so tables check both which problems are
// named and in what order: "NotInGroup,Brltty" does not match "Brltty,NotInGroup". No advice gives
// an empty string.
QString problemNames(const QList<Advice> &advice)
{
    QStringList names;
    for (const Advice &item : advice)
        names << problemName(item.problem);
    return names.join(QLatin1Char(','));
}

// Puts each reason and each line of its fix on a line of its own. A fragment may match in either,
// but not across two lines; commands are looked for with their two leading spaces, as the advice
// prints them.
QString adviceText(const QList<Advice> &advice)
{
    QStringList lines;
    for (const Advice &item : advice)
        lines << item.why << item.fix;
    return lines.join(QLatin1Char('\n'));
}

using LockKind = rovanta::detail::LockState::Kind;

// A lock file whose process no longer runs (or that names none), as inspectLock finds it.
PortFacts withLock(PortFacts port, const QByteArray &contents,
                   const QString &owner = QStringLiteral("alice"))
{
    port.lockKind = LockKind::Stale;
    port.lockPath = QStringLiteral("/run/lock/LCK..ttyUSB0");
    port.lockContents = contents;
    port.lockOwnerName = owner;
    // The holder comes from the contents through the function that lockOwnerPid() tests: "99999\n"
    // gives pid 99999, and text without a number gives 0. Its name is not filled in here.
    port.lockHolder = Process{lockOwnerPid(contents)};
    return port;
}

// A lock whose process runs, whatever that process is.
PortFacts heldLock(PortFacts port, const Process &holder, const QByteArray &contents = {})
{
    // withLock() fills in path, contents and owner first. Without contents the holder's pid is
    // written in decimal, and without a user the file belongs to alice: {1234, "minicom", "bob"}
    // gives "1234" owned by bob.
    port = withLock(port, contents.isEmpty() ? QByteArray::number(holder.pid) : contents,
                    holder.user.isEmpty() ? QStringLiteral("alice") : holder.user);
    // These two assignments must follow withLock(), which has just set the kind to Stale and a
    // holder known by pid alone.
    port.lockKind = LockKind::Held;
    port.lockHolder = holder;
    return port;
}

// Something at the lock path that is no lock file one can read.
PortFacts lockInTheWay(PortFacts port, LockKind kind, const QString &owner)
{
    // Contents and holder stay as the port had them, since nothing could be read from such a path.
    port.lockKind = kind;
    port.lockPath = QStringLiteral("/run/lock/LCK..ttyUSB0");
    port.lockOwnerName = owner;
    return port;
}

// All three values go into one arg() call, which replaces them in a single pass; a percent sign
// and digit inside the advice text is then not taken for a placeholder.
QString failureMessage(const QString &fragment, const QString &text, bool wanted)
{
    return QStringLiteral("\"%1\" %2 in:\n%3")
        .arg(fragment, wanted ? QStringLiteral("expected") : QStringLiteral("not expected"),
             text);
}

// Sets what trying to open the port gave and who has it open. An error of 0 with holders means a
// port that is shared, EBUSY one that is used exclusively. The list replaces the port's earlier
// one, and accessAllowed is left alone.
PortFacts openedBy(PortFacts port, int openError, QList<Process> holders)
{
    port.openError = openError;
    port.openedBy = holders;
    return port;
}

} // namespace

// Qt Test runs each slot once for every row of the slot with the same name and "_data", and QFETCH
// takes the values by column name. The class has no fields, so no row depends on another. Rows
// start from the Sample facts, change a copy, and compare the advice given with the advice
// expected.
class TestPortDoctorAdvice : public QObject
{
    Q_OBJECT

private slots:
    void diagnosePort_data();
    void diagnosePort();
    void neverUdevWhereItCannotHelp_data();
    void neverUdevWhereItCannotHelp();
    void neverRunAsRoot_data();
    void neverRunAsRoot();
    void missingAdapter_data();
    void missingAdapter();
    void unlistedAdapters_data();
    void unlistedAdapters();
    void lockFileName_data();
    void lockFileName();
    void lockOwnerPid_data();
    void lockOwnerPid();
};

// Each row gives three sets of facts, then whether the port may be opened, the exact list of
// problems, and a fragment of the advice. Values must be streamed in the order and with the types
// of the columns; plain string literals are stored as QString.
void TestPortDoctorAdvice::diagnosePort_data()
{
    // Columns of the project's own types work because samplefacts.h declares them as metatypes.
    QTest::addColumn<PortFacts>("port");
    QTest::addColumn<UserFacts>("user");
    QTest::addColumn<SystemFacts>("system");
    // Kept apart from the problems because some advice is only a warning: a stale lock of one's
    // own or a shared reader is named although the port may be opened.
    QTest::addColumn<bool>("mayOpen");
    QTest::addColumn<QString>("problems");
    QTest::addColumn<QString>("fixText");

    using namespace Sample;
    const SystemFacts quiet = quietSystem();

    QTest::newRow("nothing in the way")
        << usbPort() << alice() << quiet << true << QString() << QString();

    // Permissions.
    QTest::newRow("not in dialout")
        << deniedPort() << aliceWithoutDialout() << quiet << false
        << "NotInGroup" << "  sudo usermod -aG dialout $USER";
    // alice is in dialout but not in uucp, so the advice has to take the group from the device
    // instead of always naming dialout.
    PortFacts uucpPort = deniedPort();
    uucpPort.groupId = 10;
    uucpPort.groupName = QStringLiteral("uucp");
    QTest::newRow("not in the device's own group")
        << uucpPort << alice() << quiet << false
        << "NotInGroup" << "  sudo usermod -aG uucp $USER";
    // The account has the group but the running session does not, as groups are taken on at login.
    // Another usermod would change nothing, so a new login is expected as the fix.
    UserFacts addedLater = aliceWithoutDialout();
    addedLater.accountGroups << dialout;
    QTest::newRow("in dialout since this login")
        << deniedPort() << addedLater << quiet << false
        << "GroupNotInSession" << "Log out and log in again";
    // Group and mode both permit access here, yet the open fails with EACCES. Neither a group nor
    // a mode explains that, so the advice turns to the access control list.
    QTest::newRow("in dialout and still refused")
        << deniedPort() << alice() << quiet << false
        << "OpenFailed" << "  getfacl /dev/ttyUSB0";
    // With mode 0600 no group has any access, so joining one cannot help and a udev rule is
    // expected. The ids must appear as four hex digits: 0x0403 as "0403", not "403".
    PortFacts rootOnly = deniedPort();
    rootOnly.mode = S_IFCHR | 0600;
    rootOnly.groupId = 0;
    rootOnly.groupName = QStringLiteral("root");
    QTest::newRow("root only, USB adapter")
        << rootOnly << alice() << quiet << false << "NoGroupAccess"
        << "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", GROUP=\"dialout\", "
           "MODE=\"0660\"' | sudo tee /etc/udev/rules.d/";
    // Still mode 0600 and group root, but without ids there is nothing for a rule to match; the
    // expected fix looks the device up instead.
    PortFacts rootOnlyNoUsb = rootOnly;
    rootOnlyNoUsb.path = QStringLiteral("/dev/ttyACM0");
    rootOnlyNoUsb.usbId.reset();
    QTest::newRow("root only, no USB ids")
        << rootOnlyNoUsb << alice() << quiet << false
        << "NoGroupAccess" << "  udevadm info -q property -n /dev/ttyACM0";
    // Differs from the row before only in its path, so the name ttyS0 alone must change the advice
    // from a lookup to a pointer at the USB device names.
    PortFacts builtIn = rootOnlyNoUsb;
    builtIn.path = QStringLiteral("/dev/ttyS0");
    QTest::newRow("built-in port, root only")
        << builtIn << alice() << quiet << false
        << "NoGroupAccess" << "the robot's adapter shows as /dev/ttyUSB* or /dev/ttyACM*";
    // 0640 lets dialout read but not write. alice is not in the group either, but joining it would
    // not be enough, so NoGroupAccess is expected and not NotInGroup.
    PortFacts groupReadOnly = deniedPort();
    groupReadOnly.mode = S_IFCHR | 0640;
    QTest::newRow("group may only read")
        << groupReadOnly << aliceWithoutDialout() << quiet << false
        << "NoGroupAccess" << "sudo udevadm control --reload-rules";

    // Locks and other programs.
    QTest::newRow("lock held by a terminal program")
        << heldLock(usbPort(), {1234, "minicom"}, "      1234\n") << alice()
        << systemRunning(1234, "minicom") << false << "LockHeld" << "Close minicom";
    // The holder's name chooses the wording: for another panel the advice is to press Close in it,
    // where minicom is to be closed as a program.
    QTest::newRow("lock held by another panel")
        << heldLock(usbPort(), {1234, "rovanta-panel"}, "1234\nrovanta-panel\nlab-pc\n")
        << alice() << systemRunning(1234, "rovanta-panel") << false << "LockHeld"
        << "press Close there";
    // alice owns this file, so a plain rm is enough and the port still counts as one she may open.
    QTest::newRow("lock of a program that has ended")
        << withLock(usbPort(), "99999\n") << alice() << quiet << true
        << "StaleLock" << "  rm /run/lock/LCK..ttyUSB0";
    QTest::newRow("lock names its ended program")
        << withLock(usbPort(), "99999\nminicom\nlab-pc\n") << alice() << quiet << true
        << "StaleLock" << "its program minicom (pid 99999) is no longer running";
    // The same kind of stale lock, but owned by bob: the verdict turns to false and the removal
    // needs sudo.
    QTest::newRow("ended lock of another account")
        << withLock(usbPort(), "99999\nminicom\nlab-pc\n", "bob") << alice() << quiet
        << false << "StaleLock" << "  sudo rm /run/lock/LCK..ttyUSB0";
    QTest::newRow("ended lock of another account, the panel's message")
        << withLock(usbPort(), "99999\n", "bob") << alice() << quiet << false
        << "StaleLock" << "\"Permission error while locking the device\"";
    // The process is added to the system as well, so that the process list agrees with the lock's
    // holder, account included.
    SystemFacts bobsMinicom = quiet;
    bobsMinicom.processes << Process{1234, "minicom", "bob"};
    QTest::newRow("lock held by another account's program")
        << heldLock(usbPort(), {1234, "minicom", "bob"}) << alice() << bobsMinicom << false
        << "LockHeld" << "minicom (pid 1234 of the account bob), which is running";
    // The library takes such a lock as held too: the process runs, whatever it is.
    QTest::newRow("lock naming a live, unrelated program")
        << heldLock(usbPort(), {1, "systemd", "root"}, "1\nrovanta-panel\nlab-pc\n")
        << alice() << quiet << false << "LockHeld"
        << "The port is busy: the lock file /run/lock/LCK..ttyUSB0 is held by systemd "
           "(pid 1 of the account root)";
    QTest::newRow("FIFO planted at the lock path")
        << lockInTheWay(usbPort(), LockKind::NotAFile, "bob") << alice() << quiet << false
        << "LockNotAFile" << "  sudo rm -r /run/lock/LCK..ttyUSB0";
    QTest::newRow("lock file nobody may read")
        << lockInTheWay(usbPort(), LockKind::Unreadable, "bob") << alice() << quiet << false
        << "LockUnreadable" << "/run/lock/LCK..ttyUSB0 cannot be read (it belongs to bob)";
    // "garbage" holds no number, so the lock stays stale with no program to name, and the advice
    // must say so instead of showing a pid of 0.
    QTest::newRow("lock that cannot be read")
        << withLock(usbPort(), "garbage") << alice() << quiet << true
        << "StaleLock" << "the process id in it cannot be read";
    // The holder's pid equals the system's ownPid, 4242. A lock held by the checking program
    // itself must not be reported, though its kind is Held.
    QTest::newRow("own lock")
        << heldLock(usbPort(), {ownPid, "rovanta-port-d"}) << alice() << quiet << true
        << QString() << QString();
    QTest::newRow("exclusive use by a named program")
        << openedBy(usbPort(), EBUSY, {{777, "screen"}}) << alice() << quiet << false
        << "Busy" << "Close screen (pid 777) first.";
    // The error says that someone has the port, but the list of holders is empty; the fix is then
    // a command that can show programs of other accounts.
    QTest::newRow("exclusive use by an unseen program")
        << openedBy(usbPort(), EBUSY, {}) << alice() << quiet << false
        << "Busy" << "  sudo fuser -v /dev/ttyUSB0";
    QTest::newRow("shared with a reader")
        << openedBy(usbPort(), 0, {{777, "cat"}}) << alice() << quiet << true
        << "Busy" << "Close cat (pid 777) before you use the panel.";
    // Both the lock and the EBUSY point at minicom. Only "LockHeld" is expected, so one program is
    // not reported a second time as Busy.
    QTest::newRow("lock holder also has it open")
        << heldLock(openedBy(usbPort(), EBUSY, {{1234, "minicom"}}), {1234, "minicom"})
        << alice()
        << systemRunning(1234, "minicom") << false << "LockHeld" << "Close minicom";

    // brltty and ModemManager.
    SystemFacts brlttyInstalled = quiet;
    brlttyInstalled.brlttyInstalled = true;
    QTest::newRow("brltty installed, CH340")
        << usbPort("/dev/ttyUSB0", ch340) << alice() << brlttyInstalled << true
        << "Brltty" << "  sudo apt-get remove brltty";
    // brltty appears here as a running process and the installed flag is not set, so either sign
    // must be enough. The ids are printed as four hex digits each, "10c4:ea60".
    QTest::newRow("brltty running, CP210x")
        << usbPort("/dev/ttyUSB0", cp210x) << alice() << systemRunning(300, "brltty") << true
        << "Brltty" << "CP210x chip as this adapter (10c4:ea60)";
    // The same system as in the CH340 row, but with the ftdi ids: brltty is only worth a warning
    // for the chips it claims.
    QTest::newRow("brltty installed, other adapter")
        << usbPort() << alice() << brlttyInstalled << true << QString() << QString();
    QTest::newRow("ModemManager, ACM device")
        << usbPort("/dev/ttyACM0", UsbId{0x2341, 0x0043}) << alice()
        << systemRunning(600, "ModemManager") << true << "ModemManager"
        << "ATTRS{idProduct}==\"0043\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
    // ModemManager runs as in the row before; with this adapter at /dev/ttyUSB0 it must not lead
    // to a warning.
    QTest::newRow("ModemManager, USB serial device")
        << usbPort() << alice() << systemRunning(600, "ModemManager") << true << QString()
        << QString();

    // robot-sim's pseudo-terminal.
    QTest::newRow("simulator's line through its link")
        << simulatorTerminal() << alice() << quiet << true << QString() << QString();
    // For bob the sample gives owner id 1002 and EACCES. Both ways out are expected: the simulator
    // as alice, or the panel as bob.
    QTest::newRow("another account's simulator")
        << simulatorTerminal("bob") << alice() << quiet << false << "OtherUsersTerminal"
        << "Start robot-sim as alice (the account that runs the panel), or the panel as "
           "bob.";
    // The sample gives id 1002 to every owner but alice, so root's id has to be set by hand. The
    // expected sentence ends after the first way out, as running the panel as root is not offered.
    PortFacts rootsTerminal = simulatorTerminal("root");
    rootsTerminal.ownerId = 0;
    QTest::newRow("root's simulator, for a student")
        << rootsTerminal << studentAccount() << quiet << false << "OtherUsersTerminal"
        << "Start robot-sim as student (the account that runs the panel).";
    // openedBy() replaces the sample's list, so robot-sim is listed again beside cat. The
    // simulator holding its own line is normal; cat is the program to close.
    QTest::newRow("simulator's line read by another program too")
        << openedBy(simulatorTerminal(), 0, {{3000, "robot-sim"}, {777, "cat"}}) << alice()
        << quiet << true << "Busy" << "Close cat (pid 777) before you use the panel.";
    // The target stays set while exists is false: the link can still be read, but the terminal it
    // leads to is gone. The advice has to name both paths.
    PortFacts linkLeft = simulatorTerminal();
    linkLeft.exists = false;
    QTest::newRow("simulator stopped, its link left")
        << linkLeft << alice() << quiet << false << "Missing"
        << "/tmp/robot leads to /dev/pts/3, which does not exist (any more). This is a "
           "pseudo-terminal, such as robot-sim's";

    // A student's account, checked by root with --user.
    QTest::newRow("student in dialout")
        << usbPort() << studentAccount() << quiet << true << QString() << QString();
    // usbPort() has accessAllowed set, which tells about the account doing the check. For a named
    // account the group and mode decide, so NotInGroup is expected all the same, and the command
    // names student because $USER would be someone else.
    QTest::newRow("student not in dialout")
        << usbPort() << studentAccount({1001}) << quiet << false << "NotInGroup"
        << "  sudo usermod -aG dialout student";
    // An empty lockFolder stands for an account that can write none; the port itself is open to
    // the student, and still the verdict is false.
    UserFacts noLockFolder = studentAccount();
    noLockFolder.lockFolder.clear();
    QTest::newRow("student may write no lock folder")
        << usbPort() << noLockFolder << quiet << false << "NoLockFolder"
        << "  ls -ld /run/lock";
    QTest::newRow("student and a port that another program uses alone")
        << openedBy(usbPort(), EBUSY, {{777, "screen"}}) << studentAccount() << quiet << false
        << "Busy" << "Close screen (pid 777) first.";

    // The device itself.
    PortFacts missing = usbPort();
    missing.exists = false;
    QTest::newRow("device gone")
        << missing << alice() << quiet << false << "Missing" << "  ls /dev/ttyUSB* /dev/ttyACM*";
    // The empty braces make an optional without a value, so the port has no USB ids; they do not
    // make ids of zero.
    PortFacts goneTerminal = usbPort(QStringLiteral("/dev/pts/9"), {});
    goneTerminal.exists = false;
    QTest::newRow("pseudo-terminal gone")
        << goneTerminal << alice() << quiet << false << "Missing" << "while its robot-sim runs";
    // accessAllowed stays true, so only the error code can lead to the advice. The expected text
    // comes from strerror, as its wording depends on the system and its language.
    PortFacts ioError = usbPort();
    ioError.openError = EIO;
    QTest::newRow("input/output error")
        << ioError << alice() << quiet << false << "OpenFailed"
        << QString::fromLocal8Bit(std::strerror(EIO));

    // Not a serial port at all: told so, whatever else is true of it.
    PortFacts nullDevice = usbPort(QStringLiteral("/dev/null"), {});
    // Everyone may open the device and opening gives no error, so only notATerminal keeps it from
    // passing as a usable port.
    nullDevice.mode = S_IFCHR | 0666;
    nullDevice.notATerminal = true;
    QTest::newRow("/dev/null")
        << nullDevice << alice() << quiet << false << "NotASerialPort"
        << "/dev/null is not a serial port: it is a device that is no terminal.";
    PortFacts regularFile = usbPort(QStringLiteral("/home/alice/robot"), {});
    // The file type bits of the mode choose the wording: S_IFREG gives "a regular file" here and
    // S_IFDIR "a folder" below.
    regularFile.mode = S_IFREG | 0644;
    regularFile.notATerminal = true;
    QTest::newRow("regular file")
        << regularFile << alice() << quiet << false << "NotASerialPort"
        << "/home/alice/robot is not a serial port: it is a regular file.";
    PortFacts folder = usbPort(QStringLiteral("/dev/serial"), {});
    folder.mode = S_IFDIR | 0755;
    folder.notATerminal = true;
    QTest::newRow("folder")
        << folder << alice() << quiet << false << "NotASerialPort"
        << "/dev/serial is not a serial port: it is a folder.";

    // More than one thing wrong: each is named.
    PortFacts deniedCh340 = deniedPort();
    deniedCh340.usbId = ch340;
    QTest::newRow("not in dialout and brltty")
        << deniedCh340 << aliceWithoutDialout() << brlttyInstalled << false
        << "NotInGroup,Brltty" << "  sudo usermod -aG dialout $USER";
}

void TestPortDoctorAdvice::diagnosePort()
{
    QFETCH(PortFacts, port);
    QFETCH(UserFacts, user);
    QFETCH(SystemFacts, system);
    QFETCH(bool, mayOpen);
    QFETCH(QString, problems);
    QFETCH(QString, fixText);

    // The namespace has to be written out, because inside the class the plain name means the test
    // slot. The same goes for lockFileName() and lockOwnerPid() below, and for mayOpen, which a
    // local variable hides.
    const QList<Advice> advice = PortDoctor::diagnosePort(port, user, system);
    QCOMPARE(problemNames(advice), problems);
    // The verdict is a function of its own over the same facts, so this also checks that it agrees
    // with the advice.
    QCOMPARE(PortDoctor::mayOpen(port, user, system), mayOpen);
    const QString text = adviceText(advice);
    // Every text contains the empty string, so rows with an empty fixText are decided by the two
    // comparisons above.
    QVERIFY2(text.contains(fixText), qPrintable(failureMessage(fixText, text, true)));
}

// udev rules match a USB adapter by its ids: for built-in ports, pseudo-terminals and
// adapters whose ids are unknown they would not help, and are not offered.
void TestPortDoctorAdvice::neverUdevWhereItCannotHelp_data()
{
    QTest::addColumn<PortFacts>("port");
    QTest::addColumn<SystemFacts>("system");

    using namespace Sample;
    PortFacts builtIn = deniedPort();
    builtIn.path = QStringLiteral("/dev/ttyS0");
    builtIn.usbId.reset();
    builtIn.mode = S_IFCHR | 0600;
    QTest::newRow("built-in port, root only") << builtIn << quietSystem();
    // Without ids, neither a rule for the mode nor one that makes ModemManager ignore the device
    // could name this adapter.
    PortFacts acmWithoutIds = builtIn;
    acmWithoutIds.path = QStringLiteral("/dev/ttyACM0");
    QTest::newRow("ACM device without ids, ModemManager")
        << acmWithoutIds << systemRunning(600, "ModemManager");
    QTest::newRow("another account's simulator") << simulatorTerminal("bob") << quietSystem();
    PortFacts rootTerminal = simulatorTerminal("root");
    rootTerminal.mode = S_IFCHR | 0600;
    QTest::newRow("root's simulator, mode 600") << rootTerminal << quietSystem();
}

void TestPortDoctorAdvice::neverUdevWhereItCannotHelp()
{
    QFETCH(PortFacts, port);
    QFETCH(SystemFacts, system);
    // Each port is judged for two kinds of account: alice, who runs the check herself and lacks
    // dialout, and a named student account that is in it.
    for (const UserFacts &user : {Sample::aliceWithoutDialout(), Sample::studentAccount()}) {
        const QString text = adviceText(PortDoctor::diagnosePort(port, user, system));
        // The checks below only look for what must be absent, and no advice at all would satisfy
        // them; so there must be some.
        QVERIFY2(!text.isEmpty(), qPrintable(port.path));
        for (const char *fragment : {"udev/rules.d", "udevadm control", "usermod"})
            QVERIFY2(!text.contains(QLatin1String(fragment)),
                     qPrintable(failureMessage(fragment, text, false)));
    }
}

// Running the panel or the simulator as root is never the fix: a group is, or the
// device's own account where that is not root.
void TestPortDoctorAdvice::neverRunAsRoot_data()
{
    QTest::addColumn<PortFacts>("port");
    QTest::addColumn<UserFacts>("user");

    using namespace Sample;
    PortFacts rootTerminal = simulatorTerminal("root");
    rootTerminal.ownerId = 0;
    QTest::newRow("root's simulator, alice") << rootTerminal << aliceWithoutDialout();
    QTest::newRow("root's simulator, a student") << rootTerminal << studentAccount({1001});
    // Changed in place after two rows were added. Those rows hold copies with mode 0620, so this
    // must stay below them.
    rootTerminal.mode = S_IFCHR | 0600;
    QTest::newRow("root's simulator, mode 600") << rootTerminal << studentAccount();
    PortFacts rootOnly = deniedPort();
    rootOnly.mode = S_IFCHR | 0600;
    rootOnly.groupId = 0;
    QTest::newRow("root-only USB adapter") << rootOnly << studentAccount({1001});
    rootOnly.path = QStringLiteral("/dev/ttyS0");
    rootOnly.usbId.reset();
    QTest::newRow("root-only built-in port") << rootOnly << aliceWithoutDialout();
}

void TestPortDoctorAdvice::neverRunAsRoot()
{
    QFETCH(PortFacts, port);
    QFETCH(UserFacts, user);
    const QString text = adviceText(PortDoctor::diagnosePort(port, user, Sample::quietSystem()));
    QVERIFY2(!text.isEmpty(), qPrintable(port.path));
    // Only these phrases are ruled out, not sudo as such: joining a group and writing a udev rule
    // need it for a single command.
    for (const char *fragment : {"as root", "sudo rovanta-panel", "sudo robot-sim", "sudo -u"})
        QVERIFY2(!text.contains(QLatin1String(fragment)),
                 qPrintable(failureMessage(fragment, text, false)));
}

// An empty list of lines means that no advice is expected at all, as when a ttyUSB or ttyACM
// device is present.
void TestPortDoctorAdvice::missingAdapter_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("lines"); // each a whole line of the advice

    QTest::newRow("none")
        << QStringList{}
        << QStringList{"No USB serial adapter: there is no /dev/ttyUSB* or /dev/ttyACM* "
                       "device, so the system has not found the robot's adapter.",
                       "  lsusb", "  sudo dmesg --follow",
                       "  modinfo ch341 cp210x ftdi_sio cdc_acm | grep filename"};
    QTest::newRow("a USB adapter") << QStringList{"/dev/ttyUSB0"} << QStringList{};
    QTest::newRow("an ACM board") << QStringList{"/dev/ttyACM0"} << QStringList{};
}

void TestPortDoctorAdvice::missingAdapter()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, lines);

    SystemFacts system = Sample::quietSystem();
    // Replaces the sample's list, which already has /dev/ttyUSB0 in it and would hide the case of
    // no adapter.
    system.usbSerialDevices = devices;
    const std::optional<Advice> advice = diagnoseMissingAdapter(system);
    QCOMPARE(advice.has_value(), !lines.isEmpty());
    // An absent value is the right result for these rows, as just compared. Without this return
    // the lines below would read an empty optional.
    if (!advice)
        return;
    QCOMPARE(advice->problem, Problem::NoAdapter);
    // Here contains() works on a list, so an expected line must equal a whole line of the advice,
    // leading spaces included.
    const QStringList adviceLines = QStringList{advice->why} + advice->fix;
    for (const QString &line : lines)
        QVERIFY2(adviceLines.contains(line),
                 qPrintable(failureMessage(line, adviceLines.join('\n'), true)));
    // Each check says what its output means.
    const QString text = adviceLines.join('\n');
    for (const char *meaning : {"only charge", "CH340", "brltty took it", "lacks that chip"})
        QVERIFY2(text.contains(QLatin1String(meaning)),
                 qPrintable(failureMessage(meaning, text, true)));
}

void TestPortDoctorAdvice::unlistedAdapters_data()
{
    // Lists of UsbId and PortFacts need no declaration of their own, as Qt derives it from that of
    // the element type.
    QTest::addColumn<QList<UsbId>>("plugged");
    QTest::addColumn<QList<PortFacts>>("ports");
    QTest::addColumn<bool>("brlttyInstalled");
    QTest::addColumn<QString>("problems");
    QTest::addColumn<QString>("fixText");

    using namespace Sample;
    // A device that is no serial adapter; it must be passed over without advice.
    const UsbId hub{0x1d6b, 0x0002};
    QTest::newRow("CH340 taken, brltty installed")
        << QList<UsbId>{hub, ch340} << QList<PortFacts>{} << true
        << "Brltty" << "  sudo apt-get remove brltty";
    QTest::newRow("CH340 without a port, no brltty")
        << QList<UsbId>{ch340} << QList<PortFacts>{} << false << "NoPort" << "  sudo dmesg | tail";
    QTest::newRow("CH340 with its port")
        << QList<UsbId>{ch340} << QList<PortFacts>{usbPort("/dev/ttyUSB0", ch340)} << true
        << QString() << QString();
    // Two adapters with the same ids but one port leave one unaccounted for. Ports have to be
    // counted against adapters, as a mere look for a port with these ids would find one and miss
    // the second.
    QTest::newRow("second CH340 taken")
        << QList<UsbId>{ch340, ch340} << QList<PortFacts>{usbPort("/dev/ttyUSB0", ch340)}
        << true << "Brltty" << "CH340 USB serial adapter (1a86:7523)";
    // Even an ftdi adapter without a port gives no advice here, although brltty is installed.
    QTest::newRow("other devices only")
        << QList<UsbId>{hub, ftdi} << QList<PortFacts>{} << true << QString() << QString();
}

void TestPortDoctorAdvice::unlistedAdapters()
{
    QFETCH(QList<UsbId>, plugged);
    QFETCH(QList<PortFacts>, ports);
    QFETCH(bool, brlttyInstalled);
    QFETCH(QString, problems);
    QFETCH(QString, fixText);

    SystemFacts system = Sample::quietSystem();
    system.brlttyInstalled = brlttyInstalled;
    const QList<Advice> advice = diagnoseUnlistedAdapters(plugged, ports, system);
    QCOMPARE(problemNames(advice), problems);
    const QString text = adviceText(advice);
    QVERIFY2(text.contains(fixText),
             qPrintable(QStringLiteral("expected \"%1\" in:\n%2").arg(fixText, text)));
}

// The part after /dev/ follows "LCK..", with slashes turned into underscores: /dev/pts/4 gives
// "LCK..pts_4". A path outside /dev keeps its leading slash as an underscore, hence
// "LCK.._tmp_robot".
void TestPortDoctorAdvice::lockFileName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("lockName");

    QTest::newRow("USB serial") << "/dev/ttyUSB0" << "LCK..ttyUSB0";
    QTest::newRow("ACM") << "/dev/ttyACM1" << "LCK..ttyACM1";
    QTest::newRow("pseudo-terminal") << "/dev/pts/4" << "LCK..pts_4";
    QTest::newRow("outside /dev") << "/tmp/robot" << "LCK.._tmp_robot";
}

void TestPortDoctorAdvice::lockFileName()
{
    QFETCH(QString, device);
    QFETCH(QString, lockName);
    QCOMPARE(PortDoctor::lockFileName(device), lockName);
}

void TestPortDoctorAdvice::lockOwnerPid_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<qint64>("pid");

    // Some programs write the pid as a raw integer. The four bytes are taken from memory, in the
    // machine's own byte order, and the explicit size keeps the zero bytes among them.
    const qint32 binaryPid = 4321;
    QTest::newRow("padded text") << QByteArray("      1234\n") << qint64(1234);
    QTest::newRow("pid, program and host")
        << QByteArray("1234\nrovanta-panel\nlab-pc\n") << qint64(1234);
    QTest::newRow("binary")
        << QByteArray(reinterpret_cast<const char *>(&binaryPid), sizeof binaryPid)
        << qint64(4321);
    // 0 stands for "no process named". Empty contents, text and a negative number all have to end
    // there, so that callers have one value to check.
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("not a number") << QByteArray("owner unknown\n") << qint64(0);
    QTest::newRow("negative") << QByteArray("-5\n") << qint64(0);
}

void TestPortDoctorAdvice::lockOwnerPid()
{
    QFETCH(QByteArray, contents);
    QFETCH(qint64, pid);
    QCOMPARE(PortDoctor::lockOwnerPid(contents), pid);
}

// Runs the tests with a core application only, so no display is needed. The class is declared in a
// source file, so its moc output is included after it.
QTEST_GUILESS_MAIN(TestPortDoctorAdvice)
#include "tst_portdoctor_advice.moc"
