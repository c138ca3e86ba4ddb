// SPDX-License-Identifier: GPL-3.0-or-later
// The grade subcommand's command line and its summary; the work is Grading::gradeClass.
#include "grade.h"

#include "arguments.h"
#include "classgrade.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdlib>

namespace RovantaCli {

namespace {

const char GradeHelp[] =
    "usage: rovanta grade CHALLENGE PROGRAM... [--seeds LIST] [--jobs N]\n"
    "                     [--wall-limit S] --out DIR\n"
    "\n"
    "Runs each PROGRAM on each variant and seed of CHALLENGE (a built-in challenge:\n"
    "line-lap, wall-avoid, park; or a challenge file, docs/challenges.md) in lockstep,\n"
    "each run a process of its own, and scores every run from its run record. A\n"
    "PROGRAM is an executable, or a Python script (NAME.py, run with python3); it\n"
    "gets the robot's port in ROVANTA_PORT and nothing else of the run.\n"
    "\n"
    "  --seeds LIST     the seeds, e.g. 1,2,3 (default: the challenge's)\n"
    "  --jobs N         runs at a time (default: the number of cores)\n"
    "  --wall-limit S   real seconds a run may take; a program still running then is\n"
    "                   stopped and scored as not finished (default 20)\n"
    "  --out DIR        where report.html, scores.csv, records/ and worlds/ go\n"
    "\n"
    "Exit status: 0 when graded, 1 when DIR cannot be written, 2 for a wrong command\n"
    "line or challenge.\n";

// A wrong command line: one line on stderr, exit status 2.
struct LineError
{
    QString message;
};

QVector<quint64> parseSeeds(const QString &text)
{
    QVector<quint64> seeds;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const std::optional<long long> seed = readWhole(part.toStdString());
        if (!seed || *seed < 0)
            throw LineError{QStringLiteral("--seeds %1: must be whole numbers, 0 or more, "
                                            "in decimal, split by commas")
                                 .arg(text)};
        seeds << quint64(*seed);
    }
    return seeds;
}

Grading::GradeSettings parseArguments(const QStringList &args)
{
    Grading::GradeSettings settings;
    settings.jobs = std::max(1, QThread::idealThreadCount());
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        // "--opt=value" as well as "--opt value".
        const auto equals =
            args[i].startsWith(QLatin1String("--")) ? args[i].indexOf(QLatin1Char('=')) : -1;
        const QString arg = equals < 0 ? args[i] : args[i].left(equals);
        const auto value = [&]() {
            if (equals >= 0)
                return args[i].mid(equals + 1);
            if (i + 1 >= args.size())
                throw LineError{arg + QStringLiteral(" needs a value")};
            return args[++i];
        };
        if (arg == QLatin1String("--seeds")) {
            settings.seeds = parseSeeds(value());
        } else if (arg == QLatin1String("--jobs")) {
            const QString text = value();
            const long long jobs = readWhole(text.toStdString()).value_or(0);
            if (jobs < 1 || jobs > 256)
                throw LineError{QStringLiteral("--jobs %1: must be from 1 to 256").arg(text)};
            settings.jobs = int(jobs);
        } else if (arg == QLatin1String("--wall-limit")) {
            const QString text = value();
            settings.wallLimitS = readDecimal(text.toStdString()).value_or(0);
            if (settings.wallLimitS <= 0 || settings.wallLimitS > 86400)
                throw LineError{QStringLiteral("--wall-limit %1: must be a time of more than 0 "
                                                "and up to 86400 s, in decimal")
                                     .arg(text)};
        } else if (arg == QLatin1String("--out")) {
            settings.outDir = value();
        } else if (arg.startsWith(QLatin1String("--"))) {
            throw LineError{QStringLiteral("unknown option %1; \"rovanta grade --help\" lists "
                                            "them")
                                 .arg(arg)};
        } else {
            positional << arg;
        }
    }
    if (positional.size() < 2)
        throw LineError{QStringLiteral("a challenge and at least one program are needed")};
    if (settings.outDir.isEmpty())
        throw LineError{QStringLiteral("--out DIR is needed")};
    const Grading::ChallengeLoad load = Grading::loadChallenge(positional.takeFirst());
    if (!load.challenge)
        throw LineError{load.error};
    settings.challenge = *load.challenge;
    for (const QString &program : positional) {
        const QFileInfo info(program);
        if (!info.isFile() || (!program.endsWith(QLatin1String(".py")) && !info.isExecutable()))
            throw LineError{program + QStringLiteral(": not a program (an executable file or "
                                                      "a .py script)")};
    }
    settings.programs = positional;
    return settings;
}

} // namespace

int gradeCommand(int argc, char *argv[], std::ostream &out, std::ostream &err)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(2);
    // --check CHALLENGE: the challenge read and told, no program run.
    if (args.contains(QStringLiteral("--check"))) {
        args.removeOne(QStringLiteral("--check"));
        const Grading::ChallengeCheck check =
            args.size() == 1 ? Grading::checkChallenge(args.first())
                             : Grading::ChallengeCheck{false, "--check takes one challenge: "
                                                              "rovanta grade --check CHALLENGE"};
        (check.ok ? out : err) << (check.ok ? "" : "rovanta grade: ")
                               << check.text.toStdString() << (check.ok ? "" : "\n");
        return check.ok ? 0 : 2;
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << GradeHelp << "\nrovanta grade --check CHALLENGE: reads the challenge and tells what "
                            "it found\n(variants, seeds, metrics, pass conditions), or the error "
                            "(exit status 2).\n";
        return 0;
    }
    Grading::GradeSettings settings;
    try {
        settings = parseArguments(args);
    } catch (const LineError &error) {
        err << "rovanta grade: " << error.message.toStdString() << std::endl;
        return 2;
    }
    settings.rovanta = QCoreApplication::applicationFilePath();
    Grading::ClassResult result;
    QString error;
    if (!Grading::gradeClass(settings, result, error)) {
        err << "rovanta grade: " << error.toStdString() << std::endl;
        return 1;
    }
    int passed = 0;
    for (const Grading::GradedRun &run : result.runs)
        passed += run.score.passed ? 1 : 0;
    out << result.runs.size() << " runs graded, " << passed << " passed; report: "
        << QFileInfo(settings.outDir + QStringLiteral("/report.html"))
               .absoluteFilePath()
               .toStdString()
        << std::endl;
    return 0;
}

} // namespace RovantaCli
