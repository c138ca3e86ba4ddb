// SPDX-License-Identifier: GPL-3.0-or-later
// The runs of a grading, a few at a time on an event loop, and the output folder.
// Records go to a private scratch folder first, and each program runs in an empty
// folder of its own elsewhere, with nothing of the run (seed, record, output folder)
// in its environment or arguments. A finished run is read, scored and drawn on a
// worker thread; it writes only its own element of the result.
#include "rovanta/grading/classgrade.h"

#include "rovanta/grading/pathpicture.h"
#include "rovanta/scoring/recordfile.h"
#include "rovanta/grading/report.h"
#include "rovanta/grading/savefile.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sched.h>

namespace Grading {

namespace {

constexpr int OutputLines = 15;
constexpr int OutputKeep = 64 * 1024; // bytes of a run's output kept
constexpr double KillAfterS = 15;     // beyond the wall limit, should rovanta run hang
constexpr int MaxFileName = 100;      // characters of a name in a file's name

struct Job
{
    int program = 0;
    int variant = 0;
    quint64 seed = 0;
    QString record; // in the scratch folder
    QString name;   // the record's file name
    RobotSim::RobotProfile robot;
    QString profile; // the robot's profile file, in the scratch folder
};

// A .py program runs with python3, which the sandbox finds as robot-sim --help tells.
QStringList programCommand(const QString &program)
{
    const QString path = QFileInfo(program).absoluteFilePath();
    if (program.endsWith(QLatin1String(".py")))
        return {QStringLiteral("python3"), path};
    return {path};
}

// The output as text, whatever its bytes: invalid UTF-8 and control characters (a NUL
// among them) show as U+FFFD, and a lone CR ends a line.
QString outputText(const QByteArray &output)
{
    QString text = QString::fromUtf8(output.constData(), output.size());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar &c : text) {
        if (c == QLatin1Char('\r'))
            c = QLatin1Char('\n');
        else if (c.category() == QChar::Other_Control && c != QLatin1Char('\n')
                 && c != QLatin1Char('\t'))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// The program's last lines, robot-sim's summary at the end left out. What differs from
// run to run is shown the same every time, so that the report repeats: the robot's
// socket, the program's folder; and the client library's word on a pause on the wall
// clock, which a busy machine brings about as well as the program, is left out.
QStringList lastLines(const QByteArray &output, const QString &workFolder = QString())
{
    static const QRegularExpression socketFolder(QStringLiteral("rovanta-run-[A-Za-z0-9]{6}"));
    static const QRegularExpression wallPause(
        QStringLiteral("^rovanta: the program paused [0-9.]+ s on the wall clock;[^\n]*\n?"),
        QRegularExpression::MultilineOption);
    QString text = outputText(output);
    if (!workFolder.isEmpty())
        text.replace(workFolder, QStringLiteral("."));
    text.replace(socketFolder, QStringLiteral("rovanta-run-XXXXXX"));
    text.remove(wallPause);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(QLatin1String("simulated time: "))) {
            lines = lines.mid(0, i);
            break;
        }
    }
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    return lines.mid(std::max(0, int(lines.size()) - OutputLines));
}

// The cores this process may run on.
QVector<int> usableCores()
{
    QVector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &set))
            cores << core;
    }
    return cores;
}

class RunPool
{
public:
    RunPool(const GradeSettings &settings, const QVector<RobotSim::WorldMap> &worlds,
            const QStringList &worldFiles, const QString &workRoot, ClassResult &result)
        : m_settings(settings), m_worlds(worlds), m_worldFiles(worldFiles),
          m_workRoot(workRoot), m_result(result)
    {
    }

    ~RunPool() { m_scoring.waitForDone(); }

