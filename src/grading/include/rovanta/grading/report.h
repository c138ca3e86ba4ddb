// SPDX-License-Identifier: GPL-3.0-or-later
// The grading's outputs, the same bytes for the same runs: scores.csv, one row per run;
// gradebook.csv, one row per student with a mark out of 100, for a learning platform's
// import; and report.html, one self-contained page (inline SVG, script and style) with
// the leaderboard, sortable by each column, and each program's runs with their pictures,
// statuses, output and records. The page sorts itself on load by a URL fragment
// "#sort=COLUMN" or "#sort=COLUMN-up", and marks <body data-ready="yes"> once its script
// has run, with any script error in data-errors, for tests in a browser.
#ifndef GRADING_REPORT_H
#define GRADING_REPORT_H

#include "rovanta/grading/classgrade.h"

#include <QByteArray>
#include <QVector>

namespace Grading {

struct ProgramSummary
{
    int program = 0;
    QString handInError;   // not run at all: why
    int runs = 0;
    int passed = 0;
    int started = 0;       // runs with at least one robot call
    double score = 0;      // the mean of the runs' counted scores
    double lowest = 0;     // the lowest and highest of them
    double highest = 0;
    double timeS = 0;      // the mean simulated time and distance, 0 for a run that
    double distanceCm = 0; // does not stand
    int standing = 0;      // runs whose metrics stand
    MetricValues means;    // over those runs
};

// The programs in their ranks: those with passed runs first, by how many, then by the
// mean score; programs that never started and hand-ins that could not be run last. Of
// equal scores, the one whose runs lasted longer in simulated time, then drove further,
// comes first, so that a program that ends at once never ranks above one that waits.
[[nodiscard]] QVector<ProgramSummary> ranking(const Challenge &challenge,
                                              const ClassResult &result);

// "3 passed; 1 hung: no robot call for 10 s", or for one run "crashed: exit 1: ...".
[[nodiscard]] QString statusSummary(const ClassResult &result, int program);

// A text cell of a CSV file: quoted as RFC 4180 says, and with an apostrophe before a
// first character that would make a spreadsheet read it as a formula (= + - @, a tab or
// a CR).
[[nodiscard]] QByteArray csvText(const QString &text);

[[nodiscard]] QByteArray scoresCsv(const Challenge &challenge, const ClassResult &result);
[[nodiscard]] QByteArray gradebookCsv(const Challenge &challenge, const ClassResult &result);
[[nodiscard]] QByteArray reportHtml(const Challenge &challenge, const ClassResult &result);

} // namespace Grading

#endif // GRADING_REPORT_H
