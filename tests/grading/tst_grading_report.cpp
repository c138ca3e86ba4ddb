// SPDX-License-Identifier: GPL-3.0-or-later
// The grader's judgement of runs, from records written by hand: each run's status and
// reason and whether its metrics stand, the score clipped to 0..100, the ranking of the
// programs (a program that ends at once never above one that waits or drives), the
// programs' names and the files named after them, the hand-ins that cannot be run, and
// what scores.csv, gradebook.csv and report.html make of it all: formula characters
// quoted, no metric of a run that did not stand, a report that says when it was graded
// without a sandbox.
#include "rovanta/grading/classgrade.h"
#include "rovanta/scoring/recordfile.h"
#include "rovanta/record/recordformat.h"
#include "rovanta/grading/report.h"
#include "rovanta/grading/runstatus.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace Grading;

namespace {

// A record with `samples` samples 10 ms apart, driving along x at 20 cm/s, then `rows`.
QByteArray record(int samples, const QByteArray &rows)
{
    // A record opens with one line of JSON behind a "# ", then the line of column names, then the
    // rows. The pieces of the literal are joined before the + adds the column names, so the JSON
    // stays on a single line.
    QByteArray bytes = "# {\"format\":\"rovanta-record\",\"version\":1,\"source\":\"lockstep\","
                       "\"world\":\"oval\",\"seed\":1,\"sample_step_s\":0.01,\"port\":\"sim\","
                       "\"baud\":57600}\n"
                       + QByteArray(RecordFormat::ColumnNames) + '\n';
    // Each sample moves x by 0.2 cm in 0.01 s, which is the 20 cm/s given in the speed field. With
    // 20 samples the last one stands at 0.190000 s and x 153.800. The tests place their notes and
    // end rows after that time, and implausibleRecordIsInvalid searches for exactly that text, so
    // the number formats matter.
    for (int i = 0; i < samples; ++i) {
        bytes += QByteArray::number(i * 0.01, 'f', 6) + ",sample,"
                 + QByteArray::number(150 + i * 0.2, 'f', 3)
                 + ",70.000,90.000,20.000,50,50,0,1,8.20,0,0,0,90,0,0,142,"
                   "100,100,100,900,900,100,100,100,807,445,121,877,185,362,,\n";
    }
    return bytes + rows;
}

// A row of `event` with name and value, at `time`.
QByteArray row(double time, const QByteArray &event, const QByteArray &name,
               const QByteArray &value = QByteArray())
{
    // The 31 commas step over the 30 fields that only a sample fills, so name and value land in
    // the last two of 34 fields, the two that record() leaves empty in its samples. A change in
    // the number of columns has to be made in both places.
    return QByteArray::number(time, 'f', 6) + ',' + event + QByteArray(31, ',') + name + ','
           + value + '\n';
}

// Builds a graded run without parsing a record. The points go into both run.points and the score,
// so the two agree, and the metrics are filled in even when `stands` is false, which lets a test
// see whether they leak into a result.
GradedRun gradedRun(int program, RunStatus status, double points, double timeS,
                    double distanceCm, bool stands = true)
{
    GradedRun run;
    run.program = program;
    run.verdict.status = status;
    run.verdict.stands = stands;
    run.points = points;
    run.score.score = points;
    run.score.metrics.values["time_s"] = timeS;
    run.score.metrics.values["distance_cm"] = distanceCm;
    run.score.metrics.values["laps"] = 1;
    run.record = QStringLiteral("records/r%1.csv").arg(program);
    return run;
}

// The challenge lists laps and distance_cm but not time_s, although gradedRun() sets all three.
// The metric cells expected from scoresCsv are therefore these two, in this order.
Challenge smallChallenge()
{
    Challenge challenge;
    challenge.title = "Small";
    challenge.variants.push_back(Variant{"oval", "oval", {}, {}});
    challenge.metrics = {"laps", "distance_cm"};
    return challenge;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row and gets the
// columns by name through QFETCH.
class TestGradingReport : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void verdictFromNotes();
    void implausibleRecordIsInvalid();
    void countedScoreClipped();
    void ranking();
    void programNamesApart_data();
    void programNamesApart();
    void fileNamesApart();
    void handInProblems();
    void csvTextQuotesFormulas_data();
    void csvTextQuotesFormulas();
    void outputsAgreeOnRunsThatDoNotStand();
};

// Each row pairs a record's end with the status, the reason and whether the metrics stand. A crash
// may leave metrics that stand, while a run cut off by the CPU or wall clock does not, so the
// status alone does not settle `stands`.
void TestGradingReport::verdict_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<double>("killedAfterS");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("stands");

