// SPDX-License-Identifier: GPL-3.0-or-later
// The grading's outputs: scores.csv, one row per run, the same bytes for the same runs;
// and report.html, one self-contained page (inline SVG, script and style) with the
// leaderboard, sortable by each column, and each run's picture, status, output and
// record. The page sorts itself on load by a URL fragment "#sort=COLUMN" or
// "#sort=COLUMN-up", and marks <body data-ready="yes"> once its script has run, with
// any script error in data-errors, for tests in a browser.
#ifndef GRADING_REPORT_H
#define GRADING_REPORT_H

#include "classgrade.h"

#include <QByteArray>

namespace Grading {

[[nodiscard]] QByteArray scoresCsv(const Challenge &challenge, const ClassResult &result);
[[nodiscard]] QByteArray reportHtml(const Challenge &challenge, const ClassResult &result);

} // namespace Grading

#endif // GRADING_REPORT_H
