// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta replay": the command line, the choice of world, seed and profile, and the
// summary; the replay itself is the simulator's (rovanta/sim/replay.h).
#include "replay.h"

#include "arguments.h"
#include "cli.h"
#include "run.h"

#include "rovanta/common/textfile.h"
#include "rovanta/sim/format.h"
#include "rovanta/sim/replay.h"
#include "rovanta/sim/runrecord.h"
#include "rovanta/sim/worldmap.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace RovantaCli {

namespace {

const char ReplayHelp[] =
    "usage: rovanta replay RECORD --record FILE [--profile NAME|FILE] [--world NAME|FILE]\n"
    "                      [--seed N] [--for S]\n"
    "\n"
    "Plays the commands of RECORD (a run record with its command rows: a real robot's,\n"
    "written with ROVANTA_RECORD, or a simulated run's) to the simulated robot, each\n"
    "frame at its recorded time, and writes the simulated run's record to FILE, with the\n"
    "robot's pose and every reading at each sample. A real robot's frames are sent at\n"
    "the time the program wrote them; a simulated run's at the time that makes them\n"
    "arrive when they arrived. The robot starts at the world's start, as in rovanta run.\n"
    "The run lasts to RECORD's last row and ends as RECORD ended. The same RECORD and\n"
    "options give the same FILE, byte for byte.\n"
    "\n"
    "  --record FILE       the simulated run's record (source \"replay\")\n"
    "  --profile NAME|FILE the simulated robot's faults: ideal, typical, worn or a profile\n"
    "                      file (default: the one RECORD's header names, else ideal)\n"
    "  --world NAME|FILE   the world (default: RECORD's, else circle)\n"
    "  --seed N            the seed (default: RECORD's, else 1)\n"
    "  --for S             run S s of simulated time instead, ending at the time limit\n"
    "\n"
    "Exit status: 0 when replayed, 2 for a wrong command line, a RECORD that cannot be\n"
    "read or holds no commands (a thin record), a world or profile that cannot be read,\n"
    "3 when FILE cannot be written.\n";

struct ReplayError
{
    std::string message;
    int status;
};

[[noreturn]] void refuse(const std::string &message)
{
    throw ReplayError{message, BadUsage};
}

std::string headerText(const nlohmann::json &header, const char *key)
{
    const auto found = header.find(key);
    return found != header.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The world the record names: built in, a world file it names, or NAME.json beside the
// record or in the current folder.
RobotSim::WorldMap recordWorld(const std::string &record, const std::string &name)
{
    std::string path = name.empty() ? std::string("circle") : name;
    if (!RobotSim::isBuiltInWorld(path) && path.find('/') == std::string::npos
        && path.compare(path.size() - std::min<size_t>(path.size(), 5), 5, ".json") != 0) {
        const std::filesystem::path beside =
            std::filesystem::path(record).parent_path() / (path + ".json");
        std::error_code ignored;
        if (std::filesystem::exists(beside, ignored))
            path = beside.string();
        else if (std::filesystem::exists(path + ".json", ignored))
            path += ".json";
        else
            refuse(record + ": its world \"" + name + "\" is not built in, and there is no "
                   + name + ".json beside it or in the current folder (give --world)");
    }
    const RobotSim::WorldLoad load = RobotSim::loadWorld(path);
    if (!load)
        refuse(load.error());
    return *load;
}

RobotSim::RobotProfile recordProfile(const std::string &record, const nlohmann::json &header)
{
    const RobotSim::ProfileLoad load = RobotSim::headerProfile(header, record + "'s profile");
    if (!load.profile)
        refuse(load.error + " (give --profile)");
    return *load.profile;
}

std::uint64_t seedOf(const std::string &text)
{
    std::uint64_t seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (error != std::errc() || end != text.data() + text.size())
        refuse("--seed " + text + ": must be a whole number from 0 to 18446744073709551615");
    return seed;
}

int replayChecked(const std::vector<std::string> &args, std::ostream &out)
{
    const ScannedLine line = scanCommandArguments(args, "replay", false);
    if (line.has("--help")) {
        out << ReplayHelp;
        return Ok;
    }
    std::string output;
    std::string world;
    std::string profile;
    std::string seed;
    double limit = -1;
    for (const auto &[name, value] : line.options) {
        checkValue(*optionNamed(optionsOf("replay"), name), value);
        if (name == "--record")
            output = value;
        else if (name == "--world")
            world = worldName(value);
        else if (name == "--profile")
            profile = value;
        else if (name == "--seed")
            seed = value;
        else if (name == "--for")
            limit = seconds(value, "--for", 0, 86400);
    }
    if (line.positional.size() != 1 || output.empty())
        throw UsageError{"usage: rovanta replay RECORD --record FILE [--profile NAME|FILE] "
                         "[--world NAME|FILE] [--seed N] [--for S]"};
    const std::string &input = line.positional.front();
    const Outcome<std::string> text = readTextFile(input);
    if (!text)
        refuse(text.error());
    const Outcome<RobotSim::ReplaySource> source = RobotSim::readReplaySource(*text);
    if (!source)
        refuse(input + ": " + source.error());
    const nlohmann::json &header = source->header;

    RobotSim::ReplaySettings settings;
    RobotSim::SimulatorSettings &simulated = settings.simulator;
    simulated.world = world.empty() ? recordWorld(input, headerText(header, "world"))
                                    : recordWorld(input, world);
    settings.worldName = simulated.world.name;
    if (!profile.empty()) {
        const RobotSim::ProfileLoad load = RobotSim::loadProfile(profile);
        if (!load.profile)
            refuse(load.error);
        simulated.profile = *load.profile;
    } else {
        simulated.profile = recordProfile(input, header);
    }
    const auto recorded = header.find("seed");
    simulated.seed = !seed.empty() ? seedOf(seed)
                     : recorded != header.end() && recorded->is_number_unsigned()
                         ? recorded->get<std::uint64_t>()
                         : 1;
    simulated.firmwareBaud = RobotSim::replayBaud(*source);
    simulated.plainLines = false;
    const auto step = header.find("sample_step_s");
    if (step != header.end() && step->is_number() && step->get<double>() >= 0.001)
        settings.sampleStepNs = std::llround(step->get<double>() * 1000) * 1000000;
    if (limit > 0)
        settings.untilNs = std::llround(limit * 1e9);

    RobotSim::RunRecord record;
    record.setBuffered(true);
    std::string error;
    if (!record.open(output, error))
        throw ReplayError{error, NotSetUp};
    const int fed = RobotSim::replay(*source, settings, record);
    record.close();
    if (record.failed())
        throw ReplayError{"the record " + output + " could not be written: " + record.failure(),
                          NotSetUp};
    const std::int64_t until =
        settings.untilNs >= 0 ? settings.untilNs : RobotSim::replayEnd(*source, simulated);
    out << "replayed " << fed << " of " << source->frames.size() << " commands over "
        << RobotSim::fixed(double(until) / 1e9, 3) << " s: " << output << " (world "
        << settings.worldName << ", seed " << simulated.seed << ", profile "
        << simulated.profile.name << ")\n";
    return Ok;
}

} // namespace

int replayCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    try {
        return replayChecked(args, out);
    } catch (const UsageError &error) {
        err << "rovanta replay: " << error.message << std::endl;
        return BadUsage;
    } catch (const ReplayError &error) {
        err << "rovanta replay: " << error.message << std::endl;
        return error.status;
    }
}

} // namespace RovantaCli
