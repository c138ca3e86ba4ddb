// The robot-sim program as the panel meets it: started in plain mode, it prints the
// path of its pseudo-terminal, a real QSerialPort opens that path, and frames written
// there get the simulated robot's replies, across several open/close sessions.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray frame(const char *hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.append(QByteArray(19 - bytes.size(), '\0'));
    return bytes;
}

// Reads from the port until a whole line has come or the deadline passes.
QByteArray readReplyLine(QSerialPort &port, int timeoutMs = 5000)
{
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (!received.endsWith('\n') && clock.elapsed() < timeoutMs) {
        port.waitForReadyRead(100);
        received += port.readAll();
    }
    return received;
}

} // namespace

class TestRobotSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answersOverSerialPort();

private:
    QByteArray waitForOutput(const QByteArray &text);

    QProcess *m_sim = nullptr;
    QByteArray m_output;
};

void TestRobotSimProgram::init()
{
    m_sim = new QProcess(this);
    m_output.clear();
}

void TestRobotSimProgram::cleanup()
{
    if (m_sim->state() != QProcess::NotRunning) {
        m_sim->kill();
        m_sim->waitForFinished(5000);
    }
    delete m_sim;
    m_sim = nullptr;
}

// Collects the simulator's output until it holds `text`; returns all of it.
QByteArray TestRobotSimProgram::waitForOutput(const QByteArray &text)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_output.contains(text) && clock.elapsed() < 5000) {
        m_sim->waitForReadyRead(100);
        m_output += m_sim->readAllStandardOutput();
    }
    return m_output;
}

void TestRobotSimProgram::answersOverSerialPort()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("robot"));
    m_sim->start(QStringLiteral(ROBOT_SIM_BINARY),
                 {"--plain", "--seed", "5", "--line-end", "lf", "--link", link});
    QVERIFY2(m_sim->waitForStarted(5000), qPrintable(m_sim->errorString()));

    const QByteArray banner = waitForOutput("\nseed 5\n");
    QVERIFY2(banner.startsWith("port /"), banner.constData());
    const QString path = QString::fromLocal8Bit(banner.mid(5, banner.indexOf('\n') - 5));
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    QSerialPort port(path);
    port.setBaudRate(57600); // the firmware's speed
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QCOMPARE(port.write(frame("AA FF D7")), qint64(19));
    QCOMPARE(readReplyLine(port), QByteArray("BV8.20\n"));
    QVERIFY2(waitForOutput("rx AA FF D7 00.. | read battery | tx BV8.20\\n\n")
                 .contains("read battery"),
             m_output.constData());
    port.close();

    // A second session on the same path; this time garbage first and the frame in two
    // writes, as a slow line might deliver it.
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    const QByteArray compass = frame("AA FF AC");
    port.write(QByteArray::fromHex("0102") + compass.left(8));
    port.waitForBytesWritten(1000);
    port.write(compass.mid(8));
    QVERIFY(readReplyLine(port).startsWith("CP90,"));
    port.close();

    m_sim->terminate();
    QVERIFY(m_sim->waitForFinished(5000));
    QCOMPARE(m_sim->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_sim->exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestRobotSimProgram)
#include "tst_robotsim_program.moc"
