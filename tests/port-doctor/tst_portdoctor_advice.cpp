// The port doctor's judgement over plain facts: for each way a port can be kept from
// the user, the verdict, the problems named and the fix offered; and the lock file
// helpers that tie a port to the program holding it.
#include "samplefacts.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace PortDoctor;

namespace {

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
    }
    return QStringLiteral("?");
}

QString problemNames(const QList<Advice> &advice)
{
    QStringList names;
    for (const Advice &item : advice)
        names << problemName(item.problem);
    return names.join(QLatin1Char(','));
}

QString adviceText(const QList<Advice> &advice)
{
    QStringList lines;
    for (const Advice &item : advice)
        lines << item.why << item.fix;
    return lines.join(QLatin1Char('\n'));
}

PortFacts withLock(PortFacts port, const QByteArray &contents)
{
    port.lockPath = QStringLiteral("/run/lock/LCK..ttyUSB0");
    port.lockContents = contents;
    return port;
}

PortFacts openedBy(PortFacts port, int openError, QList<Process> holders)
{
    port.openError = openError;
    port.openedBy = holders;
    return port;
}

} // namespace

class TestPortDoctorAdvice : public QObject
{
    Q_OBJECT

private slots:
    void diagnosePort_data();
    void diagnosePort();
    void unlistedAdapters_data();
    void unlistedAdapters();
    void lockFileName_data();
    void lockFileName();
    void lockOwnerPid_data();
    void lockOwnerPid();
};

void TestPortDoctorAdvice::diagnosePort_data()
{
    QTest::addColumn<PortFacts>("port");
    QTest::addColumn<UserFacts>("user");
    QTest::addColumn<SystemFacts>("system");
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
    PortFacts uucpPort = deniedPort();
    uucpPort.groupId = 10;
    uucpPort.groupName = QStringLiteral("uucp");
    QTest::newRow("not in the device's own group")
        << uucpPort << alice() << quiet << false
        << "NotInGroup" << "  sudo usermod -aG uucp $USER";
    UserFacts addedLater = aliceWithoutDialout();
    addedLater.accountGroups << dialout;
    QTest::newRow("in dialout since this login")
        << deniedPort() << addedLater << quiet << false
        << "GroupNotInSession" << "Log out and log in again";
    QTest::newRow("in dialout and still refused")
        << deniedPort() << alice() << quiet << false
        << "OpenFailed" << "  getfacl /dev/ttyUSB0";
    PortFacts rootOnly = deniedPort();
    rootOnly.mode = S_IFCHR | 0600;
    rootOnly.groupId = 0;
    rootOnly.groupName = QStringLiteral("root");
    QTest::newRow("root only, USB adapter")
        << rootOnly << alice() << quiet << false << "NoGroupAccess"
        << "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", GROUP=\"dialout\", "
           "MODE=\"0660\"' | sudo tee /etc/udev/rules.d/";
    PortFacts rootOnlyNoUsb = rootOnly;
    rootOnlyNoUsb.path = QStringLiteral("/dev/ttyACM0");
    rootOnlyNoUsb.usbId.reset();
    QTest::newRow("root only, no USB ids")
        << rootOnlyNoUsb << alice() << quiet << false
        << "NoGroupAccess" << "KERNEL==\"ttyACM[0-9]*\", GROUP=\"dialout\"";
    PortFacts groupReadOnly = deniedPort();
    groupReadOnly.mode = S_IFCHR | 0640;
    QTest::newRow("group may only read")
        << groupReadOnly << aliceWithoutDialout() << quiet << false
        << "NoGroupAccess" << "sudo udevadm control --reload-rules";

    // Locks and other programs.
    QTest::newRow("lock held by a terminal program")
        << withLock(usbPort(), "      1234\n") << alice() << systemRunning(1234, "minicom")
        << false << "LockHeld" << "Close minicom";
    QTest::newRow("lock held by another panel")
        << withLock(usbPort(), "1234\nrovanta-panel\nlab-pc\n") << alice()
        << systemRunning(1234, "rovanta-panel") << false << "LockHeld"
        << "press Close there";
    QTest::newRow("lock of a program that has ended")
        << withLock(usbPort(), "99999\n") << alice() << quiet << true
        << "StaleLock" << "  sudo rm /run/lock/LCK..ttyUSB0";
    QTest::newRow("lock that cannot be read")
        << withLock(usbPort(), "garbage") << alice() << quiet << true
        << "StaleLock" << "owner that cannot be read";
    QTest::newRow("own lock")
        << withLock(usbPort(), QByteArray::number(ownPid)) << alice() << quiet << true
        << QString() << QString();
    QTest::newRow("exclusive use by a named program")
        << openedBy(usbPort(), EBUSY, {{777, "screen"}}) << alice() << quiet << false
        << "Busy" << "Close screen (pid 777) first.";
    QTest::newRow("exclusive use by an unseen program")
        << openedBy(usbPort(), EBUSY, {}) << alice() << quiet << false
        << "Busy" << "  sudo fuser -v /dev/ttyUSB0";
    QTest::newRow("shared with a reader")
        << openedBy(usbPort(), 0, {{777, "cat"}}) << alice() << quiet << true
        << "Busy" << "Close cat (pid 777) before you use the panel.";
    QTest::newRow("lock holder also has it open")
        << withLock(openedBy(usbPort(), EBUSY, {{1234, "minicom"}}), "1234\n") << alice()
        << systemRunning(1234, "minicom") << false << "LockHeld" << "Close minicom";

    // brltty and ModemManager.
    SystemFacts brlttyInstalled = quiet;
    brlttyInstalled.brlttyInstalled = true;
    QTest::newRow("brltty installed, CH340")
        << usbPort("/dev/ttyUSB0", ch340) << alice() << brlttyInstalled << true
        << "Brltty" << "  sudo apt-get remove brltty";
    QTest::newRow("brltty running, CP210x")
        << usbPort("/dev/ttyUSB0", cp210x) << alice() << systemRunning(300, "brltty") << true
        << "Brltty" << "CP210x chip as this adapter (10c4:ea60)";
    QTest::newRow("brltty installed, other adapter")
        << usbPort() << alice() << brlttyInstalled << true << QString() << QString();
    QTest::newRow("ModemManager, ACM device")
        << usbPort("/dev/ttyACM0", UsbId{0x2341, 0x0043}) << alice()
        << systemRunning(600, "ModemManager") << true << "ModemManager"
        << "ATTRS{idProduct}==\"0043\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
    QTest::newRow("ModemManager, USB serial device")
        << usbPort() << alice() << systemRunning(600, "ModemManager") << true << QString()
        << QString();

    // The device itself.
    PortFacts missing = usbPort();
    missing.exists = false;
    QTest::newRow("device gone")
        << missing << alice() << quiet << false << "Missing" << "  ls /dev/ttyUSB* /dev/ttyACM*";
    PortFacts goneTerminal = usbPort(QStringLiteral("/dev/pts/9"), {});
    goneTerminal.exists = false;
    QTest::newRow("pseudo-terminal gone")
        << goneTerminal << alice() << quiet << false << "Missing" << "while its robot-sim runs";
    PortFacts ioError = usbPort();
    ioError.openError = EIO;
    QTest::newRow("input/output error")
        << ioError << alice() << quiet << false << "OpenFailed"
        << QString::fromLocal8Bit(std::strerror(EIO));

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

    const QList<Advice> advice = PortDoctor::diagnosePort(port, user, system);
    QCOMPARE(problemNames(advice), problems);
    QCOMPARE(PortDoctor::mayOpen(port, system), mayOpen);
    const QString text = adviceText(advice);
    QVERIFY2(text.contains(fixText),
             qPrintable(QStringLiteral("expected \"%1\" in:\n%2").arg(fixText, text)));
}

