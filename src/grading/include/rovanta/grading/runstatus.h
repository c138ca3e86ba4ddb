// SPDX-License-Identifier: GPL-3.0-or-later
// How a graded run went, in words a teacher reads: its status and a plain reason
// ("hung: no robot call for 10 s", "crashed: exit 1: ZeroDivisionError: division by
// zero"), from its record, its score and the program's last lines of output; and
// whether its metrics and score stand, which they do not when where the run stopped
// depends on the machine (the wall clock, the CPU time) or nothing was recorded.
#ifndef GRADING_RUNSTATUS_H
#define GRADING_RUNSTATUS_H

#include "rovanta/scoring/metrics.h"
#include "rovanta/scoring/recordfile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Grading {

// In the order the report lists them.
enum class RunStatus { Passed, Finished, Crashed, Hung, WallLimit, NeverStarted, Invalid };

struct RunVerdict
{
    RunStatus status = RunStatus::Invalid;
    QString reason;     // empty for a plain pass
    bool stands = false; // the metrics and the score count
};

// "passed", "finished", "crashed", "hung", "stopped at the wall-clock limit", "never
// started", "invalid".
[[nodiscard]] QString statusName(RunStatus status);
[[nodiscard]] QList<RunStatus> allStatuses();

// The status and the reason with a colon between, or the status alone.
[[nodiscard]] QString verdictText(const RunVerdict &verdict);

struct RunFacts
{
    const RecordData *record = nullptr; // none: there is no record to read
    QString readError;                  // why not
    RunScore score;                     // scoreRun's, from the record
    QStringList output;                 // the program's last lines
    double killedAfterS = 0;            // more than 0: the grader stopped the run then
};

[[nodiscard]] RunVerdict runVerdict(const RunFacts &facts);

// The pass conditions a run's score does not meet, with "; " between.
[[nodiscard]] QString failedText(const RunScore &score);

// The score that counts: the run's, within 0..100, or 0 when it does not stand.
[[nodiscard]] double countedScore(const RunVerdict &verdict, const RunScore &score);

} // namespace Grading

#endif // GRADING_RUNSTATUS_H
