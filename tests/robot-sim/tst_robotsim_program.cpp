// SPDX-License-Identifier: GPL-3.0-or-later
// The robot-sim program as a client meets it: started in plain mode, it prints the path
// of its pseudo-terminal, a real QSerialPort opens that path at some speed, and frames
// written there get the simulated robot's replies: across several open/close sessions,
// in the wire's time, only at the firmware's speed, with faults that repeat with the
// seed, and with pose lines that follow the robot. Also its answer to bad options. The
// exact times and rules in simulated time are tst_robotsim_simulator's.
#include "rovanta/sim/faults.h"
#include "robotsimprocess.h"
#include "toolpaths.h"
#include "rovanta/sim/wire.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <memory>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int OutputTimeoutMs = 10000;

QByteArray frame(const char *hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.append(QByteArray(19 - bytes.size(), '\0'));
    return bytes;
}

const QByteArray readBattery = frame("AA FF D7");

// Reads from the port until `size` bytes have come or the deadline passes.
QByteArray readBytes(QSerialPort &port, int size, int timeoutMs = 5000)
{
    QByteArray received = port.readAll();
    QElapsedTimer clock;
    clock.start();
    while (received.size() < size && clock.elapsed() < timeoutMs) {
        port.waitForReadyRead(20);
        received += port.readAll();
    }
    return received;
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

// One pose line's fields, "x" to "180.0" and so on.
QMap<QString, QString> poseFields(const QString &line)
{
    QMap<QString, QString> fields;
    for (const QString &part : line.split(QLatin1Char(' ')).mid(1))
        fields.insert(part.section(QLatin1Char('='), 0, 0), part.section(QLatin1Char('='), 1));
    return fields;
}

} // namespace

class TestRobotSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void answersOverSerialPort();
    void rejectsBadOptions_data();
    void rejectsBadOptions();
    void replacesItsOwnStaleLink();
    void replyTakesWireTime_data();
    void replyTakesWireTime();
    void answersOnlyAtFirmwareSpeed_data();
    void answersOnlyAtFirmwareSpeed();
    void faultsRepeatWithSeed_data();
    void faultsRepeatWithSeed();
    void poseLinesFollowTheRobot();
    void unreadOutputStallsNothing();

private:
    int countInOutput(const QByteArray &text) { return m_sim->outputSoFar().count(text); }

    std::unique_ptr<RobotSimProcess> m_sim;
    // What may stand where --link points: a file, a folder, links elsewhere and to a
    // pseudo-terminal that is still there (this one, kept open by the test).
    QTemporaryDir m_linkPlaces;
    int m_ptyMaster = -1;
    int m_ptySlave = -1;
    QString m_ptyPath;
};