    const QStringList none;
    // The typed parameters turn plain literals into the exact types of the columns, for instance
    // the 0 of `killed` into a double, which a bare row would pass as an int. The status travels
    // as an int, which QFETCH reads without a metatype declared for the enum.
    const auto add = [](const char *name, const QByteArray &bytes, bool passed,
                        const QStringList &output, double killed, RunStatus status,
                        const QString &reason, bool stands) {
        QTest::newRow(name) << bytes << passed << output << killed << int(status) << reason
                            << stands;
    };
    add("time limit, passed", record(20, row(0.2, "end", "time limit", "45")), true, none, 0,
        RunStatus::Passed, "", true);
    add("exit 0, conditions not met", record(20, row(0.2, "end", "exit", "0")), false, none,
        0, RunStatus::Finished, "not met: laps at least 1", true);
    // The output ends in an empty line, yet the reason quotes the ZeroDivisionError line: it takes
    // the last line that has text, not simply the last one.
    add("exit 3", record(20, row(0.2, "end", "exit", "3")), false,
        {"Traceback (most recent call last):", "ZeroDivisionError: division by zero", ""}, 0,
        RunStatus::Crashed, "exit 3: ZeroDivisionError: division by zero", true);
    add("signal", record(20, row(0.2, "end", "signal", "SIGABRT")), false, none, 0,
        RunStatus::Crashed, "signal SIGABRT", true);
    // SIGXCPU is a crash like SIGABRT above, but its metrics do not stand, and the reason explains
    // the signal.
    add("CPU time ran out", record(20, row(0.2, "end", "signal", "SIGXCPU")), false, none, 0,
        RunStatus::Crashed, "signal SIGXCPU (its CPU time ran out)", false);
    add("hung", record(20, row(0.2, "end", "hung", "10")), false, none, 0, RunStatus::Hung,
        "no robot call for 10 s", false);
    add("wall-clock limit", record(20, row(0.2, "end", "wall limit", "20")), false, none, 0,
        RunStatus::WallLimit, "still running after 20 s of real time", false);
    // This row and the next use the same record without an end row. Only killedAfterS differs: 0
    // gives the general reason, 35 names the seconds after which the grader stopped the run.
    add("no end", record(20, ""), false, none, 0, RunStatus::WallLimit,
        "the record has no end: the run was stopped from outside", false);
    add("no end, stopped by the grader", record(20, ""), false, none, 35,
        RunStatus::WallLimit, "still running after 35 s of real time", false);
    // Without a single sample even a clean exit 0 is "never started" and not "finished". The next
    // row shows that an exit other than 0 is added to the reason together with the program's
    // error.
    add("no robot call", record(0, row(0, "end", "exit", "0")), false, none, 0,
        RunStatus::NeverStarted, "no robot call", false);
    add("no robot call, an error", record(0, row(0, "end", "exit", "1")), false,
        {"SyntaxError: invalid syntax"}, 0, RunStatus::NeverStarted,
        "no robot call; exit 1: SyntaxError: invalid syntax", false);
    // Empty input does not parse, so the verdict has no record to look at and takes its reason
    // from the reading error.
    add("no record at all", QByteArray(), false, none, 0, RunStatus::Invalid,
        "line 1: the file is empty, not a run record", false);
}

