// SPDX-License-Identifier: GPL-3.0-or-later
// The port lock rule on real files in a temporary lock folder (ROVANTA_LOCK_DIR): the
// lock path of a device and of links to it, what inspectLock makes of each thing that
// can sit at that path (no lock, live and dead pids in text and binary form, files that
// name no pid, a FIFO, a folder, links, an unreadable file) and whom it names as the
// holder; a port's second lock, named after the path as given, as Qt's serial port
// names it, and the locks taken, which a QLockFile finds held. How the port doctor
// advises on these is tst_portdoctor_advice's.
#include "portlock.h"
#include "withoutrootrights.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <optional>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using rovanta::detail::LockState;

Q_DECLARE_METATYPE(LockState::Kind)

namespace {

QByteArray ownProgramName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

QByteArray ownUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QByteArray(entry->pw_name) : QByteArray::number(::getuid());
}

// The pid of a process that has ended and been reaped.
pid_t endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

QByteArray paddedPid(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QByteArray binaryPid(qint64 pid)
{
    const std::int32_t value = std::int32_t(pid);
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

} // namespace

class TestPortLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lockPathFor_data();
    void lockPathFor();
    void lockFolderDefault();
    void lockFilePid_data();
    void lockFilePid();
    void inspectLock_data();
    void inspectLock();
    void lockPathsFor_data();
    void lockPathsFor();
    void heldUnderEitherName();
    void takenLocksAreQtsToo();

private:
    QString plantedPath() const;
    void plant(const QString &what);

    QTemporaryDir m_locks;
    QTemporaryDir m_links;
    int m_master = -1;
    int m_slave = -1;
    QString m_terminal; // /dev/pts/N
    QProcess m_sleeper;
};

void TestPortLock::initTestCase()
{
    QVERIFY(m_locks.isValid() && m_links.isValid());
    // Searchable by all, as the system's lock folder is, so that "nobody" can look in.
    QVERIFY(QFile::setPermissions(m_locks.path(), QFile::Permissions(0x7755)));
    qputenv("ROVANTA_LOCK_DIR", QFile::encodeName(m_locks.path()));
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        QSKIP("no pseudo-terminal can be had here");
    m_terminal = QString::fromLocal8Bit(name);
    QVERIFY(QFile::link(m_terminal, m_links.filePath(QStringLiteral("robot"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), m_links.filePath(QStringLiteral("null"))));
    m_sleeper.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(m_sleeper.waitForStarted());
}

void TestPortLock::cleanupTestCase()
{
    m_sleeper.kill();
    m_sleeper.waitForFinished();
    if (m_master >= 0) {
        ::close(m_slave);
        ::close(m_master);
    }
}

void TestPortLock::cleanup()
{
    QDir locks(m_locks.path());
    for (const QFileInfo &entry : locks.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                      | QDir::System | QDir::Hidden)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void TestPortLock::lockPathFor_data()
{
    QTest::addColumn<QString>("device"); // "PTS" and "LINKS" stand for the test's folders
    QTest::addColumn<QString>("lockName");

    const QString ptsName = QStringLiteral("LCK..pts_")
        + QFileInfo(m_terminal).fileName();
    QTest::newRow("USB adapter, not plugged in") << "/dev/ttyUSB7" << "LCK..ttyUSB7";
    QTest::newRow("pseudo-terminal") << "PTS" << ptsName;
    QTest::newRow("link to the pseudo-terminal") << "LINKS/robot" << ptsName;
    QTest::newRow("link to a device") << "LINKS/null" << "LCK..null";
    QTest::newRow("device by a roundabout path") << "/dev/../dev/./null" << "LCK..null";
    QTest::newRow("outside /dev") << "/tmp/no-such-robot-link" << "LCK.._tmp_no-such-robot-link";
}

// One lock per device: a link and its target give the same lock path.
void TestPortLock::lockPathFor()
{
    QFETCH(QString, device);
    QFETCH(QString, lockName);
    device.replace(QLatin1String("PTS"), m_terminal);
    device.replace(QLatin1String("LINKS"), m_links.path());

    const std::string path = rovanta::detail::lockPathFor(QFile::encodeName(device).toStdString());
    QCOMPARE(QString::fromStdString(path), m_locks.filePath(lockName));
}

void TestPortLock::lockFolderDefault()
{
    const QByteArray saved = qgetenv("ROVANTA_LOCK_DIR");
    qunsetenv("ROVANTA_LOCK_DIR");
    const std::string path = rovanta::detail::lockPathFor("/dev/ttyUSB7");
    qputenv("ROVANTA_LOCK_DIR", saved);
    QCOMPARE(QString::fromStdString(path), QStringLiteral("/var/lock/LCK..ttyUSB7"));
}

void TestPortLock::lockFilePid_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("pid");

    QTest::newRow("UUCP, %10d") << QByteArray("      1234\n") << 1234;
    QTest::newRow("pid, program and host") << QByteArray("1234\nminicom\nlab-pc\n") << 1234;
    QTest::newRow("no line end") << QByteArray("77") << 77;
    QTest::newRow("binary") << binaryPid(4321) << 4321;
    QTest::newRow("four digits, not binary") << QByteArray("4321") << 4321;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("words") << QByteArray("owner unknown\n") << 0;
    QTest::newRow("negative") << QByteArray("-5\n") << 0;
    QTest::newRow("zero") << QByteArray("0\n") << 0;
    QTest::newRow("digits then words") << QByteArray("12ab\n") << 0;
    QTest::newRow("beyond a pid") << QByteArray("99999999999\n") << 0;
    QTest::newRow("negative binary") << binaryPid(-7) << 0;
}

void TestPortLock::lockFilePid()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, pid);
    QCOMPARE(int(rovanta::detail::lockFilePid(contents.toStdString())), pid);
}

