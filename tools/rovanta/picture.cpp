// SPDX-License-Identifier: GPL-3.0-or-later
// The picture after a run: robot-sim runs as a child, and its record, read back with
// the world it ran in, gives the picture, with laps counted as the line lap challenge
// counts them.
#include "picture.h"

#include "arguments.h"
#include "cli.h"

#include "rovanta/scoring/challenge.h"
#include "rovanta/scoring/metrics.h"
#include "rovanta/grading/pathpicture.h"
#include "rovanta/scoring/recordfile.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace RovantaCli {

namespace {

// The value of `name` among robot-sim's options (before "--"), or `fallback`.
std::string optionValue(const std::vector<std::string> &passed, const std::string &name,
                        const std::string &fallback)
{
    for (size_t i = 0; i + 1 < passed.size() && passed[i] != "--"; ++i) {
        if (passed[i] == name)
            return passed[i + 1];
        if (passed[i].rfind(name + "=", 0) == 0)
            return passed[i].substr(name.size() + 1);
    }
    return fallback;
}

// The program's file name: the word after "--", or the file python3 runs.
QString programName(const std::vector<std::string> &passed)
{
    auto word = std::find(passed.begin(), passed.end(), "--");
    if (word == passed.end() || ++word == passed.end())
        return {};
    if (*word == "python3" && word + 1 != passed.end())
        ++word;
    return QFileInfo(QString::fromStdString(*word)).fileName();
}

int waitFor(const std::string &program, std::vector<std::string> &passed, std::ostream &err)
{
    std::vector<char *> argv;
    for (std::string &arg : passed)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    err.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(program.c_str(), argv.data());
        std::fprintf(stderr, "rovanta run: cannot start %s: %s\n", program.c_str(),
                     std::strerror(errno));
        ::_exit(NotSetUp);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child < 0 ? Failed : WIFEXITED(status) ? WEXITSTATUS(status) : Failed;
}

} // namespace

void checkPictureName(const std::string &file)
{
    if (!Grading::isPictureName(QString::fromStdString(file)))
        throw UsageError{"--picture " + file + ": the picture is SVG or PNG: name it .svg or .png"};
}

int runWithPicture(const std::string &program, std::vector<std::string> passed,
                   const std::string &picture, std::ostream &err)
{
    QTemporaryDir scratch;
    std::string record = optionValue(passed, "--record", "");
    if (record.empty()) {
        record = scratch.filePath(QStringLiteral("run.csv")).toStdString();
        passed.insert(passed.begin() + 2, {"--record", record});
    }
    const int status = waitFor(program, passed, err);
    if (status == BadUsage || status == NotSetUp)
        return status; // the program never ran, and robot-sim said why
    const Outcome<Grading::RecordData> data = Grading::readRecord(record);
    const RobotSim::WorldLoad world =
        RobotSim::loadWorld(optionValue(passed, "--world", "circle"));
    if (!data || !world) {
        err << "rovanta run: no picture: " << (data ? world.error() : data.error()) << std::endl;
        return status == Ok ? Failed : status;
    }
    // Text in a PNG needs fonts, which need a GUI application; it draws off screen.
    std::unique_ptr<QGuiApplication> gui;
    if (!QCoreApplication::instance() && !QString::fromStdString(picture).endsWith(".svg", Qt::CaseInsensitive)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "rovanta";
        static char *argv[] = {name, nullptr};
        gui = std::make_unique<QGuiApplication>(argc, argv);
    }
    Grading::Challenge laps; // the lap counting's defaults
    laps.timeLimitS = data->lastTime;
    Grading::PictureSettings settings;
    settings.colouring = Grading::defaultColouring(*world);
    settings.program = programName(passed);
    settings.lapEnds = Grading::computeMetrics(laps, *world, *data).lapEnds;
    QString error;
    if (!Grading::writePathPicture(QString::fromStdString(picture), *world, *data,
                                   settings, error)) {
        err << "rovanta run: " << error.toStdString() << std::endl;
        return status == Ok ? Failed : status;
    }
    return status;
}

} // namespace RovantaCli
