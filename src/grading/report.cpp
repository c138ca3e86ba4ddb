// SPDX-License-Identifier: GPL-3.0-or-later
// scores.csv, gradebook.csv and report.html from the graded runs. Numbers are written
// with fixed decimals, and nothing of the wall clock goes in: a run whose metrics do not
// stand (where it stopped depended on the machine) shows none, in the page as in the
// files, so that the same runs give the same bytes.
#include "rovanta/grading/report.h"

#include "rovanta/record/recordformat.h"

#include <QUrl>

#include <algorithm>
#include <tuple>

namespace Grading {

namespace {

const QString BadHandIn = QStringLiteral("bad hand-in");

QByteArray number(double value)
{
    const QByteArray text = QByteArray::number(value, 'f', 3);
    return text == "-0.000" ? "0.000" : text;
}

QByteArray html(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// The metrics the challenge shows, in its order.
QStringList shownMetrics(const Challenge &challenge)
{
    QStringList metrics;
    for (const std::string &metric : challenge.metrics)
        metrics << QString::fromStdString(metric);
    return metrics;
}

QString variantName(const Challenge &challenge, const GradedRun &run)
{
    return QString::fromStdString(challenge.variants[size_t(run.variant)].name);
}

QString runName(const Challenge &challenge, const GradedRun &run)
{
    return variantName(challenge, run) + QStringLiteral(" seed ")
           + QString::number(run.seed);
}

const char Style[] = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; max-width: 80em; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: right; }
th { background: #eee; }
th button { font: inherit; font-weight: bold; border: none; background: none;
            cursor: pointer; padding: 0; }
td.name, th.name, td.status, th.status { text-align: left; }
tr.passed-all td.name { font-weight: bold; }
p.unsandboxed { background: #fff3e0; border: 2px solid #e65100; padding: 0.6em; }
.runs { display: flex; flex-wrap: wrap; gap: 1em; }
figure.run { margin: 0; border: 1px solid #ddd; padding: 0.5em; max-width: 480px; }
figure.run svg { width: 100%; height: auto; }
figcaption { font-size: 0.9em; }
.status-bad { color: #b71c1c; font-weight: bold; }
pre.output { background: #f6f6f6; font-size: 0.8em; max-height: 12em; overflow: auto;
             white-space: pre-wrap; }
)";

// Sorts the leaderboard by a column; "#sort=COLUMN" or "#sort=COLUMN-up" on load. Cells
// without a value come last either way.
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
      if (u === '' || v === '')
        return (u === '') - (v === '');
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
      sortBy(column, column === 'rank' ? now !== 'rank-up' : now === column + '-down');
    });
  });
  var match = /sort=([A-Za-z_]+)(-up)?/.exec(window.location.hash);
  if (match && table.querySelector('th button[data-column="' + match[1] + '"]'))
    sortBy(match[1], Boolean(match[2]));
  document.body.setAttribute('data-ready', 'yes');
})();
)";

bool spreadShown(const QVector<ProgramSummary> &list)
{
    return std::any_of(list.begin(), list.end(),
                       [](const ProgramSummary &s) { return s.runs > 1; });
}

QByteArray cell(const QByteArray &column, const QByteArray &value, const QByteArray &shown)
{
    return "<td data-column=\"" + column + "\" data-value=\"" + value + "\">" + shown + "</td>";
}

