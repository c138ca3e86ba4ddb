// SPDX-License-Identifier: GPL-3.0-or-later
// The panel and the simulated robot together: the real MainWindow opens the serial line
// of a real robot-sim process, and each test clicks what a user would click, then
// checks the panel's fields against the replies the simulator reports in its plain
// output ("rx ... | read sonar | tx SN142"), and the simulator's decoded frames against
// what the panel was told to send. The simulator keeps the wire's time, as the robot on
// its adapter does, at the panel's default speed (the firmware's). The simulated robot
// moves in real time, so the drive test only compares sonar readings with each other,
// never with a clock. Last, the simulator pulls its own cable, and the panel notices.
#include "mainwindow.h"
#include "noticecatcher.h"
#include "robotport.h"
#include "robotsimprocess.h"
#include "tempcwd.h"
#include "toolpaths.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int ReplyTimeoutMs = 10000;
constexpr int DriveTimeoutMs = 15000;
// Well beyond a rounding step of the sonar, and short of the wall ahead (142 cm away).
constexpr int ClearAdvanceCm = 5;

// Pointer positions over the drive pad, in window coordinates.
const QPoint padForward(175, 100);
const QPoint offPad(0, 0);

} // namespace

class TestSimulatorEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void batteryShowsSimulatorVoltage();
    void compassFillsItsFields();
    void lineSensorsFillTheirFields();
    void lcdLinesReachTheRobot();
    void padForwardAdvancesAndStopHalts();
    void unpluggedSimulatorClosesThePort();

private:
    void connectSimulator(const QStringList &arguments);
    template<typename Widget>
    Widget *widget(const char *name) const;
    void click(const char *button);
    void drag(QPoint windowPos);

    QByteArray simOutput();
    bool simPrinted(const QString &text);
    QStringList repliesTo(const QString &request);
    QString ask(const char *button, const QString &request);
    int sonarThroughPanel();

    TempCwd *m_cwd = nullptr;
    NoticeCatcher *m_catcher = nullptr;
    MainWindow *m_window = nullptr;
    std::unique_ptr<RobotSimProcess> m_sim;
};

void TestSimulatorEndToEnd::init()
{
    m_cwd = new TempCwd;
    m_catcher = new NoticeCatcher;
    m_window = new MainWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_catcher->clear();
    connectSimulator({});
}

// Starts a simulator with these extra arguments and opens its port in the panel.
void TestSimulatorEndToEnd::connectSimulator(const QStringList &arguments)
{
    m_sim = std::make_unique<RobotSimProcess>(toolPath("ROVANTA_TEST_ROBOT_SIM"));
    // The ideal robot, whose readings the tests know to the unit.
    const QString path = m_sim->start(QStringList{"--profile", "ideal", "--seed", "7",
                                                  "--pose-every", "100"}
                                      + arguments);
    QVERIFY2(!path.isEmpty(), simOutput().constData());
    QVERIFY2(m_sim->waitForOutput("\nseed 7\n").contains("\nseed 7\n"),
             simOutput().constData());

    widget<QComboBox>("cb_serial")->setEditText(path);
    click("bt_open");
    QVERIFY2(robotPort.isOpen(), qPrintable(robotPort.errorString()));
    QCOMPARE(m_catcher->texts(), QStringList{"Open!"});
    // The frame every Open sends; once it has arrived the simulator is serving the line.
    QTRY_VERIFY_WITH_TIMEOUT(simPrinted("| IR on | no reply"), ReplyTimeoutMs);
    m_catcher->clear();
}

void TestSimulatorEndToEnd::cleanup()
{
    const QStringList notices = m_catcher ? m_catcher->texts() : QStringList();
    // The pad's state outlives the window: leave it at Stop for the next test.
    if (m_window)
        drag(offPad);
    robotPort.close();
    delete m_window;
    m_window = nullptr;
    delete m_catcher;
    m_catcher = nullptr;
    if (m_sim) {
        m_sim->process().kill();
        m_sim->process().waitForFinished(5000);
        m_sim.reset();
    }
    delete m_cwd;
    m_cwd = nullptr;
    // A reply the panel could not take shows "Wrong Connection!".
    QVERIFY2(notices.isEmpty(), qPrintable(notices.join(" / ")));
}

template<typename Widget>
Widget *TestSimulatorEndToEnd::widget(const char *name) const
{
    auto found = m_window->findChild<Widget *>(QLatin1String(name));
    if (!found)
        qFatal("the window has no widget %s", name);
    return found;
}

void TestSimulatorEndToEnd::click(const char *button)
{
    widget<QPushButton>(button)->click();
}

