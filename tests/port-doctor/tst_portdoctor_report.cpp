// SPDX-License-Identifier: GPL-3.0-or-later
// The port doctor's printed report: Qt's details, what the device is and the verdict
// for each port, the fix for a port the user may not open as whole command lines, the
// note for root, the missing adapter first, the closing reminder about pseudo-terminals,
// and the exit status for each machine state.
#include "report.h"
#include "samplefacts.h"

#include <QtTest>

using namespace PortDoctor;

// Lets addColumn and QFETCH carry a ReportInput inside a QVariant. The macro belongs at global
// scope, hence the qualified name despite the using directive above.
Q_DECLARE_METATYPE(PortDoctor::ReportInput)

class TestPortDoctorReport : public QObject
{
    Q_OBJECT

private slots:
    void report_data();
    void report();
    void leadsWithTheMissingAdapter_data();
    void leadsWithTheMissingAdapter();
    void exitStatus_data();
    void exitStatus();
    void endsWithThePseudoTerminalReminder();
    void modeText_data();
    void modeText();
};

void TestPortDoctorReport::report_data()
{
    QTest::addColumn<ReportInput>("input");
    QTest::addColumn<QStringList>("lines");     // each must be a whole line of the report
    QTest::addColumn<QStringList>("absent");    // none may appear anywhere

    // The base of the next three inputs, which copy it and change just the account or the port, so
    // a difference in the report comes from that change.
    ReportInput fine;
    fine.user = Sample::alice();
    fine.system = Sample::quietSystem();
    fine.listed = {Sample::usbPort()};
    QTest::newRow("a port she may open")
        << fine
        << QStringList{"Qt lists 1 serial port.", "/dev/ttyUSB0",
                       "  description    USB Serial", "  manufacturer   Maker",
                       "  serial number  A12345", "  VID:PID        0403:6001",
                       "  what           a USB serial adapter (FTDI)",
                       "  device         crw-rw---- root dialout",
                       "  verdict        you (alice) may open it"}
        << QStringList{"problem", "No USB serial adapter"};

    ReportInput denied = fine;
    denied.user = Sample::aliceWithoutDialout();
    denied.listed = {Sample::deniedPort()};
    // "may NOT open it" does not contain "may open it", so the absent fragment rules out a
    // favourable verdict anywhere in the report.
    QTest::newRow("a port she may not open")
        << denied
        << QStringList{"  verdict        you (alice) may NOT open it",
                       "  fix            Add yourself to the group:",
                       "                   sudo usermod -aG dialout $USER"}
        << QStringList{"may open it"};

    // The account is still the one running the doctor, so the verdict says "you". The note for
    // root is checked in report().
    ReportInput root = fine;
    root.user.userId = 0;
    root.user.userName = QStringLiteral("root");
    QTest::newRow("as root")
        << root << QStringList{"  verdict        you (root) may open it"}
        << QStringList{};

    // An account asked about by name is called by that name in the verdict, never "you".
    ReportInput student = fine;
    student.user = Sample::studentAccount();
    QTest::newRow("a student's account")
        << student << QStringList{"  verdict        student may open it"}
        << QStringList{"you (", "root may open everything"};

    // Three things at once: Qt lists nothing, a path was named that Qt does not know, and a USB
    // adapter is present without a port. With brltty installed, removing it is the expected
    // advice.
    ReportInput none;
    none.user = Sample::alice();
    none.system = Sample::quietSystem();
    none.system.usbSerialDevices.clear();
    none.system.brlttyInstalled = true;
    none.usbDevices = {Sample::ch340};
    none.asked = {Sample::simulatorTerminal()};
    // named holds the path as typed, while asked holds the facts found for it. The section is
    // headed by the typed path and shows the terminal behind it as "leads to".
    none.named = QStringList{QStringLiteral("/tmp/robot")};
    QTest::newRow("no port, robot-sim's link and a taken adapter")
        << none
        << QStringList{"Qt lists no serial port.", "/tmp/robot",
                       "  leads to       /dev/pts/3",
                       "  listed by Qt   no: the panel's Port box takes it typed in",
                       "  verdict        you (alice) may open it",
                       "USB adapters without a port",
                       "                   sudo apt-get remove brltty"}
        << QStringList{"description", "  lsusb", "problem        robot-sim"};
}