QString TestPortLock::plantedPath() const
{
    return QString::fromStdString(
        rovanta::detail::lockPathFor(QFile::encodeName(m_terminal).toStdString()));
}

void TestPortLock::plant(const QString &what)
{
    const QString path = plantedPath();
    const QByteArray nativePath = QFile::encodeName(path);
    const auto writeLock = [&path](const QByteArray &contents) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
    };
    if (what == "nothing")
        return;
    if (what == "own pid")
        writeLock(paddedPid(::getpid()));
    else if (what == "another program, as Qt writes it")
        writeLock(QByteArray::number(m_sleeper.processId()) + "\ntst_other\nlab-pc\n");
    else if (what == "own pid, binary")
        writeLock(binaryPid(::getpid()));
    else if (what == "ended pid")
        writeLock(paddedPid(endedPid()));
    else if (what == "empty file")
        writeLock({});
    else if (what == "words")
        writeLock("locked by me\n");
    else if (what == "FIFO")
        QCOMPARE(::mkfifo(nativePath.constData(), 0666), 0);
    else if (what == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (what == "link to a live lock") {
        const QString real = m_locks.filePath(QStringLiteral("elsewhere"));
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(paddedPid(::getpid())) > 0);
        QVERIFY(QFile::link(real, path));
    } else if (what == "dangling link")
        QVERIFY(QFile::link(m_locks.filePath(QStringLiteral("gone")), path));
    else if (what == "unreadable file") {
        writeLock(paddedPid(::getpid()));
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    } else
        QFAIL(qPrintable(what));
}

void TestPortLock::inspectLock_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("throughLink"); // the device named by a link to it
    QTest::addColumn<LockState::Kind>("kind");
    QTest::addColumn<QString>("holder"); // "own", "sleeper", "some" or "none"
    QTest::addColumn<QByteArray>("holderName");

    using Kind = LockState::Kind;
    const QByteArray own = ownProgramName();
    QTest::newRow("no lock") << "nothing" << false << Kind::Free << "none" << QByteArray();
    QTest::newRow("own pid, UUCP text") << "own pid" << false << Kind::Held << "own" << own;
    QTest::newRow("own pid, through a link")
        << "own pid" << true << Kind::Held << "own" << own;
    QTest::newRow("unrelated live program, Qt's lines")
        << "another program, as Qt writes it" << false << Kind::Held << "sleeper"
        << QByteArray("sleep");
    QTest::newRow("own pid, binary") << "own pid, binary" << false << Kind::Held << "own" << own;
    QTest::newRow("pid that has ended")
        << "ended pid" << false << Kind::Stale << "some" << QByteArray();
    QTest::newRow("empty file") << "empty file" << false << Kind::Stale << "none" << QByteArray();
    QTest::newRow("no pid in it") << "words" << false << Kind::Stale << "none" << QByteArray();
    QTest::newRow("FIFO") << "FIFO" << false << Kind::NotAFile << "none" << QByteArray();
    QTest::newRow("folder") << "folder" << false << Kind::NotAFile << "none" << QByteArray();
    QTest::newRow("link to a live lock")
        << "link to a live lock" << false << Kind::NotAFile << "none" << QByteArray();
    QTest::newRow("dangling link")
        << "dangling link" << false << Kind::NotAFile << "none" << QByteArray();
    QTest::newRow("unreadable file")
        << "unreadable file" << false << Kind::Unreadable << "none" << QByteArray();
}