// A move with the left button held, as Qt delivers it to the window during a drag.
void TestSimulatorEndToEnd::drag(QPoint windowPos)
{
    QMouseEvent move(QEvent::MouseMove, windowPos, m_window->mapToGlobal(windowPos),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window, &move);
}

// All the simulator has printed so far (whole lines and a possible partial last one).
QByteArray TestSimulatorEndToEnd::simOutput()
{
    return m_sim->outputSoFar();
}

bool TestSimulatorEndToEnd::simPrinted(const QString &text)
{
    return QString::fromUtf8(simOutput()).contains(text);
}

// The replies the simulator sent to a request such as "read sonar", oldest first.
QStringList TestSimulatorEndToEnd::repliesTo(const QString &request)
{
    const QString marker = QStringLiteral(" | %1 | tx ").arg(request);
    QStringList lines = QString::fromUtf8(simOutput()).split(QLatin1Char('\n'));
    lines.removeLast(); // not a whole line yet
    QStringList replies;
    for (const QString &line : qAsConst(lines)) {
        const int at = line.indexOf(marker);
        if (line.startsWith(QLatin1String("rx ")) && at >= 0)
            replies << line.mid(at + marker.size());
    }
    return replies;
}

// Clicks a read button and returns the reply the simulator reports having sent for
// it, or an empty text if none came.
QString TestSimulatorEndToEnd::ask(const char *button, const QString &request)
{
    const int before = repliesTo(request).size();
    click(button);
    if (!QTest::qWaitFor([&] { return repliesTo(request).size() > before; }, ReplyTimeoutMs))
        return QString();
    return repliesTo(request).constLast();
}

// One sonar reading as the panel shows it, in cm, after checking that it is the one
// the simulator sent; -1 if that fails. The field is cleared first, so that a reading
// equal to the last one is still waited for.
int TestSimulatorEndToEnd::sonarThroughPanel()
{
    auto field = widget<QLineEdit>("tb_sonar");
    field->clear();
    const QString reply = ask("bt_read_sonar", QStringLiteral("read sonar"));
    if (!reply.startsWith(QLatin1String("SN")))
        return -1;
    const QString distance = reply.mid(2);
    if (!QTest::qWaitFor([&] { return field->text() == distance; }, ReplyTimeoutMs))
        return -1;
    bool ok = false;
    const int cm = distance.toInt(&ok);
    return ok ? cm : -1;
}

void TestSimulatorEndToEnd::batteryShowsSimulatorVoltage()
{
    const QString reply = ask("bt_read", QStringLiteral("read battery"));
    QVERIFY2(reply.startsWith(QLatin1String("BV")), qPrintable(reply));
    const QString volts = reply.mid(2);
    bool ok = false;
    const double value = volts.toDouble(&ok);
    QVERIFY2(ok && value > 0, qPrintable(reply));

    QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>("lb_bat")->text(), volts + QStringLiteral(" v"),
                              ReplyTimeoutMs);
    QCOMPARE(widget<QProgressBar>("progres_bat")->value(), int(value));
}

void TestSimulatorEndToEnd::compassFillsItsFields()
{
    const QString reply = ask("bt_read_compass", QStringLiteral("read compass"));
    QVERIFY2(reply.startsWith(QLatin1String("CP")), qPrintable(reply));
    const QStringList fields = reply.mid(2).split(QLatin1Char(','));
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[0], QStringLiteral("90")); // it starts facing east

    QTRY_COMPARE_WITH_TIMEOUT(widget<QLineEdit>("tb_bearing")->text(), fields[0],
                              ReplyTimeoutMs);
    QCOMPARE(widget<QLineEdit>("tb_roll")->text(), fields[1]);
    QCOMPARE(widget<QLineEdit>("tb_pitch")->text(), fields[2]);
}

void TestSimulatorEndToEnd::lineSensorsFillTheirFields()
{
    const QString reply = ask("bt_read_compass_2", QStringLiteral("read line sensors"));
    QVERIFY2(reply.startsWith(QLatin1String("AD")), qPrintable(reply));
    const QStringList readings = reply.mid(2).split(QLatin1Char(','));
    QCOMPARE(readings.size(), 8);
    // It starts across the line: some sensors see it and some do not, so a field filled
    // from the wrong reading shows.
    QStringList distinct = readings;
    distinct.removeDuplicates();
    QVERIFY2(distinct.size() > 1, qPrintable(reply));

    QTRY_COMPARE_WITH_TIMEOUT(widget<QLineEdit>("tb_s0")->text(), readings[0], ReplyTimeoutMs);
    for (int i = 1; i < readings.size(); ++i) {
        const QByteArray name = "tb_s" + QByteArray::number(i);
        QCOMPARE(widget<QLineEdit>(name.constData())->text(), readings[i]);
    }
}

