// The port doctor's printed report: Qt's details and the verdict for each port, the
// fix for a port the user may not open as whole command lines, the note for root,
// and the closing reminder about pseudo-terminals.
#include "report.h"
#include "samplefacts.h"

#include <QtTest>

using namespace PortDoctor;

Q_DECLARE_METATYPE(PortDoctor::ReportInput)

class TestPortDoctorReport : public QObject
{
    Q_OBJECT

private slots:
    void report_data();
    void report();
    void endsWithThePseudoTerminalReminder();
    void modeText_data();
    void modeText();
};

void TestPortDoctorReport::report_data()
{
    QTest::addColumn<ReportInput>("input");
    QTest::addColumn<QStringList>("lines");     // each must be a whole line of the report
    QTest::addColumn<QStringList>("absent");    // none may appear anywhere

    ReportInput fine;
    fine.user = Sample::alice();
    fine.system = Sample::quietSystem();
    fine.listed = {Sample::usbPort()};
    QTest::newRow("a port she may open")
        << fine
        << QStringList{"Qt lists 1 serial port.", "/dev/ttyUSB0",
                       "  description    USB Serial", "  manufacturer   Maker",
                       "  serial number  A12345", "  VID:PID        0403:6001",
                       "  device         crw-rw---- root dialout",
                       "  verdict        you (alice) may open it"}
        << QStringList{"problem"};

    ReportInput denied = fine;
    denied.user = Sample::aliceWithoutDialout();
    denied.listed = {Sample::deniedPort()};
    QTest::newRow("a port she may not open")
        << denied
        << QStringList{"  verdict        you (alice) may NOT open it",
                       "  fix            Add yourself to the group:",
                       "                   sudo usermod -aG dialout $USER"}
        << QStringList{"may open it"};

    ReportInput root = fine;
    root.user.userId = 0;
    root.user.userName = QStringLiteral("root");
    QTest::newRow("as root")
        << root << QStringList{"  verdict        you (root) may open it"}
        << QStringList{};

    ReportInput none;
    none.user = Sample::alice();
    none.system = Sample::quietSystem();
    none.system.brlttyInstalled = true;
    none.usbDevices = {Sample::ch340};
    none.asked = {Sample::usbPort(QStringLiteral("/dev/pts/3"), {})};
    none.asked.first().listedByQt = false;
    QTest::newRow("no port, a typed path and a taken adapter")
        << none
        << QStringList{"Qt lists no serial port.", "/dev/pts/3",
                       "  listed by Qt   no: the panel's Port box takes it typed in",
                       "USB adapters without a port",
                       "                   sudo apt-get remove brltty"}
        << QStringList{"description"};
}

void TestPortDoctorReport::report()
{
    QFETCH(ReportInput, input);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);

    const QString text = formatReport(input);
    const QStringList reportLines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        QVERIFY2(reportLines.contains(line),
                 qPrintable(QStringLiteral("no line \"%1\" in:\n%2").arg(line, text)));
    for (const QString &fragment : absent)
        QVERIFY2(!text.contains(fragment),
                 qPrintable(QStringLiteral("\"%1\" should not be in:\n%2").arg(fragment, text)));
    QCOMPARE(text.contains(QLatin1String("root may open every port")), input.user.userId == 0);
}

void TestPortDoctorReport::endsWithThePseudoTerminalReminder()
{
    ReportInput input;
    input.user = Sample::alice();
    input.listed = {Sample::deniedPort()};
    const QString text = formatReport(input);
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

QTEST_GUILESS_MAIN(TestPortDoctorReport)
#include "tst_portdoctor_report.moc"
