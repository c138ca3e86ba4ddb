// SPDX-License-Identifier: GPL-3.0-or-later
// The panel and the rovanta command see each other's hold on a port. The real window
// opens robot-sim's pseudo-terminal through the link robot-sim makes, as a student
// types it into Port; the real rovanta command on the same path is then refused as
// busy and leaves the panel's link alone. While a rovanta watch holds the port, the
// panel's Open fails with its usual notice, however old the command's locks are, and
// succeeds once the command has ended. Both sides use the system's lock folder, as
// they do on a student's computer.
#include "panelsession.h"
#include "robotport.h"
#include "robotsimprocess.h"
#include "toolpaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>
#include <utime.h>

namespace {

constexpr int TimeoutMs = 30000; // only a failure bound, for a loaded machine
const QString LockFolder = QStringLiteral("/var/lock");

} // namespace

class TestSharedPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void commandIsBusyWhilePanelHoldsPort();
    void panelCannotOpenWhileCommandHoldsPort();

private:
    QStringList locksOfPort() const;
    void readSonarInPanel();

    QTemporaryDir m_dir;
    QString m_link;
    std::unique_ptr<RobotSimProcess> m_sim;
    std::unique_ptr<PanelSession> m_panel;
};

void TestSharedPort::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (::access(QFile::encodeName(LockFolder).constData(), W_OK) != 0)
        QSKIP("the system's lock folder is not writable here");
    qunsetenv("ROVANTA_LOCK_DIR");
}

void TestSharedPort::init()
{
    m_link = m_dir.filePath(QStringLiteral("robot-%1").arg(QTest::currentTestFunction()));
    m_sim = std::make_unique<RobotSimProcess>(toolPath("ROVANTA_TEST_ROBOT_SIM"));
    QVERIFY2(!m_sim->start({"--link", m_link}).isEmpty(), m_sim->outputSoFar().constData());
    m_panel = std::make_unique<PanelSession>();
}

void TestSharedPort::cleanup()
{
    m_panel.reset();
    m_sim.reset();
    QVERIFY2(locksOfPort().isEmpty(), qPrintable(locksOfPort().join(' ')));
}

// The lock files either side may hold for this test's port, by the link's name or the
// pseudo-terminal's.
QStringList TestSharedPort::locksOfPort() const
{
    const QString terminal = QFileInfo(m_link).symLinkTarget();
    QStringList names{QStringLiteral("LCK..") + QString(m_link).replace('/', '_')};
    if (terminal.startsWith(QLatin1String("/dev/")))
        names << QStringLiteral("LCK..") + terminal.mid(5).replace('/', '_');
    QStringList found;
    for (const QString &name : names) {
        if (QFileInfo::exists(LockFolder + '/' + name))
            found << LockFolder + '/' + name;
    }
    return found;
}

// A request and its reply through the panel: the link still serves it.
void TestSharedPort::readSonarInPanel()
{
    auto field = m_panel->window.findChild<QLineEdit *>(QStringLiteral("tb_sonar"));
    QVERIFY(field);
    field->clear();
    m_panel->window.findChild<QPushButton *>(QStringLiteral("bt_read_sonar"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!field->text().isEmpty(), TimeoutMs);
}

void TestSharedPort::commandIsBusyWhilePanelHoldsPort()
{
    m_panel->open(m_link);
    QCOMPARE(m_panel->catcher.texts(), QStringList{"Open!"});
    QVERIFY(robotPort.isOpen());
    m_panel->catcher.clear();

    QProcess command;
    command.start(toolPath("ROVANTA_TEST_ROVANTA"), {"-p", m_link, "read", "sonar"});
    QVERIFY(command.waitForFinished(TimeoutMs));
    const QByteArray said = command.readAllStandardError();
    QVERIFY2(command.exitCode() != 0, command.readAllStandardOutput().constData());
    QVERIFY2(said.contains(" is busy: held by "), said.constData());

    readSonarInPanel();
    QVERIFY(robotPort.isOpen());
    QCOMPARE(m_panel->catcher.texts(), QStringList());
}

void TestSharedPort::panelCannotOpenWhileCommandHoldsPort()
{
    QProcess watch;
    watch.start(toolPath("ROVANTA_TEST_ROVANTA"),
                {"-p", m_link, "watch", "sonar", "--every", "0.05"});
    QVERIFY(watch.waitForStarted(TimeoutMs));
    // Its first sample: the port is open and locked.
    QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine(), TimeoutMs);
    const QStringList locks = locksOfPort();
    QCOMPARE(locks.size(), 2);
    // Older than what Qt's lock files count as stale by their age alone.
    const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
    const utimbuf times{hourAgo, hourAgo};
    for (const QString &lock : locks)
        QCOMPARE(::utime(QFile::encodeName(lock).constData(), &times), 0);

    m_panel->open(m_link);
    QCOMPARE(m_panel->catcher.texts(),
             QStringList({"Erro: Permission error while locking the device",
                          "Open Serial Port First!!"}));
    QVERIFY(!robotPort.isOpen());
    QCOMPARE(locksOfPort(), locks);
    // The watch goes on sampling.
    watch.readAll();
    QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine(), TimeoutMs);
    QCOMPARE(watch.state(), QProcess::Running);

    watch.terminate();
    QVERIFY(watch.waitForFinished(TimeoutMs));
    QCOMPARE(watch.exitCode(), 0);
    m_panel->catcher.clear();
    m_panel->open(m_link);
    QCOMPARE(m_panel->catcher.texts(), QStringList{"Open!"});
    readSonarInPanel();
}

QTEST_MAIN(TestSharedPort)
#include "tst_shared_port.moc"
