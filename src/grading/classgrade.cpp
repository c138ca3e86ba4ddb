// SPDX-License-Identifier: GPL-3.0-or-later
// The runs of a grading, a few at a time on an event loop, and the output folder.
// Records go to a private scratch folder first, and each program runs in an empty
// folder of its own elsewhere, with nothing of the run (seed, record, output folder)
// in its environment or arguments.
#include "classgrade.h"

#include "pathpicture.h"
#include "recordfile.h"
#include "report.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace Grading {

namespace {

constexpr int OutputLines = 15;
constexpr int OutputKeep = 64 * 1024; // bytes of a run's output kept
constexpr double KillAfterS = 15;     // beyond the wall limit, should rovanta run hang

struct Job
{
    int program = 0;
    int variant = 0;
    quint64 seed = 0;
    QString record; // in the scratch folder
    QString name;   // the record's file name
};

QString fileSafe(const QString &text)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    QString safe = text;
    safe.replace(unsafe, QStringLiteral("_"));
    return safe;
}

QStringList programCommand(const QString &program)
{
    const QString path = QFileInfo(program).absoluteFilePath();
    if (program.endsWith(QLatin1String(".py")))
        return {QStringLiteral("python3"), path};
    return {path};
}

// The program's last lines, robot-sim's summary at the end left out.
QStringList lastLines(const QByteArray &output)
{
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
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

class RunPool
{
public:
    RunPool(const GradeSettings &settings, const QVector<RobotSim::WorldMap> &worlds,
            const QStringList &worldFiles, const QString &workRoot, ClassResult &result)
        : m_settings(settings), m_worlds(worlds), m_worldFiles(worldFiles),
          m_workRoot(workRoot), m_result(result)
    {
    }

    void run(const QVector<Job> &jobs)
    {
        m_jobs = jobs;
        m_result.runs.resize(jobs.size());
        for (int i = 0; i < std::max(1, m_settings.jobs) && m_next < jobs.size(); ++i)
            startNext();
        if (m_running > 0)
            m_loop.exec();
    }

private:
    void startNext()
    {
        const int index = m_next++;
        const Job &job = m_jobs[index];
        const QString work = QDir(m_workRoot).filePath(QString::number(index));
        QDir().mkpath(work);
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setWorkingDirectory(work);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("ROVANTA_PORT"));
        process->setProcessEnvironment(environment);
        const Challenge &challenge = m_settings.challenge;
        const QStringList arguments =
            QStringList{QStringLiteral("run"), QStringLiteral("--world"),
                        m_worldFiles[job.variant], QStringLiteral("--seed"),
                        QString::number(job.seed), QStringLiteral("--for"),
                        QString::number(challenge.timeLimitS), QStringLiteral("--wall-limit"),
                        QString::number(m_settings.wallLimitS), QStringLiteral("--record"),
                        job.record, QStringLiteral("--")}
            + programCommand(m_settings.programs[job.program]);
        auto output = std::make_shared<QByteArray>();
        QObject::connect(process, &QProcess::readyRead, [process, output] {
            output->append(process->readAll());
            if (output->size() > 2 * OutputKeep)
                output->remove(0, output->size() - OutputKeep);
        });
        auto *guard = new QTimer(process);
        guard->setSingleShot(true);
        QObject::connect(guard, &QTimer::timeout, process, &QProcess::kill);
        guard->start(int((m_settings.wallLimitS + KillAfterS) * 1000));
        const auto done = [this, process, output, index] {
            output->append(process->readAll());
            finish(index, *output);
            process->deleteLater();
            --m_running;
            if (m_next < m_jobs.size())
                startNext();
            else if (m_running == 0)
                m_loop.quit();
        };
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         done);
        ++m_running;
        process->start(m_settings.rovanta, arguments);
        if (!process->waitForStarted(10000)) {
            output->append("rovanta run could not be started: "
                           + process->errorString().toUtf8());
            QTimer::singleShot(0, process, done);
        }
    }

    void finish(int index, const QByteArray &output)
    {
        const Job &job = m_jobs[index];
        GradedRun &run = m_result.runs[index];
        run.program = job.program;
        run.variant = job.variant;
        run.seed = job.seed;
        run.lastOutput = lastLines(output);
        QString error;
        std::optional<RecordData> record = readRecord(job.record, error);
        if (!record) {
            run.score.status = QStringLiteral("not finished");
            run.lastOutput << error;
            record = RecordData();
        }
        const RobotSim::WorldMap &world = m_worlds[job.variant];
        run.score = scoreRun(m_settings.challenge, world, *record);
        PictureSettings picture;
        picture.colouring = defaultColouring(world);
        picture.lapEnds = run.score.metrics.lapEnds;
        picture.pixelsPerCm = 1.5;
        run.picture = pathSvg(world, *record, picture);
        run.record = QStringLiteral("records/") + job.name;
    }

    const GradeSettings &m_settings;
    const QVector<RobotSim::WorldMap> &m_worlds;
    const QStringList &m_worldFiles;
    QString m_workRoot;
    ClassResult &m_result;
    QVector<Job> m_jobs;
    int m_next = 0;
    int m_running = 0;
    QEventLoop m_loop;
};