void TestPortDoctorReport::report()
{
    QFETCH(ReportInput, input);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);

    const QString text = formatReport(input);
    // contains() on the list compares entire lines, so a label or value shifted by one space
    // already fails. The absent fragments are searched for in the unsplit text instead.
    const QStringList reportLines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        QVERIFY2(reportLines.contains(line),
                 qPrintable(QStringLiteral("no line \"%1\" in:\n%2").arg(line, text)));
    for (const QString &fragment : absent)
        QVERIFY2(!text.contains(fragment),
                 qPrintable(QStringLiteral("\"%1\" should not be in:\n%2").arg(fragment, text)));
    // One comparison serves all rows: the note must be there for user id 0 when no account was
    // named, and must be missing otherwise.
    QCOMPARE(text.contains(QLatin1String("root may open everything")),
             input.user.userId == 0 && !input.user.namedAccount);
}

// With no USB serial adapter, that comes first (after the note for root), with the
// checklist's commands, before any port is listed.
void TestPortDoctorReport::leadsWithTheMissingAdapter_data()
{
    QTest::addColumn<uint>("userId");
    QTest::addColumn<QString>("opening");

    // The u suffix matters: a value's type must match its column's, here uint, or the test
    // framework stops the run.
    QTest::newRow("a user") << 1000u << "No USB serial adapter: ";
    QTest::newRow("root") << 0u << "You are running this as root, and root may open everything";
}

void TestPortDoctorReport::leadsWithTheMissingAdapter()
{
    QFETCH(uint, userId);
    QFETCH(QString, opening);

    ReportInput input;
    input.user = Sample::alice();
    // Only the number changes and the name stays alice, so the root row shows that the user id
    // decides, not the name.
    input.user.userId = userId;
    input.system = Sample::quietSystem();
    input.system.usbSerialDevices.clear();
    // A listed port that is no USB adapter must not silence the missing-adapter part; the last
    // check below expects it to be described as built in.
    PortFacts builtIn = Sample::usbPort(QStringLiteral("/dev/ttyS0"), {});
    input.listed = {builtIn};
    const QString text = formatReport(input);
    QVERIFY2(text.startsWith(opening), qPrintable(text));
    const auto missing = text.indexOf(QLatin1String("No USB serial adapter: "));
    const auto listing = text.indexOf(QLatin1String("Qt lists 1 serial port."));
    // Fails in both directions: a missing first text gives -1, caught by the lower bound, and a
    // missing listing gives -1 as well, which no valid position is below.
    QVERIFY2(missing >= 0 && missing < listing, qPrintable(text));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Each command must stand alone on its line with five spaces before it, so that it can be
    // copied whole.
    for (const char *command : {"     lsusb", "     sudo dmesg --follow",
                                "     modinfo ch341 cp210x ftdi_sio cdc_acm | grep filename"})
        QVERIFY2(lines.indexOf(QLatin1String(command)) >= 0, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("a built-in serial port of the computer, not a USB "
                                         "adapter")),
             qPrintable(text));
}