void TestPortDoctorAdvice::unlistedAdapters_data()
{
    QTest::addColumn<QList<UsbId>>("plugged");
    QTest::addColumn<QList<PortFacts>>("ports");
    QTest::addColumn<bool>("brlttyInstalled");
    QTest::addColumn<QString>("problems");
    QTest::addColumn<QString>("fixText");

    using namespace Sample;
    const UsbId hub{0x1d6b, 0x0002};
    QTest::newRow("CH340 taken, brltty installed")
        << QList<UsbId>{hub, ch340} << QList<PortFacts>{} << true
        << "Brltty" << "  sudo apt-get remove brltty";
    QTest::newRow("CH340 without a port, no brltty")
        << QList<UsbId>{ch340} << QList<PortFacts>{} << false << "NoPort" << "  sudo dmesg | tail";
    QTest::newRow("CH340 with its port")
        << QList<UsbId>{ch340} << QList<PortFacts>{usbPort("/dev/ttyUSB0", ch340)} << true
        << QString() << QString();
    QTest::newRow("second CH340 taken")
        << QList<UsbId>{ch340, ch340} << QList<PortFacts>{usbPort("/dev/ttyUSB0", ch340)}
        << true << "Brltty" << "CH340 USB serial adapter (1a86:7523)";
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

    const qint32 binaryPid = 4321;
    QTest::newRow("padded text") << QByteArray("      1234\n") << qint64(1234);
    QTest::newRow("pid, program and host")
        << QByteArray("1234\nrovanta-panel\nlab-pc\n") << qint64(1234);
    QTest::newRow("binary")
        << QByteArray(reinterpret_cast<const char *>(&binaryPid), sizeof binaryPid)
        << qint64(4321);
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

QTEST_GUILESS_MAIN(TestPortDoctorAdvice)
#include "tst_portdoctor_advice.moc"
