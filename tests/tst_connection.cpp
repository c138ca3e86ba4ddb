// SPDX-License-Identifier: GPL-3.0-or-later
// The serial connection through a real QSerialPort on a pseudo-terminal: Open, Close,
// Refresh, their notices, the IR frame after every Open, and a lost link.
// The command controls' frames are left to tst_commands, the replies to tst_readresponse.
#include "panelsession.h"
#include "robotport.h"

#include <QComboBox>
#include <QPushButton>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>
#include <QtTest>

namespace {

// Four bytes and 15 zeros: the 19-byte frame that follows a successful Open.
const QByteArray irOnFrame = QByteArray::fromHex("AAFFF801") + QByteArray(15, '\0');

// Counts, from its start, what the port makes the panel do: errors, reads, and the
// notifier activations behind them, which a port left spinning turns out as fast as
// the event loop goes.
class PortActivity : public QObject
{
public:
    PortActivity()
    {
        connect(&robotPort, &QSerialPort::errorOccurred, this, [this] { ++errors; });
        connect(&robotPort, &QSerialPort::readyRead, this, [this] { ++reads; });
        qApp->installEventFilter(this);
    }
    ~PortActivity() override { qApp->removeEventFilter(this); }

    // Runs the event loop for a span that only a timer ends. An idle loop sleeps
    // meanwhile, so nothing is counted however long the span really takes.
    void runSpan()
    {
        QEventLoop span;
        QTimer::singleShot(300, &span, &QEventLoop::quit);
        span.exec();
    }

    int errors = 0;
    int reads = 0;
    int activations = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct)
            ++activations;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// These tests make their own PtyRobot and hand its path to openOn(), so they see the notices and
// the IR frame of Open themselves. Those that look at later traffic first read the IR frame and
// clear the catcher.
class TestConnection : public PanelSuite
{
    Q_OBJECT

private slots:
    void openWritesIrFrame();
    void openMissingPortShowsTwoNotices();
    void openTwiceKeepsPortOpen();
    void closeTwice();
    void chosenBaudRateReachesTheLine_data();
    void chosenBaudRateReachesTheLine();
    void refreshKeepsOpenPortOpen();
    void lostLinkClosesOnceWithoutSpinning();
    void writeIntoDeadPortClosesOnce();

private:
    // Does not report whether the port opened, so a test that needs it open checks robotPort
    // itself.
    void openOn(const QString &path) { m_panel->open(path); }

};

void TestConnection::openWritesIrFrame()
{
    PtyRobot robot;
    // Has to come before the path is used: without a pseudo-terminal there is nothing to open, and
    // the test is skipped rather than failed.
    SKIP_WITHOUT_PTY(robot.isValid());

    openOn(robot.path());

    QVERIFY(robotPort.isOpen());
    QCOMPARE(m_catcher->texts(), QStringList{"Open!"});
    QCOMPARE(robot.read(irOnFrame.size()).toHex(' '), irOnFrame.toHex(' '));
    // No rate was chosen, so 57600 is the panel's default. It is read at the robot's end, which
    // shows that it reached the device.
    QCOMPARE(robot.baudRate(), 57600);
}

void TestConnection::openMissingPortShowsTwoNotices()
{
    openOn("/dev/rovanta-no-such-port");

    QVERIFY(!robotPort.isOpen());
    const QStringList texts = m_catcher->texts();
    QCOMPARE(texts.size(), 2);
    // "Erro: " is 6 characters long, so a longer text proves that a reason follows. Its wording is
    // left open.
    QVERIFY2(texts[0].startsWith("Erro: ") && texts[0].size() > 6, qPrintable(texts[0]));
    // The IR frame is tried even after a failed open and finds the port closed, hence the second
    // notice.
    QCOMPARE(texts[1], QString("Open Serial Port First!!"));
}

void TestConnection::openTwiceKeepsPortOpen()
{
    PtyRobot robot;
    SKIP_WITHOUT_PTY(robot.isValid());

    openOn(robot.path());
    // The second open fails because the port is already open. The connection must survive that,
    // and the IR frame goes out again.
    openOn(robot.path());

    QVERIFY(robotPort.isOpen());
    const QStringList texts = m_catcher->texts();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[0], QString("Open!"));
    QVERIFY2(texts[1].startsWith("Erro: "), qPrintable(texts[1]));
    // Two frames of 19 bytes, 38 in all: one from the open that worked and one from the open that
    // failed.
    QCOMPARE(robot.read(2 * irOnFrame.size()).toHex(' '), (irOnFrame + irOnFrame).toHex(' '));
}

