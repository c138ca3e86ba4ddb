// SPDX-License-Identifier: GPL-3.0-or-later
// The rovanta-port-doctor program on this machine: it runs, leads with a missing adapter
// and reminds of pseudo-terminals; it checks a pseudo-terminal given by path (also
// through a link, and for another account with --user), names the program that holds a
// port open through Qt's serial port, and says when a path does not exist; its exit
// status says whether the port may be opened.
#include "ptyrobot.h"
#include "toolpaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QSerialPort>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run
{
    int exitCode = -1;
    QString output;
};

Run runDoctor(const QStringList &arguments, const QString &lockFolder = {})
{
    QProcess doctor;
    doctor.setProcessChannelMode(QProcess::SeparateChannels);
    if (!lockFolder.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ROVANTA_LOCK_DIR"), lockFolder);
        doctor.setProcessEnvironment(environment);
    }
    doctor.start(toolPath("ROVANTA_TEST_ROVANTA_PORT_DOCTOR"), arguments);
    if (!doctor.waitForFinished(60000) || doctor.exitStatus() != QProcess::NormalExit)
        return {};
    return {doctor.exitCode(), QString::fromLocal8Bit(doctor.readAllStandardOutput())};
}

// The lines of the report's section for one path, up to the next blank line.
QString sectionOf(const QString &output, const QString &path)
{
    const auto start = output.indexOf(QLatin1Char('\n') + path + QLatin1Char('\n'));
    if (start < 0)
        return {};
    const auto end = output.indexOf(QStringLiteral("\n\n"), start + 1);
    return output.mid(start + 1, end < 0 ? -1 : end - start - 1);
}