    // False, with `error` set, when a run could not be set up; the others are stopped.
    bool run(const QVector<Job> &jobs, QString &error)
    {
        m_jobs = jobs;
        m_result.runs.resize(jobs.size());
        m_runs = m_result.runs.data();
        const int slotCount = std::max(1, m_settings.jobs);
        const QVector<int> cores = usableCores();
        for (int slot = 0; slot < slotCount; ++slot)
            m_slotCores << (slotCount <= cores.size() ? cores[slot] : -1);
        for (int slot = 0; slot < slotCount && m_next < jobs.size(); ++slot)
            startNext(slot);
        if (!done())
            m_loop.exec();
        m_scoring.waitForDone();
        error = m_failure;
        return m_failure.isEmpty();
    }

private:
    QString workFolder(int index) const
    {
        return QDir(m_workRoot).filePath(QString::number(index));
    }

    bool done() const
    {
        return m_running == 0 && m_inScoring == 0
               && (m_next >= m_jobs.size() || !m_failure.isEmpty());
    }

    void startNext(int slot)
    {
        const int index = m_next++;
        const Job &job = m_jobs[index];
        const QString work = workFolder(index);
        QDir().mkpath(work);
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setWorkingDirectory(work);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("ROVANTA_PORT"));
        process->setProcessEnvironment(environment);
        const Challenge &challenge = m_settings.challenge;
        QStringList arguments{QStringLiteral("run"),
                              QStringLiteral("--world"),
                              m_worldFiles[job.variant],
                              QStringLiteral("--seed"),
                              QString::number(job.seed),
                              QStringLiteral("--for"),
                              QString::number(challenge.timeLimitS),
                              QStringLiteral("--wall-limit"),
                              QString::number(m_settings.wallLimitS),
                              QStringLiteral("--profile"),
                              job.profile,
                              QStringLiteral("--record"),
                              job.record};
        if (m_settings.sandbox)
            arguments << QStringLiteral("--sandbox");
        if (!m_settings.fullRecords)
            arguments << QStringLiteral("--thin-record");
        if (m_slotCores[slot] >= 0)
            arguments << QStringLiteral("--cpu-core") << QString::number(m_slotCores[slot]);
        arguments << m_settings.runOptions << QStringLiteral("--")
                  << programCommand(m_settings.handIns[job.program].path);
        auto output = std::make_shared<QByteArray>();
        QObject::connect(process, &QProcess::readyRead, [process, output] {
            output->append(process->readAll());
            if (output->size() > 2 * OutputKeep)
                output->remove(0, output->size() - OutputKeep);
        });
        auto killed = std::make_shared<bool>(false);
        auto *guard = new QTimer(process);
        guard->setSingleShot(true);
        QObject::connect(guard, &QTimer::timeout, process, [process, killed] {
            *killed = true;
            process->kill();
        });
        guard->start(int((m_settings.wallLimitS + KillAfterS) * 1000));
        const auto ended = [this, process, output, killed, index, slot](bool started) {
            output->append(process->readAll());
            m_processes.removeOne(process);
            process->deleteLater();
            --m_running;
            // Status 2 or 3 from rovanta run: the run was never set up, through no fault
            // of the program's; but a 2 after the record was begun is a program that
            // could not start (a missing interpreter), whose record ends "exit 127".
            const bool normalExit = process->exitStatus() == QProcess::NormalExit;
            const int status = process->exitCode();
            const bool programNotStarted =
                normalExit && status == 2 && QFileInfo(m_jobs.at(index).record).size() > 0;
            const bool setUp =
                started && (programNotStarted || !(normalExit && (status == 2 || status == 3)));
            if (!setUp)
                stopAll(*output, process->exitCode(), started);
            else if (m_failure.isEmpty())
                score(index, *output, *killed);
            if (m_failure.isEmpty() && m_next < m_jobs.size())
                startNext(slot);
            else if (done())
                m_loop.quit();
        };
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         [ended] { ended(true); });
        ++m_running;
        m_processes << process;
        process->start(m_settings.rovanta, arguments);
        if (!process->waitForStarted(10000)) {
            output->append("cannot start " + m_settings.rovanta.toUtf8() + ": "
                           + process->errorString().toUtf8());
            QTimer::singleShot(0, process, [ended] { ended(false); });
        }
    }

    void stopAll(const QByteArray &output, int status, bool started)
    {
        if (!m_failure.isEmpty())
            return;
        const QStringList lines = lastLines(output);
        QString line = lines.isEmpty() ? QString() : lines.constLast().trimmed();
        if (line.isEmpty())
            line = started ? QStringLiteral("rovanta run ended with status %1").arg(status)
                           : QStringLiteral("rovanta run could not be started");
        m_failure = QStringLiteral("a run could not be set up, so the grading stopped and "
                                   "wrote nothing: %1")
                        .arg(line);
        // robot-sim, stopped, stops its program too.
        for (QProcess *other : qAsConst(m_processes))
            other->terminate();
    }

    void score(int index, const QByteArray &output, bool killed)
    {
        ++m_inScoring;
        m_scoring.start([this, index, output, killed] {
            scoreJob(index, output, killed);
            QMetaObject::invokeMethod(
                &m_context,
                [this] {
                    --m_inScoring;
                    if (done())
                        m_loop.quit();
                },
                Qt::QueuedConnection);
        });
    }

    // On a worker thread.
    void scoreJob(int index, const QByteArray &output, bool killed) const
    {
        const Job &job = m_jobs.at(index);
        GradedRun &run = m_runs[index];
        run.program = job.program;
        run.variant = job.variant;
        run.seed = job.seed;
        run.lastOutput = lastLines(output, workFolder(index));
        RunFacts facts;
        facts.output = run.lastOutput;
        facts.killedAfterS = killed ? m_settings.wallLimitS + KillAfterS : 0;
        const Outcome<RecordData> record = readRecord(job.record.toStdString());
        facts.readError = QString::fromStdString(record.error());
        const RecordData data = record ? *record : RecordData();
        facts.record = record ? &*record : nullptr;
        const RobotSim::WorldMap &world = m_worlds.at(job.variant);
        run.score = Grading::scoreRun(m_settings.challenge, world, data, &job.robot);
        facts.score = run.score;
        run.verdict = runVerdict(facts);
        run.points = countedScore(run.verdict, run.score);
        // Where a run that was stopped got to depends on the machine: its picture shows
        // the world alone.
        const bool path = run.verdict.stands || run.verdict.status == RunStatus::Invalid;
        PictureSettings picture;
        picture.colouring = defaultColouring(world);
        picture.lapEnds = path ? run.score.metrics.lapEnds : std::vector<int>();
        picture.pixelsPerCm = 1.5;
        run.picture = pathSvg(world, path ? data : RecordData(), picture);
        run.record = QStringLiteral("records/") + job.name;
    }

    const GradeSettings &m_settings;
    const QVector<RobotSim::WorldMap> &m_worlds;
    const QStringList &m_worldFiles;
    QString m_workRoot;
    ClassResult &m_result;
    GradedRun *m_runs = nullptr;
    QVector<Job> m_jobs;
    QVector<int> m_slotCores; // -1: not pinned
    QList<QProcess *> m_processes;
    int m_next = 0;
    int m_running = 0;
    int m_inScoring = 0;
    QString m_failure;
    QEventLoop m_loop;
    QObject m_context; // scored runs are counted on the loop's thread
    QThreadPool m_scoring;
};

