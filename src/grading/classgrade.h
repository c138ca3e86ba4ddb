// SPDX-License-Identifier: GPL-3.0-or-later
// Grading a class: every program on every variant and seed of a challenge, each run a
// process of its own ("rovanta run", which runs robot-sim --lockstep), several at a
// time. Each run's record is written to a private folder and scored there; once every
// run is over, the records are copied into the output folder (replacing whatever is in
// its records/) with scores.csv and report.html, so that nothing a program writes there
// counts.
#ifndef GRADING_CLASSGRADE_H
#define GRADING_CLASSGRADE_H

#include "challenge.h"
#include "metrics.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Grading {

struct GradeSettings
{
    Challenge challenge;
    QStringList programs;     // each a path; a name ending in .py runs with python3
    QVector<quint64> seeds;   // empty: the challenge's
    int jobs = 1;
    QString outDir;
    double wallLimitS = 20;   // real seconds a run may take before it is stopped
    QString rovanta;          // the rovanta program that runs each run
};

struct GradedRun
{
    int program = 0;
    int variant = 0;
    quint64 seed = 0;
    RunScore score;
    QString record;          // the record's file, relative to the output folder
    QStringList lastOutput;  // the program's last lines of output
    QByteArray picture;      // inline SVG
};

struct ClassResult
{
    QVector<GradedRun> runs; // in the order program, variant, seed
    QStringList programNames;
};

// Runs and scores everything, writes the output folder; false with `error` set when
// the folder cannot be written.
bool gradeClass(const GradeSettings &settings, ClassResult &result, QString &error);

// The program's name in the report: its file's name, with its folder when two
// programs share a file name.
[[nodiscard]] QStringList programNames(const QStringList &programs);

} // namespace Grading

#endif // GRADING_CLASSGRADE_H