void TestGradingReport::verdict()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, passed);
    QFETCH(QStringList, output);
    QFETCH(double, killedAfterS);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(bool, stands);

    RunFacts facts;
    // facts.record points into `data`, so `data` must stay alive until runVerdict has returned.
    // When parsing fails the pointer is null and readError carries the reason.
    const Outcome<RecordData> data = parseRecord(bytes.toStdString());
    facts.readError = QString::fromStdString(data.error());
    facts.record = data ? &*data : nullptr;
    facts.score.passed = passed;
    // The failed condition is given for every row that did not pass, also for crashes and stopped
    // runs. Their expected reasons do not mention it, so how a run ended takes precedence over
    // what it did not meet.
    if (!passed)
        facts.score.failed.push_back("laps at least 1");
    facts.output = output;
    facts.killedAfterS = killedAfterS;
    const RunVerdict verdict = runVerdict(facts);
    // Comparing the names instead of the numbers makes a failure print the two statuses in words.
    QCOMPARE(statusName(verdict.status), statusName(RunStatus(status)));
    QCOMPARE(verdict.reason, reason);
    QCOMPARE(verdict.stands, stands);
}

void TestGradingReport::verdictFromNotes()
{
    // The notes lie at 0.191, 0.192, 0.193 and 0.195 s, after the last sample at 0.190 and before
    // the end at 0.2, so the rows stay in order of time.
    QByteArray rows;
    for (int i = 0; i < 3; ++i)
        rows += row(0.191 + i * 0.001, "note", "time.sleep");
    rows += row(0.195, "note", "second robot") + row(0.2, "end", "exit", "1");
    const Outcome<RecordData> data = parseRecord(record(20, rows).toStdString());
    QVERIFY2(data, data.error().c_str());
    RunFacts facts;
    facts.record = &*data;
    facts.output << QStringLiteral("rovanta.Error: busy");
    const RunVerdict verdict = runVerdict(facts);
    // The text joins the status, the end with the last output line, and the notes. The three
    // time.sleep rows are counted into one phrase, and the second robot is told first although its
    // note comes later.
    QCOMPARE(verdictText(verdict),
             QStringLiteral("crashed: exit 1: rovanta.Error: busy; a second Robot was opened; "
                            "used time.sleep 3 times"));
}

void TestGradingReport::implausibleRecordIsInvalid()
{
    // From x 150 to 250 cm between two samples 10 ms apart.
    QByteArray bytes = record(20, QByteArray());
    // Starting the search at size - 2 passes over the newline that closes the record, so the one
    // found is the end of the row before, and `jump` becomes a copy of the last sample.
    QByteArray jump = bytes.mid(bytes.lastIndexOf("\n", bytes.size() - 2) + 1);
    // The copy is moved on by 10 ms and by 100 cm, which would be 10000 cm/s. The replacement must
    // match the text record() writes: if it did not, the row would stay a plain copy of the last
    // sample.
    jump.replace("0.190000,sample,153.800", "0.200000,sample,253.800");
    bytes += jump + row(0.3, "end", "exit", "0");
    // The record has to parse: the jump is no error of format, and it is the verdict that must
    // find it.
    const Outcome<RecordData> data = parseRecord(bytes.toStdString());
    QVERIFY2(data, data.error().c_str());
    RunFacts facts;
    facts.record = &*data;
    // The score is marked as passed to show that meeting the conditions does not rescue a record
    // that cannot be true.
    facts.score.passed = true;
    const RunVerdict verdict = runVerdict(facts);
    QCOMPARE(statusName(verdict.status), QStringLiteral("invalid"));
    QVERIFY(!verdict.reason.isEmpty());
    QVERIFY(!verdict.stands);
}