void TestConnection::closeTwice()
{
    PtyRobot robot;
    SKIP_WITHOUT_PTY(robot.isValid());
    openOn(robot.path());
    robot.read(irOnFrame.size());
    m_catcher->clear();

    auto close = m_window->findChild<QPushButton *>("bt_close");
    close->click();
    QVERIFY(!robotPort.isOpen());
    close->click();

    QCOMPARE(m_catcher->texts(), QStringList({"Closed!", "Serial Port not open!"}));
    QVERIFY2(robot.readWritten().isEmpty(), "closing must send nothing");
}

void TestConnection::chosenBaudRateReachesTheLine_data()
{
    // 57600 has no row because openWritesIrFrame() covers it as the default.
    QTest::addColumn<QString>("rate");
    QTest::newRow("9600") << "9600";
    QTest::newRow("38400") << "38400";
    QTest::newRow("115200") << "115200";
}

void TestConnection::chosenBaudRateReachesTheLine()
{
    QFETCH(QString, rate);
    PtyRobot robot;
    SKIP_WITHOUT_PTY(robot.isValid());

    auto baud = m_window->findChild<QComboBox *>("cb_baudrate");
    // findText() needs the exact text of an entry and returns -1 for a rate the box lacks, which
    // would clear the choice. The rate is set before the open that is to use it.
    baud->setCurrentIndex(baud->findText(rate));
    openOn(robot.path());

    QVERIFY(robotPort.isOpen());
    QCOMPARE(robotPort.baudRate(), rate.toInt());
    QCOMPARE(robot.baudRate(), rate.toInt());
}

void TestConnection::refreshKeepsOpenPortOpen()
{
    PtyRobot robot;
    SKIP_WITHOUT_PTY(robot.isValid());
    openOn(robot.path());

    auto serial = m_window->findChild<QComboBox *>("cb_serial");
    m_window->findChild<QPushButton *>("bt_refresh")->click();

    QVERIFY(robotPort.isOpen());
    // The list is compared with the ports the machine has now, which may be none. An empty box has
    // index -1, so the index is checked for a filled one.
    QCOMPARE(serial->count(), QSerialPortInfo::availablePorts().size());
    if (serial->count() > 0)
        QCOMPARE(serial->currentIndex(), 0);
}

void TestConnection::lostLinkClosesOnceWithoutSpinning()
{
    auto robot = std::make_unique<PtyRobot>();
    SKIP_WITHOUT_PTY(robot->isValid());
    openOn(robot->path());
    robot->read(irOnFrame.size());
    m_catcher->clear();

    robot->hangUp();
    QTRY_VERIFY_WITH_TIMEOUT(!robotPort.isOpen(), 5000);
    QCOMPARE(m_catcher->count(), 1);
    const QString text = m_catcher->texts().constFirst();
    QVERIFY2(text.startsWith("Erro: ") && text.contains("lost"), qPrintable(text));

    // A runaway error loop would keep the port's notifier firing.
    PortActivity activity;
    activity.runSpan();
    QCOMPARE(activity.errors, 0);
    QCOMPARE(activity.reads, 0);
    QCOMPARE(activity.activations, 0);
    QCOMPARE(m_catcher->count(), 1);

    // Closed exactly as after Close: a frame asks for the port, and Open works again.
    m_catcher->clear();
    m_window->findChild<QPushButton *>("bt_close")->click();
    QCOMPARE(m_catcher->texts(), QStringList{"Serial Port not open!"});

    PtyRobot second;
    m_catcher->clear();
    openOn(second.path());
    QVERIFY(robotPort.isOpen());
    QCOMPARE(m_catcher->texts(), QStringList{"Open!"});
    QCOMPARE(second.read(irOnFrame.size()).toHex(' '), irOnFrame.toHex(' '));
}

void TestConnection::writeIntoDeadPortClosesOnce()
{
    auto robot = std::make_unique<PtyRobot>();
    SKIP_WITHOUT_PTY(robot->isValid());
    openOn(robot->path());
    robot->read(irOnFrame.size());
    m_catcher->clear();

    robot->hangUp();
    // "Read" in "Battery Voltage" pressed the moment the cable goes.
    m_window->findChild<QPushButton *>("bt_read")->click();

    QTRY_VERIFY_WITH_TIMEOUT(!robotPort.isOpen(), 5000);
    PortActivity activity;
    activity.runSpan();
    QCOMPARE(activity.errors, 0);
    QCOMPARE(activity.activations, 0);
    QCOMPARE(m_catcher->count(), 1);
    QVERIFY(m_catcher->texts().constFirst().startsWith("Erro: "));
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