// Whatever else is in records/ goes; then each record is moved there, or, from another
// file system, copied whole or not at all.
bool moveRecords(const QVector<Job> &jobs, const QDir &out, QString &error)
{
    QDir records(out.filePath(QStringLiteral("records")));
    for (const QString &stray : records.entryList(QDir::Files | QDir::Hidden))
        records.remove(stray);
    for (const Job &job : jobs) {
        const QString target = records.filePath(job.name);
        if (::rename(QFile::encodeName(job.record).constData(),
                     QFile::encodeName(target).constData())
            == 0)
            continue;
        if (errno == ENOENT)
            continue; // the run made no record
        QFile file(job.record);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: cannot be read: %2").arg(job.record, file.errorString());
            return false;
        }
        if (!saveFile(target, file.readAll(), error))
            return false;
    }
    return true;
}

QString fileSafe(const QString &text)
{
    QString safe;
    for (const QChar c : text) {
        const bool kept = c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')
                          || c == QLatin1Char('_') || c.isMark();
        if (kept)
            safe += c;
        else if (!safe.endsWith(QLatin1Char('_')))
            safe += QLatin1Char('_');
    }
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.')))
        safe.prepend(QLatin1Char('_'));
    return safe.left(MaxFileName);
}

} // namespace

QString handInProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("a folder, not a program");
    if (!info.isReadable())
        return QStringLiteral("cannot be read");
    if (path.endsWith(QLatin1String(".py")) || info.isExecutable())
        return QString();
    if (!info.suffix().isEmpty())
        return QStringLiteral("unknown type .%1: a program is an executable file or a Python "
                              "script ending in .py")
            .arg(info.suffix());
    return QStringLiteral("not executable: a program is an executable file or a Python "
                          "script ending in .py");
}