void TestSimulatorEndToEnd::lcdLinesReachTheRobot()
{
    widget<QLineEdit>("tb_line1")->setText(QStringLiteral("Hello, robot!"));
    widget<QLineEdit>("tb_line2")->setText(QStringLiteral("0123456789ABCDEF"));
    click("bt_line1_send");
    click("bt_line2_send");

    QTRY_VERIFY2_WITH_TIMEOUT(simPrinted("| LCD line 1 \"Hello, robot!\" | no reply"),
                              simOutput().constData(), ReplyTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(simPrinted("| LCD line 2 \"0123456789ABCDEF\" | no reply"),
                              simOutput().constData(), ReplyTimeoutMs);
}

// The robot starts facing the east wall, so driving forward shortens the sonar's
// distance; once stopped, it stays the same.
void TestSimulatorEndToEnd::padForwardAdvancesAndStopHalts()
{
    auto tabs = widget<QTabWidget>("tabWidget");
    tabs->setCurrentWidget(widget<QWidget>("tab_2"));
    const int speed = widget<QSlider>("sl_velocity")->value();
    QVERIFY(speed > 0);
    const int start = sonarThroughPanel();
    QVERIFY2(start > 0, simOutput().constData());

    drag(padForward);
    const QString forward = QStringLiteral("| motor duty left %1 right %1 | no reply").arg(speed);
    QTRY_VERIFY2_WITH_TIMEOUT(simPrinted(forward), simOutput().constData(), ReplyTimeoutMs);
    int moving = start;
    QTRY_VERIFY2_WITH_TIMEOUT((moving = sonarThroughPanel()) >= 0
                                  && moving <= start - ClearAdvanceCm,
                              qPrintable(QStringLiteral("sonar %1 cm at start, now %2 cm")
                                             .arg(start)
                                             .arg(moving)),
                              DriveTimeoutMs);

    drag(offPad);
    QTRY_VERIFY2_WITH_TIMEOUT(simPrinted("| motor duty left 0 right 0 | no reply"),
                              simOutput().constData(), ReplyTimeoutMs);
    const int stopped = sonarThroughPanel();
    // Short of the wall, so that standing still is the robot's doing, not the wall's.
    QVERIFY2(stopped > 0 && stopped <= moving, qPrintable(QString::number(stopped)));
    // Half a second on the simulator's own clock (its pose lines come every 100 ms),
    // which at the forward speed would cover a few cm.
    const int poses = simOutput().count("\npose ");
    QTRY_VERIFY2_WITH_TIMEOUT(simOutput().count("\npose ") >= poses + 6,
                              simOutput().constData(), ReplyTimeoutMs);
    QCOMPARE(sonarThroughPanel(), stopped);
}

// A simulator that vanishes like a pulled cable: the panel shows one link-lost notice
// and closes the port; the simulator exits normally and takes its link with it.
void TestSimulatorEndToEnd::unpluggedSimulatorClosesThePort()
{
    robotPort.close();
    m_sim->process().kill();
    m_sim->process().waitForFinished(5000);
    m_sim.reset();
    const QString link = QDir::current().filePath(QStringLiteral("robot"));
    connectSimulator({"--unplug-after", "3", "--link", link});
    if (QTest::currentTestFailed())
        return;

    QProcess &sim = m_sim->process();
    QTRY_VERIFY_WITH_TIMEOUT(sim.state() == QProcess::NotRunning, ReplyTimeoutMs);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY2(simPrinted("unplugged after 3 s: port closed, link " + link + " removed"),
             simOutput().constData());
    QVERIFY(!QFileInfo(link).isSymLink());

    QTRY_COMPARE_WITH_TIMEOUT(m_catcher->count(), 1, ReplyTimeoutMs);
    QVERIFY2(m_catcher->texts().constFirst().startsWith(
                 QLatin1String("Erro: the serial link to the robot was lost")),
             qPrintable(m_catcher->texts().constFirst()));
    QTRY_VERIFY_WITH_TIMEOUT(!robotPort.isOpen(), ReplyTimeoutMs);
    // A lost link is told once, however long the port kept failing: every close the
    // failures queued before the port closed runs before this later call.
    bool barrier = false;
    QMetaObject::invokeMethod(m_window, [&barrier] { barrier = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(barrier, ReplyTimeoutMs);
    QCOMPARE(m_catcher->count(), 1);
    m_catcher->clear();
}

QTEST_MAIN(TestSimulatorEndToEnd)
#include "tst_simulator_endtoend.moc"