class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        char name[256] = {};
        if (openUnlockedPty(&m_master, &m_slave, name) == 0)
            m_path = QString::fromLocal8Bit(name);
    }
    ~PseudoTerminal()
    {
        if (!m_path.isEmpty()) {
            ::close(m_slave);
            ::close(m_master);
        }
    }
    QString path() const { return m_path; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace

class TestPortDoctorProgram : public QObject
{
    Q_OBJECT

private slots:
    void remindsOfPseudoTerminals();
    void explainsItself();
    void checksAPseudoTerminal();
    void checksAPseudoTerminalThroughALink();
    void checksAnotherAccount();
    void refusesAWrongCall_data();
    void refusesAWrongCall();
    void namesTheProgramHoldingThePort();
    void saysWhenAPathDoesNotExist();
    void saysWhatIsNotASerialPort_data();
    void saysWhatIsNotASerialPort();
    void judgesTheLockAsTheLibraryDoes_data();
    void judgesTheLockAsTheLibraryDoes();
};

void TestPortDoctorProgram::remindsOfPseudoTerminals()
{
    const Run run = runDoctor({});
    QVERIFY2(run.output.contains(QLatin1String("Pseudo-terminals, such as the simulator "
                                               "robot-sim, are never listed")),
             qPrintable(run.output));
    QCOMPARE(run.output.contains(QLatin1String("root may open everything")), ::getuid() == 0);
    const QStringList adapters = QDir(QStringLiteral("/dev"))
                                     .entryList({QStringLiteral("ttyUSB*"),
                                                 QStringLiteral("ttyACM*")}, QDir::System);
    QCOMPARE(run.output.contains(QLatin1String("No USB serial adapter: ")), adapters.isEmpty());
    if (adapters.size() != 1)
        QCOMPARE(run.exitCode, 1); // no adapter, or several and none named
    else
        QVERIFY(run.exitCode == 0 || run.exitCode == 1);
}

void TestPortDoctorProgram::explainsItself()
{
    const Run run = runDoctor({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.contains(QLatin1String("rovanta-port-doctor [options] [path...]")),
             qPrintable(run.output));
    QVERIFY(run.output.contains(QLatin1String("dialout group")));
}

void TestPortDoctorProgram::checksAPseudoTerminal()
{
    PseudoTerminal terminal;
    if (terminal.path().isEmpty())
        QSKIP("no pseudo-terminal can be had here");

    const Run run = runDoctor({terminal.path()});
    QCOMPARE(run.exitCode, 0);
    const QString section = sectionOf(run.output, terminal.path());
    QVERIFY2(section.contains(QLatin1String("listed by Qt   no")), qPrintable(run.output));
    QVERIFY2(section.contains(QLatin1String("this is a pseudo-terminal, such as robot-sim's")),
             qPrintable(run.output));
    QVERIFY2(section.contains(QLatin1String("may open it")), qPrintable(run.output));
}

// As robot-sim --link /tmp/robot makes it.
void TestPortDoctorProgram::checksAPseudoTerminalThroughALink()
{
    PseudoTerminal terminal;
    if (terminal.path().isEmpty())
        QSKIP("no pseudo-terminal can be had here");
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("robot"));
    QVERIFY(QFile::link(terminal.path(), link));

    const Run run = runDoctor({link});
    QCOMPARE(run.exitCode, 0);
    const QString section = sectionOf(run.output, link);
    QVERIFY2(section.contains(QLatin1String("this is a pseudo-terminal, such as robot-sim's")),
             qPrintable(run.output));
    QVERIFY2(section.contains(QStringLiteral("  leads to       %1").arg(terminal.path())),
             qPrintable(run.output));
    QVERIFY2(!section.contains(QLatin1String("udev")), qPrintable(run.output));
}

// A pseudo-terminal is its owner's alone: another account may not open it.
void TestPortDoctorProgram::checksAnotherAccount()
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == ::getuid())
        QSKIP("no account \"nobody\" other than this one");
    PseudoTerminal terminal;
    if (terminal.path().isEmpty())
        QSKIP("no pseudo-terminal can be had here");

    const Run run = runDoctor({QStringLiteral("--user"), QStringLiteral("nobody"),
                               terminal.path()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.startsWith(QLatin1String("Checking for the account nobody")),
             qPrintable(run.output));
    const QString section = sectionOf(run.output, terminal.path());
    QVERIFY2(section.contains(QLatin1String("nobody may NOT open it")), qPrintable(run.output));
    QVERIFY2(section.contains(QLatin1String("Start robot-sim as nobody")),
             qPrintable(run.output));
    QVERIFY2(!section.contains(QLatin1String("as root")), qPrintable(run.output));
}

void TestPortDoctorProgram::refusesAWrongCall_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown account") << QStringList{"--user", "no-such-account-x"};
    QTest::newRow("unknown option") << QStringList{"--colour"};
    QTest::newRow("account missing") << QStringList{"--user"};
}

// Status 2, apart from the 1 that says a port may not be opened.
void TestPortDoctorProgram::refusesAWrongCall()
{
    QFETCH(QStringList, arguments);
    const Run run = runDoctor(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.output.isEmpty());
}

void TestPortDoctorProgram::namesTheProgramHoldingThePort()
{
    PseudoTerminal terminal;
    if (terminal.path().isEmpty())
        QSKIP("no pseudo-terminal can be had here");
    QSerialPort port(terminal.path());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

    QFile commFile(QStringLiteral("/proc/self/comm"));
    QVERIFY(commFile.open(QIODevice::ReadOnly));
    const QString ownName = QString::fromLocal8Bit(commFile.readAll().trimmed());

    const Run run = runDoctor({terminal.path()});
    QCOMPARE(run.exitCode, 1);
    const QString section = sectionOf(run.output, terminal.path());
    QVERIFY2(section.contains(QLatin1String("may NOT open it")), qPrintable(run.output));
    QVERIFY2(section.contains(QStringLiteral("%1 (pid %2)")
                                  .arg(ownName).arg(QCoreApplication::applicationPid())),
             qPrintable(run.output));
}