void TestGradingReport::countedScoreClipped()
{
    RunVerdict standing;
    standing.stands = true;
    RunScore score;
    // The cases cover a score in range, one below, one above and one that is not a number, which
    // counts as 0. The last one, 80, lies in range but counts 0 because its run does not stand.
    const struct
    {
        double score;
        bool stands;
        double counted;
    } cases[] = {{55.5, true, 55.5}, {-40, true, 0}, {250, true, 100},
                 {std::nan(""), true, 0}, {80, false, 0}};
    for (const auto &c : cases) {
        standing.stands = c.stands;
        score.score = c.score;
        QCOMPARE(countedScore(standing, score), c.counted);
    }
}

void TestGradingReport::ranking()
{
    // A program's index in programNames is the number its runs carry. Program 2 has a hand-in
    // error and no run, programs 5 and 6 have two runs each, and five of the seven have no points
    // at all, so something other than the score must order them.
    ClassResult result;
    result.programNames = QStringList{"ends at once", "never started", "bad", "waits",
                                      "drives", "passes", "scores high"};
    result.handInErrors = QStringList{"", "", "no such file", "", "", "", ""};
    result.runs << gradedRun(0, RunStatus::Finished, 0, 0.03, 0)
                << gradedRun(1, RunStatus::NeverStarted, 0, 0, 0, false)
                << gradedRun(3, RunStatus::Finished, 0, 45, 0)
                << gradedRun(4, RunStatus::Finished, 0, 45, 300)
                << gradedRun(5, RunStatus::Passed, 20, 45, 500)
                << gradedRun(5, RunStatus::Crashed, 40, 10, 100)
                << gradedRun(6, RunStatus::Finished, 90, 45, 500)
                << gradedRun(6, RunStatus::WallLimit, 0, 0, 0, false);
    const Challenge challenge = smallChallenge();
    QStringList order;
    // The Grading:: is needed: inside this class the plain name finds the test slot ranking(),
    // which takes no arguments.
    for (const ProgramSummary &summary : Grading::ranking(challenge, result))
        order << result.programNames[summary.program];
    // "passes" averages 30 and "scores high" 45, so a passed run weighs more than the score. Among
    // those with 0 points, 300 cm beats 0 cm and 45 s beats 0.03 s; then comes the program none of
    // whose runs stands, and last the bad hand-in. The brackets keep the commas of the list from
    // splitting the macro's arguments.
    QCOMPARE(order, (QStringList{"passes", "scores high", "drives", "waits", "ends at once",
                                 "never started", "bad"}));
    const ProgramSummary passes = Grading::ranking(challenge, result).constFirst();
    // Points 20 and 40 average 30, and distances 500 and 100 average 300. The crashed run stands,
    // so it counts in both.
    QCOMPARE(passes.score, 30.0);
    QCOMPARE(passes.lowest, 20.0);
    QCOMPARE(passes.highest, 40.0);
    QCOMPARE(metricValue(passes.means, "distance_cm"), 300.0);
    // The run that did not stand counts 0 in the score and nothing in the metrics.
    const ProgramSummary high = Grading::ranking(challenge, result).at(1);
    // The score is (90 + 0) / 2 = 45 over both runs, while the distance is 500 / 1 over the only
    // one that stands; dividing by both would give 250.
    QCOMPARE(high.score, 45.0);
    QCOMPARE(high.standing, 1);
    QCOMPARE(metricValue(high.means, "distance_cm"), 500.0);
    QCOMPARE(statusSummary(result, 6),
             QStringLiteral("1 finished; 1 stopped at the wall-clock limit"));
    // For a hand-in with an error the summary tells the error instead of counting runs.
    QCOMPARE(statusSummary(result, 2), QStringLiteral("bad hand-in: no such file"));
}