void leaderboard(QByteArray &page, const Challenge &challenge, const ClassResult &result)
{
    const QVector<ProgramSummary> list = ranking(challenge, result);
    const bool spread = spreadShown(list);
    page += "<h2>Leaderboard</h2>\n<p>Programs with passed runs first, then by the mean score "
            "of their runs, each within 0 to 100; the metrics are the means over the runs "
            "that ended by themselves. Press a column's name to sort by it.</p>\n"
            "<table id=\"leaderboard\" data-sorted=\"rank-up\">\n"
            "<thead><tr><th><button data-column=\"rank\">rank</button></th>"
            "<th class=\"name\"><button data-column=\"program\">program</button></th>"
            "<th class=\"status\">status</th>"
            "<th><button data-column=\"score\">score</button></th>";
    if (spread)
        page += "<th><button data-column=\"lowest\">lowest</button></th>"
                "<th><button data-column=\"highest\">highest</button></th>";
    page += "<th><button data-column=\"passed\">passed</button></th>";
    for (const QString &metric : shownMetrics(challenge))
        page += "<th><button data-column=\"" + html(metric) + "\">" + html(metric)
                + "</button></th>";
    page += "</tr></thead>\n<tbody>\n";
    for (int rank = 0; rank < list.size(); ++rank) {
        const ProgramSummary &s = list[rank];
        const QString name = result.programNames[s.program];
        const QByteArray place = QByteArray::number(rank + 1);
        page += QByteArray("<tr class=\"") + (s.runs > 0 && s.passed == s.runs ? "passed-all" : "")
                + "\" data-program=\"" + html(name) + "\">" + cell("rank", place, place)
                + "<td class=\"name\" data-column=\"program\" data-value=\"" + html(name)
                + "\"><a href=\"#program-" + QByteArray::number(s.program + 1) + "\">"
                + html(name) + "</a></td><td class=\"status\">"
                + html(statusSummary(result, s.program)) + "</td>"
                + cell("score", number(s.score), QByteArray::number(s.score, 'f', 1));
        if (spread) {
            page += cell("lowest", number(s.lowest), QByteArray::number(s.lowest, 'f', 1))
                    + cell("highest", number(s.highest), QByteArray::number(s.highest, 'f', 1));
        }
        page += cell("passed", QByteArray::number(s.passed),
                     QByteArray::number(s.passed) + " of " + QByteArray::number(s.runs));
        for (const QString &metric : shownMetrics(challenge)) {
            const double value = metricValue(s.means, metric.toStdString());
            page += s.standing == 0 ? cell(html(metric), "", "&ndash;")
                                    : cell(html(metric), number(value),
                                           QByteArray::number(value, 'f', 2));
        }
        page += "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
}

void runFigure(QByteArray &page, const Challenge &challenge, const GradedRun &run)
{
    const RunVerdict &verdict = run.verdict;
    const bool good = verdict.status == RunStatus::Passed || verdict.status == RunStatus::Finished;
    const QString variant = variantName(challenge, run);
    page += "<figure class=\"run\" data-variant=\"" + html(variant) + "\" data-seed=\""
            + QByteArray::number(run.seed) + "\">\n" + run.picture + "<figcaption><b>"
            + html(variant) + "</b>, seed " + QByteArray::number(run.seed) + ": <span class=\""
            + (good ? "status" : "status-bad") + "\">" + html(statusName(verdict.status))
            + "</span>, score " + QByteArray::number(run.points, 'f', 1) + "<br>";
    if (verdict.status == RunStatus::Hung || verdict.status == RunStatus::WallLimit
        || (verdict.status == RunStatus::Crashed && !verdict.stands))
        page += "no metric and no path: where it was stopped depends on the machine; ";
    if (verdict.stands) {
        for (const QString &metric : shownMetrics(challenge)) {
            const double value = metricValue(run.score.metrics.values, metric.toStdString());
            page += html(metric) + " " + QByteArray::number(value, 'f', 2) + "; ";
        }
    }
    const QByteArray href = QUrl::toPercentEncoding(run.record, "/");
    page += "<a class=\"record\" href=\"" + html(QString::fromLatin1(href))
            + "\">run record</a></figcaption></figure>\n";
}

// Each different outcome of the program's runs once: its status and reason, which runs
// it was, and their output.
void outcomes(QByteArray &page, const Challenge &challenge, const ClassResult &result,
              int program)
{
    struct Outcome
    {
        QString text;
        bool good = false;
        QStringList output;
        QStringList runs;
    };
    QVector<Outcome> list;
    int runs = 0;
    for (const GradedRun &run : result.runs) {
        if (run.program != program)
            continue;
        ++runs;
        const QString text = verdictText(run.verdict);
        auto same = std::find_if(list.begin(), list.end(), [&](const Outcome &o) {
            return o.text == text && o.output == run.lastOutput;
        });
        if (same == list.end()) {
            list.append({text, run.verdict.status == RunStatus::Passed, run.lastOutput, {}});
            same = list.end() - 1;
        }
        same->runs << runName(challenge, run);
    }
    for (const Outcome &o : qAsConst(list)) {
        if (o.good && o.output.isEmpty())
            continue;
        const QString which = o.runs.size() == runs && runs > 1
                                  ? QStringLiteral("every run")
                                  : o.runs.join(QStringLiteral(", "));
        page += "<div class=\"outcome\"><p><span class=\""
                + QByteArray(o.good ? "status" : "status-bad") + "\">" + html(o.text)
                + "</span> (" + html(which) + ")</p>\n";
        if (!o.output.isEmpty())
            page += "<pre class=\"output\">" + html(o.output.join(QLatin1Char('\n'))) + "</pre>\n";
        page += "</div>\n";
    }
}

} // namespace