void TestPortDoctorProgram::saysWhenAPathDoesNotExist()
{
    const QString path = QStringLiteral("/dev/ttyUSB-not-here");
    const Run run = runDoctor({path});
    QCOMPARE(run.exitCode, 1);
    const QString section = sectionOf(run.output, path);
    QVERIFY2(section.contains(QLatin1String("may NOT open it")), qPrintable(run.output));
    QVERIFY2(section.contains(path + QLatin1String(" does not exist")), qPrintable(run.output));
}

void TestPortDoctorProgram::saysWhatIsNotASerialPort_data()
{
    QTest::addColumn<QString>("path"); // FILE and FOLDER stand for ones made by the test
    QTest::addColumn<QString>("what");

    QTest::newRow("/dev/null") << "/dev/null" << "a device that is no terminal";
    QTest::newRow("regular file") << "FILE" << "a regular file";
    QTest::newRow("folder") << "FOLDER" << "a folder";
}

void TestPortDoctorProgram::saysWhatIsNotASerialPort()
{
    QFETCH(QString, path);
    QFETCH(QString, what);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("robot.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    path.replace(QLatin1String("FILE"), file.fileName());
    path.replace(QLatin1String("FOLDER"), folder.path());

    const Run run = runDoctor({path});
    QCOMPARE(run.exitCode, 1);
    const QString section = sectionOf(run.output, path);
    QVERIFY2(section.contains(QLatin1String("may NOT open it")), qPrintable(run.output));
    QVERIFY2(section.simplified().contains(
                 QStringLiteral("is not a serial port: it is %1.").arg(what)),
             qPrintable(run.output));
    QVERIFY2(!section.contains(QLatin1String("Unplug")), qPrintable(run.output));
}

void TestPortDoctorProgram::judgesTheLockAsTheLibraryDoes_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("saying"); // PID stands for the planted pid

    QTest::newRow("FIFO") << "fifo" << 1 << "Something other than a lock file";
    QTest::newRow("live, unrelated program")
        << "sleep" << 1 << "The port is busy: the lock file LOCK is held by sleep (pid PID";
    QTest::newRow("ended program") << "ended" << 0 << "its program (pid PID) is no longer";
}

// A lock planted for a pseudo-terminal in a lock folder of the test's own: a FIFO must
// not hang the doctor, and a lock is held exactly when its process runs.
void TestPortDoctorProgram::judgesTheLockAsTheLibraryDoes()
{
    QFETCH(QString, planted);
    QFETCH(int, exitCode);
    QFETCH(QString, saying);
    PseudoTerminal terminal;
    if (terminal.path().isEmpty())
        QSKIP("no pseudo-terminal can be had here");
    QTemporaryDir locks;
    QVERIFY(locks.isValid());
    const QString lockPath = locks.filePath(QStringLiteral("LCK..pts_")
                                            + QFileInfo(terminal.path()).fileName());
    QProcess sleeper;
    qint64 pid = 0;
    if (planted == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath).constData(), 0666), 0);
    } else {
        if (planted == "sleep") {
            sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(sleeper.waitForStarted());
            pid = sleeper.processId();
        } else {
            QProcess ended;
            ended.start(QStringLiteral("true"), QStringList());
            QVERIFY(ended.waitForStarted());
            pid = ended.processId();
            QVERIFY(ended.waitForFinished());
        }
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid).rightJustified(10, ' ') + '\n');
    }

    const Run run = runDoctor({terminal.path()}, locks.path());
    sleeper.kill();
    sleeper.waitForFinished();
    QCOMPARE(run.exitCode, exitCode);
    saying.replace(QLatin1String("LOCK"), lockPath);
    saying.replace(QLatin1String("PID"), QString::number(pid));
    QVERIFY2(sectionOf(run.output, terminal.path()).simplified().contains(saying),
             qPrintable(run.output));
}

QTEST_GUILESS_MAIN(TestPortDoctorProgram)
#include "tst_portdoctor_program.moc"