void TestGradingReport::programNamesApart_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("rosterNames");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("file names") << QStringList{"a/arc.py", "b/line"} << QStringList{"", ""}
                                << QStringList{"arc.py", "line"};
    // Only the two main.py clash, so only they take their folder's name; "run" is already unique
    // and stays as it is.
    QTest::newRow("by their folders")
        << QStringList{"/h/ana/main.py", "/h/ben/main.py", "/h/cleo/run"}
        << QStringList{"", "", ""} << QStringList{"ana", "ben", "run"};
    // One folder up both are still "ana", so the labels reach one level further, to the year.
    QTest::newRow("by as many folders as it takes")
        << QStringList{"/h/2024/ana/main.py", "/h/2025/ana/main.py"} << QStringList{"", ""}
        << QStringList{"2024/ana", "2025/ana"};
    QTest::newRow("roster names")
        << QStringList{"/h/ana/main.py", "/h/ben/main.py"} << QStringList{"Ana", "Ben"}
        << QStringList{"Ana", "Ben"};
    // The first program is called "ana" by its file, the second by the roster. The roster gives no
    // precedence: the later one in the list gets the number.
    QTest::newRow("a roster name that is another's label")
        << QStringList{"/h/x/ana", "/h/y/main.py"} << QStringList{"", "ana"}
        << QStringList{"ana", "ana (2)"};
}

void TestGradingReport::programNamesApart()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, rosterNames);
    QFETCH(QStringList, names);
    // Both columns are read by the same index, so a row needs as many roster names as paths, with
    // "" for a program the roster does not name.
    QVector<HandIn> handIns;
    for (int i = 0; i < paths.size(); ++i)
        handIns << HandIn{paths[i], rosterNames[i]};
    QCOMPARE(programNames(handIns), names);
}

void TestGradingReport::fileNamesApart()
{
    const QString suffix = QStringLiteral(".csv");
    const QStringList names{QString::fromUtf8("Jürgen.py-oval"),
                            QString::fromUtf8("Jörgen.py-oval")};
    // The two names differ only in an umlaut. The letters are kept, so the files need no number to
    // tell them apart.
    QCOMPARE(fileNames(names, suffix),
             (QStringList{QString::fromUtf8("Jürgen.py-oval.csv"),
                          QString::fromUtf8("Jörgen.py-oval.csv")}));
    // A blank and a slash both become "_", so four names fall together, among them one that is
    // given twice. The first keeps the plain name and the others count on from 2.
    QCOMPARE(fileNames({"a b", "a/b", "a_b", "a b"}, suffix),
             (QStringList{"a_b.csv", "a_b-2.csv", "a_b-3.csv", "a_b-4.csv"}));
    // A name with a leading dot gets a "_" in front, an empty one becomes "_", and a comma
    // followed by a blank gives one "_" and not two.
    QCOMPARE(fileNames({".hidden", "", "oval, on the line"}, suffix),
             (QStringList{"_.hidden.csv", "_.csv", "oval_on_the_line.csv"}));
}

void TestGradingReport::handInProblems()
{
    QTemporaryDir dir;
    // Writes a small script into the temporary folder, sets its permissions once it is closed, and
    // returns the path. The folder and its contents go when `dir` leaves scope.
    const auto make = [&](const QString &name, QFileDevice::Permissions permissions) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(permissions);
        return file.fileName();
    };
    const QFileDevice::Permissions plain = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A .py file needs no permission to execute, while a file without an extension does: the same
    // `plain` permissions are accepted here and refused for "run2".
    QCOMPARE(handInProblem(make("main.py", plain)), QString());
    QCOMPARE(handInProblem(make("run", plain | QFileDevice::ExeOwner)), QString());
    QVERIFY(handInProblem(make("run2", plain)).startsWith("not executable"));
    QVERIFY(handInProblem(make("main.java", plain)).startsWith("unknown type .java"));
    QCOMPARE(handInProblem(dir.filePath("missing.py")), QStringLiteral("no such file"));
    QCOMPARE(handInProblem(dir.path()), QStringLiteral("a folder, not a program"));
}

