// SPDX-License-Identifier: GPL-3.0-or-later
// A measuring tool, not a test: runs robot-sim with the options given, turns the robot
// on the spot so that its sonar distance keeps changing, reads the sonar N times with
// the client library and compares each value with the reply robot-sim logged for that
// very request. A value that differs is stale (another request's) or cut.
//   client_replies_in_step ROBOT_SIM CALLS TIMEOUT_MS LINE_END [robot-sim options]
// LINE_END: auto, none, lf or crlf, what the client is told to expect.
#include <rovanta/robot.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

rovanta::LineEnd lineEndOf(const QString &name)
{
    if (name == "none")
        return rovanta::LineEnd::None;
    if (name == "lf")
        return rovanta::LineEnd::Lf;
    if (name == "crlf")
        return rovanta::LineEnd::CrLf;
    return rovanta::LineEnd::Auto;
}

// robot-sim's output goes to a file, so that it never waits for a full pipe while the
// calls run.
QString portOf(QFile &log)
{
    const QRegularExpression portLine("^port (\\S+)$", QRegularExpression::MultilineOption);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        log.seek(0);
        const auto match = portLine.match(QString::fromUtf8(log.readAll()));
        if (match.hasMatch())
            return match.captured(1);
        QThread::msleep(10);
    }
    return {};
}

// The sonar replies robot-sim logged, one per read frame in order; nothing for a lost one.
std::vector<std::optional<int>> loggedSonar(const QByteArray &log)
{
    std::vector<std::optional<int>> replies;
    const QRegularExpression sent("\\| tx SN(\\d+)");
    for (const QByteArray &line : log.split('\n')) {
        if (!line.contains("| read sonar |"))
            continue;
        const auto match = sent.match(QString::fromUtf8(line));
        replies.push_back(match.hasMatch() ? std::optional<int>(match.captured(1).toInt())
                                           : std::nullopt);
    }
    return replies;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: client_replies_in_step ROBOT_SIM CALLS TIMEOUT_MS "
                             "LINE_END [robot-sim options]\n");
        return 2;
    }
    const QString simPath = args.takeFirst();
    const int calls = args.takeFirst().toInt();
    const int timeoutMs = args.takeFirst().toInt();
    const rovanta::LineEnd lineEnd = lineEndOf(args.takeFirst());
    QTemporaryFile log;
    if (!log.open())
        return 2;
    QProcess sim;
    sim.setStandardOutputFile(log.fileName());
    sim.start(simPath, QStringList{"--plain", "--seed", "1"} + args);
    const QString port = portOf(log);
    if (port.isEmpty())
        return 2;

    std::vector<std::optional<double>> values;
    int noReply = 0;
    int badReply = 0;
    QElapsedTimer clock;
    clock.start();
    {
        rovanta::Robot robot;
        robot.setTimeout(timeoutMs / 1000.0);
        robot.setLineEnd(lineEnd);
        robot.open(port.toStdString(), rovanta::Robot::DefaultBaud, {false, false});
        robot.motors(20, -20);
        for (int i = 0; i < calls; ++i) {
            try {
                values.push_back(robot.sonar());
            } catch (const rovanta::Error &error) {
                values.push_back(std::nullopt);
                ++(error.kind() == rovanta::Error::Kind::NoReply ? noReply : badReply);
            }
        }
    }
    const qint64 elapsedMs = clock.elapsed();
    sim.terminate();
    sim.waitForFinished(5000);
    log.seek(0);
    const auto logged = loggedSonar(log.readAll());

    int right = 0;
    int wrong = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            continue;
        if (i < logged.size() && logged[i] && double(*logged[i]) == *values[i]) {
            if (std::getenv("SHOW_RIGHT"))
                std::printf("right %zu: %g, logged before %d\n", i, *values[i],
                            i > 0 && logged[i - 1] ? *logged[i - 1] : -1);
            ++right;
        }
        else
            ++wrong;
    }
    std::printf("calls %d, logged %zu, values %d right, %d stale or cut; errors: %d no reply, "
                "%d bad reply; %lld ms\n",
                calls, logged.size(), right, wrong, noReply, badReply, elapsedMs);
    return wrong == 0 ? 0 : 1;
}