void TestRobotSimProgram::initTestCase()
{
    QVERIFY(m_linkPlaces.isValid());
    char name[256] = {};
    if (::openpty(&m_ptyMaster, &m_ptySlave, name, nullptr, nullptr) == 0)
        m_ptyPath = QString::fromLocal8Bit(name);
    QFile file(m_linkPlaces.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("notes\n") == 6);
    file.close();
    QVERIFY(QDir(m_linkPlaces.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(file.fileName(), m_linkPlaces.filePath(QStringLiteral("elsewhere"))));
    QVERIFY(QFile::link(QStringLiteral("/no-such-folder/robot"),
                        m_linkPlaces.filePath(QStringLiteral("dangling"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/pts/x1"),
                        m_linkPlaces.filePath(QStringLiteral("pts-like"))));
    if (!m_ptyPath.isEmpty())
        QVERIFY(QFile::link(m_ptyPath, m_linkPlaces.filePath(QStringLiteral("live"))));
}

void TestRobotSimProgram::cleanupTestCase()
{
    if (m_ptyMaster >= 0) {
        ::close(m_ptySlave);
        ::close(m_ptyMaster);
    }
}

void TestRobotSimProgram::init()
{
    m_sim = std::make_unique<RobotSimProcess>(toolPath("ROVANTA_TEST_ROBOT_SIM"));
}

void TestRobotSimProgram::cleanup()
{
    QProcess &sim = m_sim->process();
    if (sim.state() != QProcess::NotRunning) {
        sim.kill();
        sim.waitForFinished(5000);
    }
    m_sim.reset();
}

void TestRobotSimProgram::answersOverSerialPort()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("robot"));
    const QString path =
        m_sim->start({"--profile", "ideal", "--seed", "5", "--line-end", "lf", "--link", link});
    QVERIFY2(!path.isEmpty(), m_sim->outputSoFar().constData());
    QVERIFY2(m_sim->outputSoFar().contains("\nseed 5\n"), m_sim->outputSoFar().constData());
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);

    QSerialPort port(path);
    port.setBaudRate(57600); // the firmware's speed
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QCOMPARE(port.write(readBattery), qint64(19));
    QCOMPARE(readReplyLine(port), QByteArray("BV8.20\n"));
    QVERIFY2(m_sim->waitForOutput("rx AA FF D7 00.. | read battery | tx BV8.20\\n\n")
                 .contains("read battery"),
             m_sim->outputSoFar().constData());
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

    m_sim->process().terminate();
    QVERIFY(m_sim->process().waitForFinished(5000));
    QCOMPARE(m_sim->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_sim->process().exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestRobotSimProgram::rejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("baud not of the seven")
        << QStringList{"--firmware-baud", "56000"}
        << "robot-sim: --firmware-baud 56000: must be one of 9600, 14400, 19200, 28800, "
           "38400, 57600, 115200";
    QTest::newRow("drop above 1") << QStringList{"--drop", "1.5"}
                                  << "robot-sim: --drop 1.5: must be a fraction from 0 to 1";
    QTest::newRow("noise below 0") << QStringList{"--noise=-0.1"}
                                   << "robot-sim: --noise -0.1: must be a fraction from 0 to 1";
    QTest::newRow("noise not a number") << QStringList{"--noise", "half"}
                                        << "robot-sim: --noise half: must be a fraction from 0 "
                                           "to 1";
    QTest::newRow("negative delay") << QStringList{"--reply-delay=-1"}
                                    << "robot-sim: --reply-delay -1: must be a time from 0 to "
                                       "1000 ms";
    QTest::newRow("negative unplug time")
        << QStringList{"--unplug-after=-3"}
        << "robot-sim: --unplug-after -3: must be a time from 0 to 10000000 s";
    QTest::newRow("pose every 0 ms")
        << QStringList{"--pose-every", "0"}
        << "robot-sim: --pose-every 0: must be a whole number of ms from 1 to 3600000";
    QTest::newRow("pose every 2.5 ms")
        << QStringList{"--pose-every", "2.5"}
        << "robot-sim: --pose-every 2.5: must be a whole number of ms from 1 to 3600000";
    QTest::newRow("time scale too large")
        << QStringList{"--time-scale", "500"}
        << "robot-sim: --time-scale 500: must be a factor from 0.1 to 100";
    QTest::newRow("unknown line end") << QStringList{"--line-end", "cr"}
                                      << "robot-sim: --line-end cr: must be none, lf or crlf";
    QTest::newRow("unknown option") << QStringList{"--fast"}
                                    << "robot-sim: Unknown option 'fast'.";

    // --link replaces only a stale link of its own; PLACES is the test's folder.
    QTest::newRow("link onto a file")
        << QStringList{"--link", "PLACES/file"}
        << "robot-sim: cannot make the link PLACES/file: a file is there";
    QTest::newRow("link onto a folder")
        << QStringList{"--link", "PLACES/folder"}
        << "robot-sim: cannot make the link PLACES/folder: a folder is there";
    QTest::newRow("link onto a link elsewhere")
        << QStringList{"--link", "PLACES/elsewhere"}
        << "robot-sim: cannot make the link PLACES/elsewhere: a link to PLACES/file is there";
    QTest::newRow("link onto a dangling link elsewhere")
        << QStringList{"--link", "PLACES/dangling"}
        << "robot-sim: cannot make the link PLACES/dangling: a link to /no-such-folder/robot "
           "is there";
    QTest::newRow("link onto a link to no pseudo-terminal")
        << QStringList{"--link", "PLACES/pts-like"}
        << "robot-sim: cannot make the link PLACES/pts-like: a link to /dev/pts/x1 is there";
    if (!m_ptyPath.isEmpty()) {
        QTest::newRow("link onto a live link")
            << QStringList{"--link", "PLACES/live"}
            << QStringLiteral("robot-sim: cannot make the link PLACES/live: a link to %1 is "
                              "there, and %1 still exists")
                   .arg(m_ptyPath);
    }
}

// A wrong value is one line on stderr, status 2, and no port is opened.
void TestRobotSimProgram::rejectsBadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    arguments.replaceInStrings(QStringLiteral("PLACES"), m_linkPlaces.path());
    error.replace(QLatin1String("PLACES"), m_linkPlaces.path());
    const QDir places(m_linkPlaces.path());
    const QStringList before = places.entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                | QDir::System);

    m_sim->process().start(toolPath("ROVANTA_TEST_ROBOT_SIM"), QStringList{"--plain"} + arguments);
    QVERIFY(m_sim->process().waitForFinished(10000));
    QCOMPARE(m_sim->process().exitCode(), 2);
    QCOMPARE(QString::fromUtf8(m_sim->process().readAllStandardError()), error + QLatin1Char('\n'));
    QCOMPARE(m_sim->process().readAllStandardOutput(), QByteArray());
    // Whatever stood where the link was asked for is left as it was.
    QCOMPARE(places.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
    QCOMPARE(QFileInfo(places.filePath(QStringLiteral("elsewhere"))).symLinkTarget(),
             places.filePath(QStringLiteral("file")));
    if (!m_ptyPath.isEmpty())
        QCOMPARE(QFileInfo(places.filePath(QStringLiteral("live"))).symLinkTarget(), m_ptyPath);
}