bool writeFile(const QString &path, const QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0) {
        error = QStringLiteral("%1: cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

QStringList programNames(const QStringList &programs)
{
    QStringList names;
    for (const QString &program : programs)
        names << QFileInfo(program).fileName();
    for (int i = 0; i < names.size(); ++i) {
        if (names.count(names[i]) > 1)
            names[i] = programs[i];
    }
    return names;
}

bool gradeClass(const GradeSettings &settings, ClassResult &result, QString &error)
{
    const Challenge &challenge = settings.challenge;
    QDir out(settings.outDir);
    if (!out.mkpath(QStringLiteral("records")) || !out.mkpath(QStringLiteral("worlds"))) {
        error = QStringLiteral("%1: cannot make the folder").arg(settings.outDir);
        return false;
    }
    QTemporaryDir scratch;
    QTemporaryDir workRoot;
    if (!scratch.isValid() || !workRoot.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(scratch.errorString());
        return false;
    }
    QVector<RobotSim::WorldMap> worlds;
    QStringList worldFiles;
    for (int v = 0; v < challenge.variants.size(); ++v) {
        const RobotSim::WorldLoad load = variantWorld(challenge.variants[v]);
        if (!load.world) {
            error = load.error;
            return false;
        }
        worlds << *load.world;
        const QByteArray json = RobotSim::worldToJson(*load.world);
        worldFiles << scratch.filePath(QStringLiteral("variant%1.json").arg(v + 1));
        const QString shown = out.filePath(
            QStringLiteral("worlds/%1.json").arg(fileSafe(challenge.variants[v].name)));
        if (!writeFile(worldFiles.constLast(), json, error) || !writeFile(shown, json, error))
            return false;
    }
    result.programNames = programNames(settings.programs);
    const QVector<quint64> seeds = settings.seeds.isEmpty() ? challenge.seeds : settings.seeds;
    QVector<Job> jobs;
    for (int p = 0; p < settings.programs.size(); ++p) {
        for (int v = 0; v < challenge.variants.size(); ++v) {
            for (quint64 seed : seeds) {
                Job job{p, v, seed, QString(), QString()};
                job.name = QStringLiteral("%1-%2-seed%3.csv")
                               .arg(fileSafe(result.programNames[p]),
                                    fileSafe(challenge.variants[v].name))
                               .arg(seed);
                job.record = scratch.filePath(QStringLiteral("run%1.csv").arg(jobs.size()));
                jobs << job;
            }
        }
    }
    RunPool pool(settings, worlds, worldFiles, workRoot.path(), result);
    pool.run(jobs);
    // Only now, with every run over, do the records go where the programs might have
    // written; whatever else is in records/ goes.
    QDir records(out.filePath(QStringLiteral("records")));
    for (const QString &stray : records.entryList(QDir::Files | QDir::Hidden))
        records.remove(stray);
    for (const Job &job : qAsConst(jobs)) {
        if (QFile::exists(job.record))
            QFile::copy(job.record, records.filePath(job.name));
    }
    return writeFile(out.filePath(QStringLiteral("scores.csv")), scoresCsv(challenge, result),
                     error)
           && writeFile(out.filePath(QStringLiteral("report.html")),
                        reportHtml(challenge, result), error);
}

} // namespace Grading