void TestPortLock::inspectLock()
{
    QFETCH(QString, planted);
    QFETCH(bool, throughLink);
    QFETCH(LockState::Kind, kind);
    QFETCH(QString, holder);
    QFETCH(QByteArray, holderName);

    plant(planted);
    const QString device = throughLink ? m_links.filePath(QStringLiteral("robot")) : m_terminal;
    LockState state;
    {
        // Root reads any file: the unreadable one is looked at as nobody.
        std::optional<WithoutRootRights> rights;
        if (planted == "unreadable file") {
            rights.emplace();
            if (!rights->isOk())
                QSKIP("cannot switch to an unprivileged user for the permission check");
        }
        state = rovanta::detail::inspectLock(QFile::encodeName(device).toStdString());
    }

    QCOMPARE(QString::fromStdString(state.lockPath), plantedPath());
    QCOMPARE(int(state.kind), int(kind));
    if (holder == "own")
        QCOMPARE(qint64(state.holder), qint64(::getpid()));
    else if (holder == "sleeper")
        QCOMPARE(qint64(state.holder), m_sleeper.processId());
    else if (holder == "some")
        QVERIFY(state.holder > 0);
    else
        QCOMPARE(int(state.holder), 0);
    QCOMPARE(QByteArray::fromStdString(state.holderName), holderName);
    QCOMPARE(QByteArray::fromStdString(state.holderUser),
             kind == LockState::Kind::Held ? ownUserName() : QByteArray());
}

void TestPortLock::lockPathsFor_data()
{
    QTest::addColumn<QString>("device"); // "PTS" and "LINKS" stand for the test's folders
    QTest::addColumn<QStringList>("lockNames");

    const QString ptsName = QStringLiteral("LCK..pts_") + QFileInfo(m_terminal).fileName();
    const QString linkName =
        QStringLiteral("LCK..") + m_links.filePath(QStringLiteral("robot")).replace('/', '_');
    QTest::newRow("USB adapter") << "/dev/ttyUSB7" << QStringList{"LCK..ttyUSB7"};
    QTest::newRow("pseudo-terminal") << "PTS" << QStringList{ptsName};
    QTest::newRow("link to the pseudo-terminal, as Qt names it too")
        << "LINKS/robot" << QStringList{ptsName, linkName};
}

// The device's lock first, then the one Qt's serial port takes for the path as given.
void TestPortLock::lockPathsFor()
{
    QFETCH(QString, device);
    QFETCH(QStringList, lockNames);
    device.replace(QLatin1String("PTS"), m_terminal);
    device.replace(QLatin1String("LINKS"), m_links.path());

    QStringList paths;
    for (const std::string &path :
         rovanta::detail::lockPathsFor(QFile::encodeName(device).toStdString()))
        paths << QString::fromStdString(path);
    for (QString &name : lockNames)
        name = m_locks.filePath(name);
    QCOMPARE(paths, lockNames);
}

// A program that locks the port by the link's name, as the panel does, holds it for
// the device and the link alike.
void TestPortLock::heldUnderEitherName()
{
    const std::string link = QFile::encodeName(m_links.filePath("robot")).toStdString();
    const QString linkLock = QString::fromStdString(rovanta::detail::lockPathsFor(link).back());
    QFile file(linkLock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(m_sleeper.processId()) + "\nsleep\nlab-pc\n");
    file.close();

    const LockState state = rovanta::detail::inspectLock(link);
    QCOMPARE(int(state.kind), int(LockState::Kind::Held));
    QCOMPARE(QString::fromStdString(state.lockPath), linkLock);
    QCOMPARE(qint64(state.holder), m_sleeper.processId());
    std::vector<rovanta::detail::HeldLock> taken;
    QCOMPARE(int(rovanta::detail::takeLocks(link, taken).kind), int(LockState::Kind::Held));
    QVERIFY(taken.empty());
    QCOMPARE(QDir(m_locks.path()).entryList(QDir::Files),
             QStringList{QFileInfo(linkLock).fileName()});
}

// The locks taken name this process as Qt's lock files do, so a QLockFile (what Qt's
// serial port locks with) finds them held, also once they are older than its stale
// lock time; released, they are gone.
void TestPortLock::takenLocksAreQtsToo()
{
    const std::string link = QFile::encodeName(m_links.filePath("robot")).toStdString();
    std::vector<rovanta::detail::HeldLock> taken;
    QCOMPARE(int(rovanta::detail::takeLocks(link, taken).kind), int(LockState::Kind::Free));
    QCOMPARE(int(taken.size()), 2);
    const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
    const utimbuf times{hourAgo, hourAgo};
    for (const rovanta::detail::HeldLock &lock : taken) {
        const QString path = QString::fromStdString(lock.path);
        QCOMPARE(::utime(lock.path.c_str(), &times), 0);
        QLockFile qtLock(path);
        QVERIFY2(!qtLock.tryLock(0), qPrintable(path));
        QCOMPARE(qtLock.error(), QLockFile::LockFailedError);
        qint64 pid = 0;
        QString host;
        QString program;
        QVERIFY(qtLock.getLockInfo(&pid, &host, &program));
        QCOMPARE(pid, qint64(::getpid()));
        QCOMPARE(program, QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
        QCOMPARE(int(rovanta::detail::inspectLock(link).kind), int(LockState::Kind::Held));
    }
    rovanta::detail::releaseLocks(taken);
    QVERIFY(taken.empty());
    QCOMPARE(QDir(m_locks.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portlock.moc"