// A link left by a robot-sim that was killed leads to a pseudo-terminal that is gone:
// the next robot-sim puts its own in its place, and removes it on the way out.
void TestRobotSimProgram::replacesItsOwnStaleLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int number = 9000;
    while (QFileInfo::exists(QStringLiteral("/dev/pts/%1").arg(number)))
        ++number;
    const QString link = dir.filePath(QStringLiteral("robot"));
    QVERIFY(QFile::link(QStringLiteral("/dev/pts/%1").arg(number), link));

    const QString path = m_sim->start({"--link", link});
    QVERIFY2(!path.isEmpty(), m_sim->outputSoFar().constData());
    QCOMPARE(QFileInfo(link).symLinkTarget(), path);
    m_sim->process().terminate();
    QVERIFY(m_sim->process().waitForFinished(5000));
    QCOMPARE(m_sim->process().exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestRobotSimProgram::replyTakesWireTime_data()
{
    QTest::addColumn<int>("baud");

    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
}

// The battery reply ("BV8.20", 6 bytes) does not arrive before the 19 bytes of the
// request and its own 6 bytes could have crossed the wire, and arrives within 1.5 times
// that plus the firmware's delay (1 ms). Every try must respect the lower bound; the
// upper one is for the best try, since a loaded machine may hold up any single one.
void TestRobotSimProgram::replyTakesWireTime()
{
    QFETCH(int, baud);

    const QString path = m_sim->start({"--firmware-baud", QString::number(baud)});
    QVERIFY2(!path.isEmpty(), m_sim->outputSoFar().constData());
    QSerialPort port(path);
    port.setBaudRate(baud);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

    const qint64 wire = RobotSim::wireTimeNs(19 + 6, baud);
    const qint64 upper = wire * 3 / 2 + 1000000;
    qint64 best = std::numeric_limits<qint64>::max();
    for (int attempt = 0; attempt < 200 && best > upper; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        port.write(readBattery);
        port.flush();
        const QByteArray reply = readBytes(port, 6);
        const qint64 took = clock.nsecsElapsed();
        QCOMPARE(reply, QByteArray("BV8.20"));
        QVERIFY2(took >= wire, qPrintable(QStringLiteral("%1 ns, the wire needs %2 ns")
                                              .arg(took)
                                              .arg(wire)));
        best = std::min(best, took);
    }
    QVERIFY2(best <= upper, qPrintable(QStringLiteral("best %1 ns, bound %2 ns (wire %3 ns)")
                                           .arg(best)
                                           .arg(upper)
                                           .arg(wire)));
}

void TestRobotSimProgram::answersOnlyAtFirmwareSpeed_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("firmware");

    QTest::newRow("57600 at 57600") << 57600 << 57600;
    QTest::newRow("9600 at 57600") << 9600 << 57600;
    QTest::newRow("115200 at 9600") << 115200 << 9600;
    QTest::newRow("14400 at 14400") << 14400 << 14400;
    QTest::newRow("28800 at 14400") << 28800 << 14400;
    QTest::newRow("28800 at 28800") << 28800 << 28800;
    QTest::newRow("odd 12345 at 57600") << 12345 << 57600;
}

