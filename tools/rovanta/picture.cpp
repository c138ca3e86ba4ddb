// SPDX-License-Identifier: GPL-3.0-or-later
// The picture after a run: robot-sim runs as a child, and its record, read back with
// the world it ran in, gives the picture, with laps counted as the line lap challenge
// counts them.
#include "picture.h"

#include "challenge.h"
#include "metrics.h"
#include "pathpicture.h"
#include "recordfile.h"

#include <QGuiApplication>
#include <QTemporaryDir>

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
        ::_exit(3);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child < 0 ? 1 : WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

std::string takePictureOption(std::vector<std::string> &args)
{
    std::string picture;
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--picture") {
            if (i + 1 >= args.size() || args[i + 1] == "--")
                throw std::string("--picture needs a value");
            picture = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            --i;
        } else if (args[i].rfind("--picture=", 0) == 0) {
            picture = args[i].substr(10);
            args.erase(args.begin() + long(i));
            --i;
        }
    }
    return picture;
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
    QString error;
    const std::optional<Grading::RecordData> data =
        Grading::readRecord(QString::fromStdString(record), error);
    const RobotSim::WorldLoad world =
        RobotSim::loadWorld(QString::fromStdString(optionValue(passed, "--world", "circle")));
    if (!data || !world.world) {
        err << "rovanta run: no picture: " << (data ? world.error : error).toStdString()
            << std::endl;
        return status == 0 ? 1 : status;
    }
    // Text in a PNG needs fonts, which need a GUI application; it draws off screen.
    std::unique_ptr<QGuiApplication> gui;
    if (!QCoreApplication::instance() && !QString::fromStdString(picture).endsWith(".svg")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "rovanta";
        static char *argv[] = {name, nullptr};
        gui = std::make_unique<QGuiApplication>(argc, argv);
    }
    Grading::Challenge laps; // the lap counting's defaults
    laps.timeLimitS = data->lastTime;
    Grading::PictureSettings settings;
    settings.colouring = Grading::defaultColouring(*world.world);
    settings.lapEnds = Grading::computeMetrics(laps, *world.world, *data).lapEnds;
    if (!Grading::writePathPicture(QString::fromStdString(picture), *world.world, *data,
                                   settings, error)) {
        err << "rovanta run: " << error.toStdString() << std::endl;
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace RovantaCli
