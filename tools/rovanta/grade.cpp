// SPDX-License-Identifier: GPL-3.0-or-later
// The grade subcommand's command line, the sandbox's check and the summary; the work is
// Grading::gradeClass.
#include "grade.h"

#include "arguments.h"
#include "cli.h"
#include "rovanta/grading/classgrade.h"
#include "run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdlib>

namespace RovantaCli {

namespace {

const char GradeHelp[] =
    "usage: rovanta grade CHALLENGE [PROGRAM...] [--roster FILE] [--seeds LIST]\n"
    "                     [--jobs N] [--wall-limit S] [--hang-limit S]\n"
    "                     [--cpu-limit S] [--memory-limit MB] [--process-limit N]\n"
    "                     [--file-size-limit MB] [--unsandboxed] [--full-records]\n"
    "                     --out DIR\n"
    "\n"
    "Runs each PROGRAM on each variant and seed of CHALLENGE (a built-in challenge:\n"
    "line-lap, wall-avoid, park; or a challenge file, docs/challenges.md) in lockstep,\n"
    "each run a process of its own in a sandbox, and scores every run from its run\n"
    "record. A PROGRAM is an executable, or a Python script (NAME.py, run with the\n"
    "first python3 on PATH, in the sandbox the first that is not a script); it gets\n"
    "the robot's port in ROVANTA_PORT and nothing else of the run.\n"
    "One that is missing or cannot be run is reported in its row, and the rest are\n"
    "graded. Programs that share a file name are named by their folders.\n"
    "\n"
    "  --roster FILE       the students: a CSV file of rows NAME,PATH (a first row\n"
    "                      name,path is skipped; PATH from FILE's folder), graded with\n"
    "                      the PROGRAMs given\n"
    "  --seeds LIST        the seeds, e.g. 1,2,3 (default: the challenge's)\n"
    "  --jobs N            runs at a time (default: the number of cores), each on a\n"
    "                      core of its own when N is at most the number of cores\n"
    "  --wall-limit S      real seconds a run may take; a program still running then\n"
    "                      is stopped, and its run does not count (default 20)\n"
    "  --hang-limit S      a program that calls the robot for S real seconds no more\n"
    "                      is stopped as hung (default: rovanta run's, 10)\n"
    "  --cpu-limit S, --memory-limit MB, --process-limit N, --file-size-limit MB\n"
    "                      the sandbox's limits for each run, whole numbers (default:\n"
    "                      rovanta run's)\n"
    "  --unsandboxed       run the programs without a sandbox, with your own rights,\n"
    "                      where none can be made; the report says so at its top\n"
    "  --full-records      keep every command and reply in the records; by default\n"
    "                      they hold what the scoring reads: samples, logs, notes, end\n"
    "  --out DIR           where report.html, scores.csv, gradebook.csv, records/ and\n"
    "                      worlds/ go\n"
    "\n"
    "Before the first run robot-sim --check-sandbox checks that a sandbox can be made;\n"
    "if not, nothing is graded. A run's status is passed, finished, crashed, hung,\n"
    "stopped at the wall-clock limit, never started (no robot call) or invalid, each\n"
    "with its reason.\n"
    "\n"
    "Exit status: 0 when graded, 1 when it could not be done (no sandbox, a run could\n"
    "not be set up, a file in DIR cannot be written: DIR keeps every file that was\n"
    "written in full), 2 for a wrong command line, roster or challenge.\n";

// A wrong command line, roster or challenge: a UsageError.
[[noreturn]] void refuse(const QString &message)
{
    throw UsageError{message.toStdString()};
}

QVector<quint64> parseSeeds(const QString &text)
{
    QVector<quint64> seeds;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const std::optional<long long> seed = readWhole(part.toStdString());
        if (!seed || *seed < 0)
            refuse(QStringLiteral("--seeds %1: must be whole numbers, 0 or more, in decimal, "
                                  "split by commas")
                       .arg(text));
        seeds << quint64(*seed);
    }
    return seeds;
}

// One row of a CSV file, with the quoting of RFC 4180 within the line.
QStringList csvRow(const QString &line)
{
    QStringList fields{QString()};
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == QLatin1Char('"')) {
            if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
                fields.last() += line[++i];
            else
                quoted = false;
        } else if (quoted) {
            fields.last() += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << QString();
        } else {
            fields.last() += c;
        }
    }
    for (QString &field : fields)
        field = field.trimmed();
    return fields;
}

