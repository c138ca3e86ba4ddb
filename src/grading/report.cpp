// SPDX-License-Identifier: GPL-3.0-or-later
// scores.csv and report.html from the graded runs. Numbers are written with fixed
// decimals, and nothing of the wall clock goes in, so that the same runs give the same
// bytes.
#include "report.h"

#include "recordformat.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace Grading {

namespace {

QByteArray number(double value)
{
    const QByteArray text = QByteArray::number(value, 'f', 3);
    return text == "-0.000" ? "0.000" : text;
}

QByteArray csvField(const QString &text)
{
    return RecordFormat::csvField(text.toUtf8());
}

QByteArray html(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

struct ProgramSummary
{
    int program = 0;
    double score = 0;
    int passed = 0;
    int runs = 0;
    MetricValues means;
};

QVector<ProgramSummary> summaries(const Challenge &challenge, const ClassResult &result)
{
    QVector<ProgramSummary> list(result.programNames.size());
    for (int p = 0; p < list.size(); ++p)
        list[p].program = p;
    for (const GradedRun &run : result.runs) {
        ProgramSummary &s = list[run.program];
        s.score += run.score.score;
        s.passed += run.score.passed ? 1 : 0;
        ++s.runs;
        for (const QString &metric : challenge.metrics)
            s.means[metric] += run.score.metrics.values.value(metric);
    }
    for (ProgramSummary &s : list) {
        if (s.runs == 0)
            continue;
        s.score /= s.runs;
        for (const QString &metric : challenge.metrics)
            s.means[metric] /= s.runs;
    }
    std::stable_sort(list.begin(), list.end(), [](const ProgramSummary &a,
                                                  const ProgramSummary &b) {
        return a.score > b.score;
    });
    return list;
}

const char Style[] = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; max-width: 80em; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: right; }
th { background: #eee; }
th button { font: inherit; font-weight: bold; border: none; background: none;
            cursor: pointer; padding: 0; }
td.name, th.name { text-align: left; }
tr.passed-all td.name { font-weight: bold; }
.runs { display: flex; flex-wrap: wrap; gap: 1em; }
figure.run { margin: 0; border: 1px solid #ddd; padding: 0.5em; max-width: 480px; }
figure.run svg { width: 100%; height: auto; }
figcaption { font-size: 0.9em; }
.status-bad { color: #b71c1c; font-weight: bold; }
pre.output { background: #f6f6f6; font-size: 0.8em; max-height: 12em; overflow: auto;
             white-space: pre-wrap; }
)";

// Sorts the leaderboard by a column; "#sort=COLUMN" or "#sort=COLUMN-up" on load.
const char Script[] = R"(
(function () {
  var errors = [];
  window.addEventListener('error', function (event) {
    errors.push(String(event.message));
    document.body.setAttribute('data-errors', errors.join(' | '));
  });
  var table = document.getElementById('leaderboard');
  var body = table.tBodies[0];
  function sortBy(column, up) {
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = a.querySelector('[data-column="' + column + '"]');
      var y = b.querySelector('[data-column="' + column + '"]');
      var u = x.getAttribute('data-value'), v = y.getAttribute('data-value');
      var order = column === 'program' ? u.localeCompare(v) : Number(u) - Number(v);
      return up ? order : -order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
    table.setAttribute('data-sorted', column + (up ? '-up' : '-down'));
  }
  Array.prototype.forEach.call(table.querySelectorAll('th button'), function (button) {
    button.addEventListener('click', function () {
      var column = button.getAttribute('data-column');
      var now = table.getAttribute('data-sorted');
      sortBy(column, now === column + '-down');
    });
  });
  var match = /sort=([A-Za-z_]+)(-up)?/.exec(window.location.hash);
  if (match && table.querySelector('th button[data-column="' + match[1] + '"]'))
    sortBy(match[1], Boolean(match[2]));
  document.body.setAttribute('data-ready', 'yes');
})();
)";

void leaderboard(QByteArray &page, const Challenge &challenge, const ClassResult &result)
{
    page += "<h2>Leaderboard</h2>\n<p>Mean over each program's runs; press a column's name "
            "to sort by it.</p>\n<table id=\"leaderboard\" data-sorted=\"score-down\">\n"
            "<thead><tr><th>rank</th>"
            "<th class=\"name\"><button data-column=\"program\">program</button></th>"
            "<th><button data-column=\"score\">score</button></th>"
            "<th><button data-column=\"passed\">passed</button></th>";
    for (const QString &metric : challenge.metrics)
        page += "<th><button data-column=\"" + html(metric) + "\">" + html(metric)
                + "</button></th>";
    page += "</tr></thead>\n<tbody>\n";
    const QVector<ProgramSummary> list = summaries(challenge, result);
    for (int rank = 0; rank < list.size(); ++rank) {
        const ProgramSummary &s = list[rank];
        const QString name = result.programNames[s.program];
        page += QByteArray("<tr class=\"") + (s.passed == s.runs ? "passed-all" : "")
                + "\" data-program=\"" + html(name) + "\"><td>" + QByteArray::number(rank + 1)
                + "</td><td class=\"name\" data-column=\"program\" data-value=\"" + html(name)
                + "\"><a href=\"#program-" + QByteArray::number(s.program + 1) + "\">"
                + html(name) + "</a></td><td data-column=\"score\" data-value=\""
                + number(s.score) + "\">" + QByteArray::number(s.score, 'f', 1)
                + "</td><td data-column=\"passed\" data-value=\"" + QByteArray::number(s.passed)
                + "\">" + QByteArray::number(s.passed) + " of " + QByteArray::number(s.runs)
                + "</td>";
        for (const QString &metric : challenge.metrics) {
            const double value = s.means.value(metric);
            page += "<td data-column=\"" + html(metric) + "\" data-value=\"" + number(value)
                    + "\">" + QByteArray::number(value, 'f', 2) + "</td>";
        }
        page += "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
}

void runFigure(QByteArray &page, const Challenge &challenge, const GradedRun &run)
{
    const RunScore &score = run.score;
    const bool bad = score.status != QLatin1String("finished");
    page += "<figure class=\"run\" data-variant=\""
            + html(challenge.variants[run.variant].name) + "\" data-seed=\""
            + QByteArray::number(run.seed) + "\">\n" + run.picture + "<figcaption><b>"
            + html(challenge.variants[run.variant].name) + "</b>, seed "
            + QByteArray::number(run.seed) + ": <span class=\""
            + (bad ? "status-bad" : "status") + "\">" + html(score.status)
            + "</span>, score " + QByteArray::number(score.score, 'f', 1) + ", "
            + (score.passed ? "passed" : "not passed");
    if (!score.failed.isEmpty())
        page += " (not: " + html(score.failed.join(QStringLiteral("; "))) + ")";
    page += "<br>";
    for (const QString &metric : challenge.metrics) {
        page += html(metric) + " " + QByteArray::number(score.metrics.values.value(metric), 'f', 2)
                + "; ";
    }
    page += "<a class=\"record\" href=\"" + html(run.record) + "\">run record</a>";
    if (!run.lastOutput.isEmpty()) {
        page += "<pre class=\"output\">" + html(run.lastOutput.join(QLatin1Char('\n')))
                + "</pre>";
    }
    page += "</figcaption></figure>\n";
}

} // namespace

QByteArray scoresCsv(const Challenge &challenge, const ClassResult &result)
{
    QByteArray csv = "program,variant,seed,status,passed,score";
    for (const QString &metric : challenge.metrics)
        csv += ',' + metric.toUtf8();
    csv += ",not_met\n";
    for (const GradedRun &run : result.runs) {
        csv += csvField(result.programNames[run.program]) + ','
               + csvField(challenge.variants[run.variant].name) + ','
               + QByteArray::number(run.seed) + ',' + csvField(run.score.status) + ','
               + (run.score.passed ? "1" : "0") + ',' + number(run.score.score);
        // A run stopped on the wall clock ended wherever the machine's load left it: its
        // metrics are left out, so that two gradings give the same file.
        for (const QString &metric : challenge.metrics) {
            csv += ',';
            if (run.score.status != QLatin1String("not finished"))
                csv += number(run.score.metrics.values.value(metric));
        }
        csv += ',' + csvField(run.score.failed.join(QStringLiteral("; "))) + '\n';
    }
    return csv;
}

QByteArray reportHtml(const Challenge &challenge, const ClassResult &result)
{
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>" + html(challenge.title) + " - grading</title>\n<style>"
                      + Style + "</style>\n</head>\n<body>\n<h1>" + html(challenge.title)
                      + "</h1>\n<p>" + html(challenge.description) + "</p>\n";
    QStringList conditions;
    for (const Condition &condition : challenge.pass)
        conditions << condition.text;
    page += "<p>Score: <code>" + html(challenge.score ? challenge.score->text() : QString())
            + "</code>. Pass: " + html(conditions.join(QStringLiteral("; ")))
            + ". Time limit " + QByteArray::number(challenge.timeLimitS) + " s of simulated "
            "time. Scores are worked out from the run records.</p>\n";
    leaderboard(page, challenge, result);
    for (int p = 0; p < result.programNames.size(); ++p) {
        page += "<section class=\"program\" id=\"program-" + QByteArray::number(p + 1)
                + "\">\n<h2>" + html(result.programNames[p]) + "</h2>\n<div class=\"runs\">\n";
        for (const GradedRun &run : result.runs) {
            if (run.program == p)
                runFigure(page, challenge, run);
        }
        page += "</div>\n</section>\n";
    }
    page += QByteArray("<script>") + Script + "</script>\n</body>\n</html>\n";
    return page;
}

} // namespace Grading