QVector<ProgramSummary> ranking(const Challenge &challenge, const ClassResult &result)
{
    QVector<ProgramSummary> list(result.programNames.size());
    for (int p = 0; p < list.size(); ++p) {
        list[p].program = p;
        list[p].handInError = result.handInErrors.value(p);
    }
    for (const GradedRun &run : result.runs) {
        ProgramSummary &s = list[run.program];
        s.lowest = s.runs == 0 ? run.points : std::min(s.lowest, run.points);
        s.highest = s.runs == 0 ? run.points : std::max(s.highest, run.points);
        ++s.runs;
        s.score += run.points;
        s.passed += run.verdict.status == RunStatus::Passed ? 1 : 0;
        s.started += run.verdict.status == RunStatus::NeverStarted ? 0 : 1;
        if (!run.verdict.stands)
            continue;
        ++s.standing;
        const MetricValues &values = run.score.metrics.values;
        s.timeS += metricValue(values, "time_s");
        s.distanceCm += metricValue(values, "distance_cm");
        for (const QString &metric : shownMetrics(challenge))
            s.means[metric.toStdString()] += metricValue(values, metric.toStdString());
    }
    for (ProgramSummary &s : list) {
        if (s.runs > 0) {
            s.score /= s.runs;
            s.timeS /= s.runs;
            s.distanceCm /= s.runs;
        }
        for (const QString &metric : shownMetrics(challenge)) {
            if (s.standing > 0)
                s.means[metric.toStdString()] /= s.standing;
        }
    }
    const auto tier = [](const ProgramSummary &s) {
        return !s.handInError.isEmpty() ? 2 : s.started == 0 ? 1 : 0;
    };
    std::stable_sort(list.begin(), list.end(), [&](const ProgramSummary &a,
                                                   const ProgramSummary &b) {
        return std::make_tuple(tier(a), -a.passed, -a.score, -a.timeS, -a.distanceCm)
               < std::make_tuple(tier(b), -b.passed, -b.score, -b.timeS, -b.distanceCm);
    });
    return list;
}

QString statusSummary(const ClassResult &result, int program)
{
    const QString handInError = result.handInErrors.value(program);
    if (!handInError.isEmpty())
        return BadHandIn + QStringLiteral(": ") + handInError;
    QVector<const GradedRun *> runs;
    for (const GradedRun &run : result.runs) {
        if (run.program == program)
            runs << &run;
    }
    if (runs.size() == 1)
        return verdictText(runs.constFirst()->verdict);
    QStringList parts;
    for (RunStatus status : allStatuses()) {
        int count = 0;
        QStringList reasons;
        for (const GradedRun *run : qAsConst(runs)) {
            if (run->verdict.status != status)
                continue;
            ++count;
            if (!reasons.contains(run->verdict.reason))
                reasons << run->verdict.reason;
        }
        if (count == 0)
            continue;
        QString part = QString::number(count) + QLatin1Char(' ') + statusName(status);
        if (reasons.size() == 1 && !reasons.constFirst().isEmpty())
            part += QStringLiteral(": ") + reasons.constFirst();
        parts << part;
    }
    return parts.join(QStringLiteral("; "));
}

QByteArray csvText(const QString &text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    const bool formula = !text.isEmpty() && formulaStarts.contains(text.at(0));
    const QByteArray utf8 = (formula ? QLatin1Char('\'') + text : text).toUtf8();
    return QByteArray::fromStdString(RecordFormat::csvField(utf8.toStdString()));
}