QVector<Grading::HandIn> readRoster(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("--roster %1: cannot be read: %2").arg(path, file.errorString()));
    const QDir folder = QFileInfo(path).absoluteDir();
    QVector<Grading::HandIn> handIns;
    QStringList names;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xfeff))) // as spreadsheets write it
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = csvRow(line);
        const QString place = QStringLiteral("%1: line %2: ").arg(path).arg(n + 1);
        if (fields.size() != 2 || fields[1].isEmpty())
            refuse(place + QStringLiteral("must be NAME,PATH"));
        if (handIns.isEmpty() && names.isEmpty()
            && fields[0].compare(QLatin1String("name"), Qt::CaseInsensitive) == 0
            && fields[1].compare(QLatin1String("path"), Qt::CaseInsensitive) == 0) {
            names << QString(); // the heading row
            continue;
        }
        if (!fields[0].isEmpty() && names.contains(fields[0]))
            refuse(place + fields[0] + QStringLiteral(" is named twice"));
        names << fields[0];
        handIns << Grading::HandIn{QDir::cleanPath(folder.absoluteFilePath(fields[1])),
                                   fields[0]};
    }
    return handIns;
}

// One hand-in per file: a file given again, by any path, is left out with a note.
QVector<Grading::HandIn> onePerFile(const QVector<Grading::HandIn> &handIns, std::ostream &err)
{
    QVector<Grading::HandIn> kept;
    QStringList files;
    for (const Grading::HandIn &handIn : handIns) {
        const QFileInfo info(handIn.path);
        const QString file = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
        const int first = int(files.indexOf(file));
        if (first >= 0) {
            err << "rovanta grade: " << handIn.path.toStdString()
                << " is given more than once; it is graded once, as the first" << std::endl;
            continue;
        }
        files << file;
        kept << handIn;
    }
    return kept;
}

Grading::GradeSettings parseArguments(const ScannedLine &line, std::ostream &err)
{
    Grading::GradeSettings settings;
    settings.jobs = std::max(1, QThread::idealThreadCount());
    QStringList positional;
    for (const std::string &word : line.positional)
        positional << QString::fromStdString(word);
    QString roster;
    QStringList limits;
    for (const auto &[name, value] : line.options) {
        checkValue(*optionNamed(optionsOf("grade"), name), value);
        const QString arg = QString::fromStdString(name);
        const QString text = QString::fromStdString(value);
        if (arg == QLatin1String("--unsandboxed")) {
            settings.sandbox = false;
        } else if (arg == QLatin1String("--full-records")) {
            settings.fullRecords = true;
        } else if (arg == QLatin1String("--seeds")) {
            settings.seeds = parseSeeds(text);
        } else if (arg == QLatin1String("--jobs")) {
            const long long jobs = readWhole(value).value_or(0);
            if (jobs < 1 || jobs > 256)
                refuse(QStringLiteral("--jobs %1: must be from 1 to 256").arg(text));
            settings.jobs = int(jobs);
        } else if (arg == QLatin1String("--wall-limit")) {
            settings.wallLimitS = readDecimal(value).value_or(0);
            if (settings.wallLimitS <= 0 || settings.wallLimitS > 86400)
                refuse(QStringLiteral("--wall-limit %1: must be a time of more than 0 and up to "
                                      "86400 s, in decimal")
                           .arg(text));
        } else if (arg == QLatin1String("--hang-limit")) {
            settings.runOptions << arg << text;
        } else if (arg == QLatin1String("--cpu-limit") || arg == QLatin1String("--memory-limit")
                   || arg == QLatin1String("--process-limit")
                   || arg == QLatin1String("--file-size-limit")) {
            limits << arg;
            settings.runOptions << arg << text;
        } else if (arg == QLatin1String("--roster")) {
            roster = text;
        } else if (arg == QLatin1String("--out")) {
            settings.outDir = text;
        }
    }
    if (positional.isEmpty() || (positional.size() < 2 && roster.isEmpty()))
        refuse(QStringLiteral("a challenge and at least one program (or --roster) are needed"));
    if (settings.outDir.isEmpty())
        refuse(QStringLiteral("--out DIR is needed"));
    if (!settings.sandbox && !limits.isEmpty())
        refuse(limits.constFirst()
               + QStringLiteral(" is a limit of the sandbox, which --unsandboxed leaves out"));
    const Grading::ChallengeLoad load =
        Grading::loadChallenge(positional.takeFirst().toStdString());
    if (!load)
        refuse(QString::fromStdString(load.error()));
    settings.challenge = *load;
    QVector<Grading::HandIn> handIns = roster.isEmpty() ? QVector<Grading::HandIn>()
                                                        : readRoster(roster);
    for (const QString &program : positional)
        handIns << Grading::HandIn{program, QString()};
    settings.handIns = onePerFile(handIns, err);
    return settings;
}