// Answered only where the speeds match; otherwise silence on the port and the reason,
// once, in the simulator's output.
void TestRobotSimProgram::answersOnlyAtFirmwareSpeed()
{
    QFETCH(int, line);
    QFETCH(int, firmware);

    const QString path = m_sim->start({"--firmware-baud", QString::number(firmware)});
    QVERIFY2(!path.isEmpty(), m_sim->outputSoFar().constData());
    QSerialPort port(path);
    port.setBaudRate(line);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    port.write(readBattery + readBattery);
    port.flush();

    const QByteArray note = QByteArray::fromStdString(RobotSim::lineSpeedText(line, firmware)) + '\n';
    if (line == firmware) {
        QCOMPARE(readBytes(port, 12), QByteArray("BV8.20BV8.20"));
        QTRY_COMPARE_WITH_TIMEOUT(countInOutput("| read battery | tx BV8.20\n"), 2,
                                  OutputTimeoutMs);
        QCOMPARE(countInOutput("unreadable"), 0);
    } else {
        // The note comes once the simulator has read the two frames (one write).
        QVERIFY2(m_sim->waitForOutput(note).contains(note), m_sim->outputSoFar().constData());
        // Replies come in order, so the first bytes on the port are those of a later
        // request, sent at the firmware's speed.
        port.setBaudRate(firmware);
        port.write(frame("AA FF AC"));
        port.flush();
        const QByteArray reply = readBytes(port, 2);
        QVERIFY2(reply.startsWith("CP"), reply.constData());
        QVERIFY2(m_sim->waitForOutput("| read compass | tx CP").contains("read compass"),
                 m_sim->outputSoFar().constData());
        QCOMPARE(countInOutput(note), 1);
        QCOMPARE(countInOutput("read battery"), 0);
    }
}

void TestRobotSimProgram::faultsRepeatWithSeed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<double>("drop");
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("split");

    QTest::newRow("drop") << QStringList{"--drop", "0.4"} << 0.4 << 0.0 << false;
    QTest::newRow("noise") << QStringList{"--noise", "0.2"} << 0.0 << 0.2 << false;
    QTest::newRow("split") << QStringList{"--split"} << 0.0 << 0.0 << true;
    QTest::newRow("all three") << QStringList{"--drop", "0.3", "--noise", "0.1", "--split"}
                               << 0.3 << 0.1 << true;
}

// At a fixed seed the simulator loses, damages and splits exactly the replies that the
// fault draws of that seed pick, and says so in its output.
void TestRobotSimProgram::faultsRepeatWithSeed()
{
    QFETCH(QStringList, arguments);
    QFETCH(double, drop);
    QFETCH(double, noise);
    QFETCH(bool, split);

    constexpr quint64 seed = 21;
    constexpr int requests = 16;
    const QString path = m_sim->start(
        QStringList{"--seed", QString::number(seed), "--line-end", "lf"} + arguments);
    QVERIFY2(!path.isEmpty(), m_sim->outputSoFar().constData());
    QSerialPort port(path);
    port.setBaudRate(57600);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

    RobotSim::FaultInjector faults(seed, RobotSim::FaultSettings{drop, noise, split});
    QByteArray expected;
    int sent = 0;
    int lost = 0;
    int splits = 0;
    bool delivered = false;
    // Past the last request, one more until a reply gets through: replies come in
    // order, so nothing sent before it can come after its bytes.
    while (sent < requests || !delivered) {
        const RobotSim::Delivery delivery = faults.apply("BV8.20\n");
        delivered = !delivery.lost;
        lost += delivery.lost ? 1 : 0;
        splits += delivery.splitAt > 0 ? 1 : 0;
        if (!delivery.lost)
            expected += QByteArray::fromStdString(delivery.bytes);
        port.write(readBattery);
        port.flush();
        ++sent;
        QTRY_COMPARE_WITH_TIMEOUT(countInOutput("| read battery |"), sent, OutputTimeoutMs);
    }
    QCOMPARE(readBytes(port, expected.size()), expected);
    QCOMPARE(countInOutput("| read battery | lost BV8.20\\n\n"), lost);
    QCOMPARE(countInOutput("split "), splits);
    if (drop > 0)
        QVERIFY2(lost > 0 && lost < sent, "a seed that loses some replies, not all");
    if (noise > 0)
        QVERIFY2(countInOutput("(noise in ") > 0, m_sim->outputSoFar().constData());
}