QStringList programNames(const QVector<HandIn> &handIns)
{
    QStringList names;
    for (const HandIn &handIn : handIns)
        names << (handIn.name.isEmpty() ? QFileInfo(handIn.path).fileName() : handIn.name);
    // Programs sharing a file name are told apart by as many of their folders as it takes.
    for (int i = 0; i < names.size(); ++i) {
        if (!handIns[i].name.isEmpty())
            continue;
        QVector<int> group;
        for (int j = 0; j < names.size(); ++j) {
            if (handIns[j].name.isEmpty() && names[j] == names[i])
                group << j;
        }
        if (group.size() < 2)
            continue;
        QVector<QStringList> folders;
        int deepest = 0;
        for (int j : group) {
            QStringList parts = QFileInfo(handIns[j].path).absolutePath().split(
                QLatin1Char('/'), Qt::SkipEmptyParts);
            folders << parts;
            deepest = std::max(deepest, int(parts.size()));
        }
        QStringList labels;
        for (int depth = 1; depth <= deepest; ++depth) {
            labels.clear();
            for (const QStringList &parts : qAsConst(folders))
                labels << parts.mid(std::max(0, int(parts.size()) - depth)).join(QLatin1Char('/'));
            if (QSet<QString>(labels.begin(), labels.end()).size() == labels.size())
                break;
        }
        for (int k = 0; k < group.size(); ++k)
            names[group[k]] = labels.value(k).isEmpty() ? handIns[group[k]].path : labels[k];
    }
    // Whatever still comes twice (a roster's name that is another's label) is numbered.
    for (int i = 1; i < names.size(); ++i) {
        const QStringList before = names.mid(0, i);
        const QString name = names[i];
        for (int copy = 2; before.contains(names[i]); ++copy)
            names[i] = QStringLiteral("%1 (%2)").arg(name).arg(copy);
    }
    return names;
}

QStringList fileNames(const QStringList &names, const QString &suffix)
{
    QStringList files;
    for (const QString &name : names) {
        const QString safe = fileSafe(name);
        QString file = safe + suffix;
        for (int copy = 2; files.contains(file); ++copy)
            file = QStringLiteral("%1-%2%3").arg(safe).arg(copy).arg(suffix);
        files << file;
    }
    return files;
}

