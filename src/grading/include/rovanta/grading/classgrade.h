// SPDX-License-Identifier: GPL-3.0-or-later
// Grading a class: every program on every variant and seed of a challenge, each run a
// process of its own ("rovanta run", which runs robot-sim --lockstep), in a sandbox
// unless told otherwise, several at a time, each job slot on a core of its own. Each
// run's record is written to a private folder and scored there, off the event loop's
// thread while the next runs go on; once every run is over, the records are moved into
// the output folder (replacing whatever is in its records/) with scores.csv,
// gradebook.csv and report.html, so that nothing a program writes there counts. A run
// that could not be set up is the grader's failure, not the student's: the grading
// stops and writes nothing.
#ifndef GRADING_CLASSGRADE_H
#define GRADING_CLASSGRADE_H

#include "rovanta/scoring/challenge.h"
#include "rovanta/scoring/metrics.h"
#include "rovanta/grading/runstatus.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Grading {

struct HandIn
{
    QString path; // a name ending in .py runs with python3, anything else as it is
    QString name; // the student's, from a roster; empty: worked out from the path
};

struct GradeSettings
{
    Challenge challenge;
    QVector<HandIn> handIns;
    QVector<quint64> seeds;   // empty: the challenge's
    int jobs = 1;
    QString outDir;
    double wallLimitS = 20;   // real seconds a run may take before it is stopped
    QString rovanta;          // the rovanta program that runs each run
    bool sandbox = true;      // rovanta run --sandbox
    bool fullRecords = false; // false: rovanta run --thin-record, all the scoring reads
    QStringList runOptions;   // more options for every rovanta run (the sandbox's limits)
};

struct GradedRun
{
    int program = 0;
    int variant = 0;
    quint64 seed = 0;
    RunScore score;
    RunVerdict verdict;
    double points = 0;       // the score that counts (countedScore)
    QString record;          // the record's file, relative to the output folder
    QStringList lastOutput;  // the program's last lines of output
    QByteArray picture;      // inline SVG
};

struct ClassResult
{
    QVector<GradedRun> runs;  // in the order program, variant, seed
    QStringList programNames; // one per hand-in, all different
    QStringList handInErrors; // one per hand-in: why it was not run, or empty
    bool sandboxed = true;
};

// Runs and scores everything, writes the output folder; false with `error` set when a
// run could not be set up or a file of the output cannot be written (what was written
// in full before stays).
bool gradeClass(const GradeSettings &settings, ClassResult &result, QString &error);

// Why the file cannot be run as a program ("no such file", "not executable", ...), or
// nothing when it can.
[[nodiscard]] QString handInProblem(const QString &path);

// The names in the report, all different: the roster's name, else the file's name, or,
// for programs that share one, their folders' ("ana/main.py" and "ben/main.py" are
// "ana" and "ben").
[[nodiscard]] QStringList programNames(const QVector<HandIn> &handIns);

// Names for files made from `names`, one each, all different: letters of any alphabet
// and digits are kept, anything else becomes "_", and a name that would come twice
// gets "-2", "-3" before its `suffix`.
[[nodiscard]] QStringList fileNames(const QStringList &names, const QString &suffix);

} // namespace Grading

#endif // GRADING_CLASSGRADE_H