// Forward at full duty: between two pose lines one second of simulated time apart, the
// robot, facing east, moved 30 cm east.
void TestRobotSimProgram::poseLinesFollowTheRobot()
{
    const QString path = m_sim->start({"--profile", "ideal", "--pose-every", "100"});
    QVERIFY2(!path.isEmpty(), m_sim->outputSoFar().constData());
    QVERIFY2(m_sim->waitForOutput("pose t=0.000 x=150.0 y=40.0 bearing=90.0 left=0 right=0 "
                                  "wall=0 line=1\n")
                 .contains("pose t=0.000"),
             m_sim->outputSoFar().constData());
    QSerialPort port(path);
    port.setBaudRate(57600);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    port.write(frame("AA FF F6 64 64"));
    port.flush();

    const auto posesDriving = [this] {
        QStringList poses;
        const QString output = QString::fromUtf8(m_sim->outputSoFar());
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            const bool driving = line.contains(QLatin1String(" left=100 "));
            if (line.startsWith(QLatin1String("pose ")) && driving)
                poses << line;
        }
        return poses;
    };
    QTRY_VERIFY_WITH_TIMEOUT((countInOutput("pose "), posesDriving().size() > 10), 15000);
    const QStringList poses = posesDriving();
    const QMap<QString, QString> first = poseFields(poses.at(0));
    const QMap<QString, QString> later = poseFields(poses.at(10));
    QCOMPARE(later.value("t").toDouble() - first.value("t").toDouble(), 1.0);
    QCOMPARE(later.value("y"), first.value("y"));
    const double moved = later.value("x").toDouble() - first.value("x").toDouble();
    QVERIFY2(qAbs(moved - 30) <= 0.2, qPrintable(poses.at(0) + "\n" + poses.at(10)));
}

// A reader that does not keep up stalls neither the robot nor its end: with its output
// a pipe that nobody reads, robot-sim keeps answering, leaves out the lines the pipe has
// no room for and says so once it has, and SIGTERM ends it.
void TestRobotSimProgram::unreadOutputStallsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("output")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const auto waiting = [reader] {
        int bytes = 0;
        return ::ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    const QString link = dir.filePath(QStringLiteral("robot"));
    m_sim->process().setStandardOutputFile(QFile::decodeName(fifo));
    m_sim->process().start(toolPath("ROVANTA_TEST_ROBOT_SIM"),
                           {"--plain", "--pose-every", "1", "--line-end", "lf", "--link", link});
    QVERIFY(m_sim->process().waitForStarted(5000));
    // Full: the pipe holds all it can but for less than one of its pages, which a line
    // that does not fit in the last one leaves unused.
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    QVERIFY(capacity > 0);
    QTRY_VERIFY_WITH_TIMEOUT(waiting() > capacity - PIPE_BUF, 30000);

    QSerialPort port(link);
    port.setBaudRate(57600);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    for (int loop = 0; loop < 1000; ++loop) {
        QCOMPARE(port.write(readBattery), qint64(19));
        const QByteArray reply = readReplyLine(port);
        QVERIFY2(reply == "BV8.20\n", qPrintable(QStringLiteral("loop %1: \"%2\"")
                                                      .arg(loop)
                                                      .arg(QString::fromLatin1(reply))));
    }

    // Read at last, it gets whole lines and is told how many were left out.
    QByteArray output;
    const auto readAll = [reader, &output] {
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(reader, buffer, sizeof buffer)) > 0)
            output.append(buffer, int(got));
        return output;
    };
    QTRY_VERIFY_WITH_TIMEOUT(readAll().contains(" lines: the output was not read in time\n"),
                             30000);
    for (const QByteArray &line : output.left(output.lastIndexOf('\n')).split('\n')) {
        static const QRegularExpression whole(
            QStringLiteral("^(port|link|seed) \\S+$|^pose t=.* line=[01]$|^rx .* \\| tx .*$"
                           "|^left out [1-9][0-9]* lines: the output was not read in time$"));
        QVERIFY2(whole.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    }

    m_sim->process().terminate();
    QVERIFY(m_sim->process().waitForFinished(30000));
    QCOMPARE(m_sim->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_sim->process().exitCode(), 0);
    ::close(reader);
}

QTEST_GUILESS_MAIN(TestRobotSimProgram)
#include "tst_robotsim_program.moc"
