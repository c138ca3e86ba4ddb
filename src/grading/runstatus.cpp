// SPDX-License-Identifier: GPL-3.0-or-later
// A run's status, checked in this order: a record that cannot be read or that no robot
// could have made, a run that did not end by itself (hung, the wall-clock limit, stopped
// from outside), one without a single robot call, one that failed, and last the runs
// that ended well, passed or not. The note rows add what the program did wrong.
#include "rovanta/grading/runstatus.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace Grading {

namespace {

QString lastLine(const QStringList &output)
{
    for (int i = output.size() - 1; i >= 0; --i) {
        const QString line = output[i].trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}

QString seconds(const QString &value)
{
    return value + QStringLiteral(" s");
}

// "exit 3: giving up", "signal SIGABRT: about to crash".
QString failure(const RunEnd &end, const QStringList &output)
{
    QString text = (end.how == "signal" ? QStringLiteral("signal ")
                                                       : QStringLiteral("exit "))
                   + QString::fromStdString(end.value);
    if (end.value == "SIGXCPU")
        text += QStringLiteral(" (its CPU time ran out)");
    const QString line = lastLine(output);
    return line.isEmpty() ? text : text + QStringLiteral(": ") + line;
}

QStringList noteReasons(const std::vector<std::string> &notes)
{
    QStringList reasons;
    if (std::count(notes.begin(), notes.end(), "second robot") > 0)
        reasons << QStringLiteral("a second Robot was opened");
    const int sleeps = int(std::count(notes.begin(), notes.end(), "time.sleep"));
    if (sleeps == 1)
        reasons << QStringLiteral("used time.sleep once");
    else if (sleeps > 1)
        reasons << QStringLiteral("used time.sleep %1 times").arg(sleeps);
    return reasons;
}

} // namespace

QString failedText(const RunScore &score)
{
    QStringList failed;
    for (const std::string &condition : score.failed)
        failed << QString::fromStdString(condition);
    return failed.join(QStringLiteral("; "));
}

QString statusName(RunStatus status)
{
    switch (status) {
    case RunStatus::Passed:
        return QStringLiteral("passed");
    case RunStatus::Finished:
        return QStringLiteral("finished");
    case RunStatus::Crashed:
        return QStringLiteral("crashed");
    case RunStatus::Hung:
        return QStringLiteral("hung");
    case RunStatus::WallLimit:
        return QStringLiteral("stopped at the wall-clock limit");
    case RunStatus::NeverStarted:
        return QStringLiteral("never started");
    case RunStatus::Invalid:
        break;
    }
    return QStringLiteral("invalid");
}

QList<RunStatus> allStatuses()
{
    return {RunStatus::Passed,    RunStatus::Finished,     RunStatus::Crashed, RunStatus::Hung,
            RunStatus::WallLimit, RunStatus::NeverStarted, RunStatus::Invalid};
}

QString verdictText(const RunVerdict &verdict)
{
    const QString name = statusName(verdict.status);
    return verdict.reason.isEmpty() ? name : name + QStringLiteral(": ") + verdict.reason;
}

RunVerdict runVerdict(const RunFacts &facts)
{
    RunVerdict verdict;
    QStringList why;
    const QString killed =
        QStringLiteral("still running after %1 s of real time").arg(facts.killedAfterS);
    if (!facts.record) {
        verdict.status = facts.killedAfterS > 0 ? RunStatus::WallLimit : RunStatus::Invalid;
        verdict.reason = facts.killedAfterS > 0 ? killed : facts.readError;
        return verdict;
    }
    const RecordData &record = *facts.record;
    // The record's own reason, else scoreRun's, which also checks it against its world.
    const QString implausible = QString::fromStdString(
        record.implausible.empty() ? facts.score.implausible : record.implausible);
    if (!implausible.isEmpty()) {
        verdict.status = RunStatus::Invalid;
        why << implausible;
    } else if (!record.end) {
        verdict.status = RunStatus::WallLimit;
        why << (facts.killedAfterS > 0 ? killed
                                       : QStringLiteral("the record has no end: the run was "
                                                        "stopped from outside"));
    } else if (record.end->how == "hung") {
        verdict.status = RunStatus::Hung;
        why << QStringLiteral("no robot call for ")
                + seconds(QString::fromStdString(record.end->value));
    } else if (record.end->how == "wall limit") {
        verdict.status = RunStatus::WallLimit;
        why << QStringLiteral("still running after %1 of real time")
                   .arg(seconds(QString::fromStdString(record.end->value)));
    } else {
        const RunEnd &end = *record.end;
        const bool failed =
            end.how == "signal"
            || (end.how == "exit" && end.value != "0");
        if (record.samples.empty()) {
            verdict.status = RunStatus::NeverStarted;
            why << QStringLiteral("no robot call");
            if (failed)
                why << failure(end, facts.output);
        } else if (failed) {
            verdict.status = RunStatus::Crashed;
            // A run stopped at its CPU time limit ended where the machine's speed left it.
            verdict.stands = end.value != "SIGXCPU"
                             && end.value != "SIGKILL";
            why << failure(end, facts.output);
        } else {
            verdict.status = facts.score.passed ? RunStatus::Passed : RunStatus::Finished;
            verdict.stands = true;
            if (!facts.score.passed && !facts.score.failed.empty())
                why << QStringLiteral("not met: ") + failedText(facts.score);
        }
    }
    why << noteReasons(record.notes);
    verdict.reason = why.join(QStringLiteral("; "));
    return verdict;
}

double countedScore(const RunVerdict &verdict, const RunScore &score)
{
    if (!verdict.stands || !std::isfinite(score.score))
        return 0;
    return qBound(0.0, score.score, 100.0);
}

} // namespace Grading