bool gradeClass(const GradeSettings &settings, ClassResult &result, QString &error)
{
    const Challenge &challenge = settings.challenge;
    QDir out(settings.outDir);
    if (!out.mkpath(QStringLiteral("."))) {
        error = QStringLiteral("%1: cannot make the folder").arg(settings.outDir);
        return false;
    }
    {
        // Found out now rather than after the last run.
        QTemporaryFile probe(out.filePath(QStringLiteral("XXXXXX.probe")));
        if (!probe.open()) {
            error = QStringLiteral("%1: cannot be written: %2")
                        .arg(settings.outDir, probe.errorString());
            return false;
        }
    }
    QTemporaryDir scratch;
    QTemporaryDir workRoot;
    if (!scratch.isValid() || !workRoot.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(scratch.errorString());
        return false;
    }
    QVector<RobotSim::WorldMap> worlds;
    QStringList worldFiles;
    QVector<QByteArray> worldJson;
    QStringList variantNames;
    for (int v = 0; v < int(challenge.variants.size()); ++v) {
        const RobotSim::WorldLoad load = variantWorld(challenge.variants[size_t(v)]);
        if (!load) {
            error = QString::fromStdString(load.error());
            return false;
        }
        worlds << *load;
        worldJson << QByteArray::fromStdString(RobotSim::worldToJson(*load));
        worldFiles << scratch.filePath(QStringLiteral("variant%1.json").arg(v + 1));
        variantNames << QString::fromStdString(challenge.variants[size_t(v)].name);
        if (!saveFile(worldFiles.constLast(), worldJson.constLast(), error))
            return false;
    }
    result.sandboxed = settings.sandbox;
    result.programNames = programNames(settings.handIns);
    result.handInErrors.clear();
    for (const HandIn &handIn : settings.handIns)
        result.handInErrors << handInProblem(handIn.path);
    const QVector<quint64> seeds =
        settings.seeds.isEmpty()
            ? QVector<quint64>(challenge.seeds.begin(), challenge.seeds.end())
            : settings.seeds;
    QVector<Job> jobs;
    QStringList recordNames;
    for (int p = 0; p < settings.handIns.size(); ++p) {
        if (!result.handInErrors[p].isEmpty())
            continue;
        for (int v = 0; v < int(challenge.variants.size()); ++v) {
            for (quint64 seed : seeds) {
                Job job{p, v, seed, QString(), QString(), RobotSim::RobotProfile(), QString()};
                job.record = scratch.filePath(QStringLiteral("run%1.csv").arg(jobs.size()));
                job.robot = challenge.variants[size_t(v)].robot.forSeed(seed);
                job.profile = scratch.filePath(QStringLiteral("robot%1.json").arg(jobs.size()));
                if (!saveFile(job.profile,
                              QByteArray::fromStdString(RobotSim::profileToJson(job.robot)),
                              error))
                    return false;
                recordNames << QStringLiteral("%1-%2-seed%3")
                                   .arg(result.programNames[p], variantNames[v])
                                   .arg(seed);
                jobs << job;
            }
        }
    }
    const QStringList recordFiles = fileNames(recordNames, QStringLiteral(".csv"));
    for (int i = 0; i < jobs.size(); ++i)
        jobs[i].name = recordFiles[i];
    {
        RunPool pool(settings, worlds, worldFiles, workRoot.path(), result);
        if (!pool.run(jobs, error))
            return false;
    }
    // Only now, with every run over, do the records go where the programs might have
    // written.
    for (const QString &folder : {QStringLiteral("records"), QStringLiteral("worlds")}) {
        if (!out.mkpath(folder)) {
            error = QStringLiteral("%1: cannot make the folder").arg(out.filePath(folder));
            return false;
        }
    }
    if (!moveRecords(jobs, out, error))
        return false;
    const QStringList worldNames = fileNames(variantNames, QStringLiteral(".json"));
    for (int v = 0; v < worldNames.size(); ++v) {
        if (!saveFile(out.filePath(QStringLiteral("worlds/") + worldNames[v]), worldJson[v],
                      error))
            return false;
    }
    return saveFile(out.filePath(QStringLiteral("scores.csv")), scoresCsv(challenge, result),
                    error)
           && saveFile(out.filePath(QStringLiteral("gradebook.csv")),
                       gradebookCsv(challenge, result), error)
           && saveFile(out.filePath(QStringLiteral("report.html")),
                       reportHtml(challenge, result), error);
}

} // namespace Grading