void TestPortDoctorReport::exitStatus_data()
{
    QTest::addColumn<ReportInput>("input");
    QTest::addColumn<int>("status");

    using namespace Sample;
    // The starting point for the rows below: one adapter, an account that may open it, and no path
    // named.
    ReportInput one;
    one.user = alice();
    one.system = quietSystem();
    one.listed = {usbPort()};
    QTest::newRow("the only adapter, may open") << one << 0;

    ReportInput denied = one;
    denied.user = aliceWithoutDialout();
    denied.listed = {deniedPort()};
    QTest::newRow("the only adapter, may not open") << denied << 1;

    // A refused built-in port beside the adapter does not count: with no path named, the only USB
    // adapter decides.
    ReportInput withBuiltIn = one;
    withBuiltIn.listed << usbPort(QStringLiteral("/dev/ttyS0"), {});
    withBuiltIn.listed.last().accessAllowed = false;
    QTest::newRow("the only adapter beside a built-in port") << withBuiltIn << 0;

    ReportInput none = one;
    none.listed = {usbPort(QStringLiteral("/dev/ttyS0"), {})};
    QTest::newRow("no adapter") << none << 1;

    // Both adapters may be opened, yet the status is 1, because nothing says which one is meant.
    // Naming one of them in the next row settles it and gives 0.
    ReportInput two = one;
    two.listed << usbPort(QStringLiteral("/dev/ttyUSB1"));
    QTest::newRow("two adapters, none named") << two << 1;
    ReportInput twoNamed = two;
    twoNamed.named = QStringList{QStringLiteral("/dev/ttyUSB1")};
    QTest::newRow("two adapters, one named") << twoNamed << 0;

    // Built on the input without an adapter, which alone gives 1. The named path takes over the
    // decision, so a usable simulator terminal gives 0.
    ReportInput terminal = none;
    terminal.asked = {simulatorTerminal()};
    terminal.named = QStringList{QStringLiteral("/tmp/robot")};
    QTest::newRow("robot-sim's link named") << terminal << 0;
    ReportInput othersTerminal = terminal;
    othersTerminal.asked = {simulatorTerminal("bob")};
    QTest::newRow("another account's robot-sim named") << othersTerminal << 1;
    // Only the existence flag differs from the row that gives 0, so a path that is gone outweighs
    // whatever else its facts say.
    ReportInput gone = terminal;
    gone.asked.first().exists = false;
    QTest::newRow("named path gone") << gone << 1;

    // The port's facts are those of the first row; the different account alone turns 0 into 1.
    ReportInput studentDenied = one;
    studentDenied.user = studentAccount({1001});
    QTest::newRow("student not in dialout") << studentDenied << 1;
}

void TestPortDoctorReport::exitStatus()
{
    QFETCH(ReportInput, input);
    QFETCH(int, status);
    // The namespace must be spelled out, since the plain name would find this class's own slot.
    // The same holds in modeText().
    QCOMPARE(PortDoctor::exitStatus(input), status);
}

void TestPortDoctorReport::endsWithThePseudoTerminalReminder()
{
    ReportInput input;
    input.user = Sample::alice();
    // A refused port brings a fix into the report, and the reminder must still come after it.
    input.listed = {Sample::deniedPort()};
    const QString text = formatReport(input);
    // trimmed() comes first because blank lines at the end would leave an empty last section.
    // Index -1 then picks the text after the last blank line.
    const QString lastParagraph = text.trimmed().section(QStringLiteral("\n\n"), -1);
    QVERIFY2(lastParagraph.startsWith(QLatin1String("Pseudo-terminals, such as the simulator "
                                                    "robot-sim, are never listed")),
             qPrintable(text));
    QVERIFY(lastParagraph.contains(QLatin1String("Port box")));
}

void TestPortDoctorReport::modeText_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QString>("text");

    // The first letter comes from the file type and each octal digit gives three more: 0620 is
    // rw-, -w- and ---. The casts to uint match the column type, as the constants alone would give
    // an int.
    QTest::newRow("serial device") << uint(S_IFCHR | 0660) << "crw-rw----";
    QTest::newRow("pseudo-terminal") << uint(S_IFCHR | 0620) << "crw--w----";
    QTest::newRow("regular file") << uint(S_IFREG | 0755) << "-rwxr-xr-x";
}

void TestPortDoctorReport::modeText()
{
    QFETCH(uint, mode);
    QFETCH(QString, text);
    QCOMPARE(PortDoctor::modeText(mode), text);
}

// A QCoreApplication is enough here, as the report is plain text.
QTEST_GUILESS_MAIN(TestPortDoctorReport)
#include "tst_portdoctor_report.moc"