QByteArray scoresCsv(const Challenge &challenge, const ClassResult &result)
{
    QByteArray csv = "program,variant,seed,status,reason,passed,score";
    for (const QString &metric : shownMetrics(challenge))
        csv += ',' + metric.toUtf8();
    csv += ",not_met\n";
    for (int p = 0; p < result.programNames.size(); ++p) {
        const QString name = result.programNames[p];
        const QString handInError = result.handInErrors.value(p);
        if (!handInError.isEmpty()) {
            csv += csvText(name) + ",,," + csvText(BadHandIn) + ',' + csvText(handInError)
                   + ",0," + number(0) + QByteArray(int(challenge.metrics.size()), ',') + ",\n";
            continue;
        }
        for (const GradedRun &run : result.runs) {
            if (run.program != p)
                continue;
            const RunVerdict &verdict = run.verdict;
            csv += csvText(name) + ',' + csvText(variantName(challenge, run)) + ','
                   + QByteArray::number(run.seed) + ',' + csvText(statusName(verdict.status))
                   + ',' + csvText(verdict.reason) + ','
                   + (verdict.status == RunStatus::Passed ? "1" : "0") + ','
                   + number(run.points);
            // A run that did not stand ended wherever the machine's load left it: its
            // metrics are left out, so that two gradings give the same file.
            for (const QString &metric : shownMetrics(challenge)) {
                csv += ',';
                if (verdict.stands)
                    csv += number(metricValue(run.score.metrics.values, metric.toStdString()));
            }
            csv += ',' + csvText(verdict.stands ? failedText(run.score) : QString()) + '\n';
        }
    }
    return csv;
}

QByteArray gradebookCsv(const Challenge &challenge, const ClassResult &result)
{
    QVector<ProgramSummary> summaries = ranking(challenge, result);
    std::sort(summaries.begin(), summaries.end(),
              [](const ProgramSummary &a, const ProgramSummary &b) {
                  return a.program < b.program;
              });
    QByteArray csv = "student,mark,passed,runs,status\n";
    for (const ProgramSummary &s : qAsConst(summaries)) {
        csv += csvText(result.programNames[s.program]) + ','
               + QByteArray::number(s.score, 'f', 1) + ',' + QByteArray::number(s.passed) + ','
               + QByteArray::number(s.runs) + ',' + csvText(statusSummary(result, s.program))
               + '\n';
    }
    return csv;
}

QByteArray reportHtml(const Challenge &challenge, const ClassResult &result)
{
    const QString title = QString::fromStdString(challenge.title);
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>" + html(title) + " - grading</title>\n<style>"
                      + Style + "</style>\n</head>\n<body>\n";
    if (!result.sandboxed) {
        page += "<p class=\"unsandboxed\"><b>Graded without a sandbox</b> (rovanta grade "
                "--unsandboxed): each program ran with the grader's own rights, free to "
                "read and change its files, and with no limit on its CPU time, memory or "
                "processes.</p>\n";
    }
    page += "<h1>" + html(title) + "</h1>\n<p>"
            + html(QString::fromStdString(challenge.description))
            + "</p>\n";
    QStringList conditions;
    for (const Condition &condition : challenge.pass)
        conditions << QString::fromStdString(condition.text);
    const QString score =
        challenge.score ? QString::fromStdString(challenge.score->text()) : QString();
    page += "<p>Score: <code>" + html(score)
            + "</code>, each run's within 0 to 100. Pass: "
            + html(conditions.join(QStringLiteral("; "))) + ". Time limit "
            + QByteArray::number(challenge.timeLimitS) + " s of simulated "
            "time. Scores are worked out from the run records.</p>\n";
    leaderboard(page, challenge, result);
    for (int p = 0; p < result.programNames.size(); ++p) {
        page += "<section class=\"program\" id=\"program-" + QByteArray::number(p + 1)
                + "\">\n<h2>" + html(result.programNames[p]) + "</h2>\n";
        const QString handInError = result.handInErrors.value(p);
        if (!handInError.isEmpty()) {
            page += "<p><span class=\"status-bad\">" + html(BadHandIn) + "</span>: "
                    + html(handInError) + "</p>\n</section>\n";
            continue;
        }
        outcomes(page, challenge, result, p);
        page += "<div class=\"runs\">\n";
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