void TestGradingReport::csvTextQuotesFormulas_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cell");

    QTest::newRow("plain") << "arc.py" << QByteArray("arc.py");
    // A spreadsheet takes a cell that begins with = + - or @ for a formula. The apostrophe in
    // front makes it text.
    QTest::newRow("=") << "=1+1.py" << QByteArray("'=1+1.py");
    QTest::newRow("+") << "+44" << QByteArray("'+44");
    QTest::newRow("-") << "-Ben" << QByteArray("'-Ben");
    QTest::newRow("@") << "@sum" << QByteArray("'@sum");
    // A tab gets the apostrophe but no quotes, a carriage return gets both, and a comma gets only
    // the quotes: guarding against formulas and quoting for CSV are separate steps. In the last
    // row the = is not at the start, so nothing is added.
    QTest::newRow("tab") << "\tx" << QByteArray("'\tx");
    QTest::newRow("CR") << "\rx" << QByteArray("\"'\rx\"");
    QTest::newRow("comma") << "Lima, Ana" << QByteArray("\"Lima, Ana\"");
    QTest::newRow("inside") << "a=b" << QByteArray("a=b");
}

void TestGradingReport::csvTextQuotesFormulas()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, cell);
    QCOMPARE(csvText(text), cell);
}

void TestGradingReport::outputsAgreeOnRunsThatDoNotStand()
{
    // The second run does not stand but carries metrics of its own, 77.25 cm and soon 3 laps.
    // These values occur nowhere else in the result, so finding one in an output shows that it
    // leaked.
    ClassResult result;
    result.programNames = QStringList{"=drives", "stopped"};
    result.handInErrors = QStringList{"", ""};
    result.sandboxed = false;
    result.runs << gradedRun(0, RunStatus::Finished, 12.5, 45, 321.5)
                << gradedRun(1, RunStatus::WallLimit, 0, 33, 77.25, false);
    result.runs[1].score.metrics.values["laps"] = 3;
    result.runs[1].verdict.reason = QStringLiteral("still running after 20 s of real time");
    const Challenge challenge = smallChallenge();

    const QByteArray scores = scoresCsv(challenge, result);
    // Row 0 of the split is the heading. The name gets its apostrophe here too, and the points and
    // the two metrics are written with three decimals.
    QCOMPARE(scores.split('\n').at(1),
             QByteArray("'=drives,oval,0,finished,,0,12.500,1.000,321.500,"));
    // The points are written as 0.000, but the two metric cells are empty: a 0 there would read as
    // a measured value.
    QCOMPARE(scores.split('\n').at(2),
             QByteArray("stopped,oval,0,stopped at the wall-clock limit,still running after "
                        "20 s of real time,0,0.000,,,"));
    const QByteArray gradebook = gradebookCsv(challenge, result);
    QCOMPARE(gradebook.split('\n').at(1), QByteArray("'=drives,12.5,0,1,finished"));

    const QByteArray page = reportHtml(challenge, result);
    // "<body>\n" is 7 characters long, so the warning must be the very first thing in the body. If
    // neither text were found, both searches would give -1 and the comparison would still fail.
    QVERIFY(page.indexOf("<p class=\"unsandboxed\">") == page.indexOf("<body>\n") + 7);
    // The page writes metrics with two decimals, so the values searched for are 321.50, 77.25 and
    // 3.00, unlike the three decimals of the CSV.
    QVERIFY(page.contains("321.50"));
    QVERIFY(!page.contains("77.25"));
    QVERIFY(!page.contains("3.00"));
    result.sandboxed = true;
    QVERIFY(!reportHtml(challenge, result).contains("<p class=\"unsandboxed\">"));
}

// The tests need no window, so this main creates only a QCoreApplication. The moc file is included
// below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestGradingReport)
#include "tst_grading_report.moc"