// Whether robot-sim starts and, with `sandbox`, can make a sandbox here: robot-sim
// --check-sandbox, or robot-sim --version. False with the reason in `error`.
bool robotSimReady(bool sandbox, QString &error)
{
    const QString robotSim = QString::fromStdString(robotSimProgram());
    const QString check =
        sandbox ? QStringLiteral("--check-sandbox") : QStringLiteral("--version");
    QProcess process;
    process.start(robotSim, {check});
    if (!process.waitForStarted(30000)) {
        error = QStringLiteral("cannot start %1: %2 (set ROVANTA_ROBOT_SIM to robot-sim's "
                               "path), so nothing was graded")
                    .arg(robotSim, process.errorString());
        return false;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    const QStringList lines = QString::fromUtf8(process.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString why = lines.isEmpty() ? QStringLiteral("%1 %2 failed").arg(robotSim, check)
                                        : lines.constLast().trimmed();
    error = sandbox ? QStringLiteral("nothing was graded: %1; or, to grade without a sandbox, "
                                     "with the programs running under your own rights: "
                                     "--unsandboxed")
                          .arg(why)
                    : QStringLiteral("robot-sim does not run, so nothing was graded: %1").arg(why);
    return false;
}

} // namespace

int gradeCommand(int argc, char *argv[], std::ostream &out, std::ostream &err)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    for (const QString &arg : QCoreApplication::arguments().mid(2))
        args.push_back(arg.toStdString());
    // --help first is help, whatever follows.
    const bool helpFirst = !args.empty() && (args.front() == "--help" || args.front() == "-h");
    Grading::GradeSettings settings;
    try {
        const ScannedLine line =
            helpFirst ? ScannedLine{} : scanCommandArguments(args, "grade", false);
        // --check CHALLENGE: the challenge read and told, no program run.
        if (line.has("--check")) {
            if (line.options.size() != 1 || line.positional.size() != 1)
                throw UsageError{"--check takes one challenge: rovanta grade --check CHALLENGE"};
            const Grading::ChallengeCheck check =
                Grading::checkChallenge(line.positional.front());
            if (!check.ok)
                throw UsageError{check.text};
            out << check.text;
            return Ok;
        }
        if (helpFirst || line.has("--help")) {
            out << GradeHelp
                << "\nrovanta grade --check CHALLENGE: reads the challenge and tells what it "
                   "found\n(variants, seeds, metrics, pass conditions), or the error (exit "
                   "status 2).\n";
            return Ok;
        }
        settings = parseArguments(line, err);
    } catch (const UsageError &error) {
        err << "rovanta grade: " << error.message << std::endl;
        return BadUsage;
    }
    settings.rovanta = QCoreApplication::applicationFilePath();
    QString error;
    if (!robotSimReady(settings.sandbox, error)) {
        err << "rovanta grade: " << error.toStdString() << std::endl;
        return Failed;
    }
    Grading::ClassResult result;
    if (!Grading::gradeClass(settings, result, error)) {
        err << "rovanta grade: " << error.toStdString() << std::endl;
        return Failed;
    }
    int passed = 0;
    for (const Grading::GradedRun &run : result.runs)
        passed += run.verdict.status == Grading::RunStatus::Passed ? 1 : 0;
    const auto bad = std::count_if(result.handInErrors.begin(), result.handInErrors.end(),
                                   [](const QString &problem) { return !problem.isEmpty(); });
    out << result.runs.size() << " runs graded, " << passed << " passed";
    if (bad > 0)
        out << "; " << bad << (bad == 1 ? " hand-in" : " hand-ins") << " could not be run";
    if (!settings.sandbox)
        out << "; without a sandbox";
    out << "; report: "
        << QFileInfo(settings.outDir + QStringLiteral("/report.html"))
               .absoluteFilePath()
               .toStdString()
        << std::endl;
    return Ok;
}

} // namespace RovantaCli
