// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's handle on the simulator: a lockstep run in a built-in world, set up as
// robot-sim --lockstep sets up its own, so that the same requests give the same answers
// and the same run record. The page draws the world from geometry() and the robot from
// pose().
#include "rovanta/sim/lockstepprotocol.h"
#include "rovanta/sim/profile.h"
#include "rovanta/sim/runrecord.h"
#include "rovanta/sim/simulator.h"
#include "rovanta/sim/worldmap.h"

#include <emscripten/bind.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using nlohmann::json;
using namespace RobotSim;

constexpr std::int64_t RecordStepNs = 10000000;

json point(const Point &p)
{
    return json::array({p.x, p.y});
}

// What the world holds, for drawing: the floor, the inner walls, the boxes, each line
// traced as points about 1 cm apart, and the start pose.
std::string geometryJson(const WorldMap &map)
{
    json walls = json::array();
    for (const Segment &wall : map.walls)
        walls.push_back({point(wall.from), point(wall.to)});
    json boxes = json::array();
    for (const Box &box : map.boxes) {
        boxes.push_back({{"x", box.centre.x}, {"y", box.centre.y}, {"width", box.width},
                         {"depth", box.depth}, {"angle", box.angle}});
    }
    json lines = json::array();
    for (const LineShape &line : map.lines) {
        json points = json::array();
        for (const Point &p : line.trace(1.0))
            points.push_back(point(p));
        const bool closed = line.closed || (line.kind == LineShape::Kind::Arc && line.sweep >= 360);
        lines.push_back({{"width", line.width}, {"closed", closed}, {"points", points}});
    }
    const json start = {{"x", map.start.x}, {"y", map.start.y}, {"bearing", map.start.bearing}};
    const json world = {{"name", map.name}, {"width", map.width}, {"depth", map.depth},
                        {"walls", walls}, {"boxes", boxes}, {"lines", lines}, {"start", start}};
    return world.dump();
}

struct PoseView
{
    double x = 0;
    double y = 0;
    double bearing = 0;
    double time = 0; // s of simulated time
};

class SimRun
{
public:
    // seed as decimal digits, for the whole 64 bits; the time limit in seconds.
    SimRun(const std::string &world, const std::string &seed, const std::string &profile,
           double timeLimitS)
    {
        SimulatorSettings settings;
        const char *end = seed.data() + seed.size();
        const std::from_chars_result read = std::from_chars(seed.data(), end, settings.seed);
        if (seed.empty() || read.ec != std::errc() || read.ptr != end) {
            m_error = "the seed is not a whole number from 0 to 18446744073709551615: " + seed;
            return;
        }
        if (!isBuiltInWorld(world)) {
            m_error = "no built-in world " + world + " (" + builtInWorldList() + ")";
            return;
        }
        const ProfileLoad load = loadProfile(profile.empty() ? "ideal" : profile);
        if (!load.profile) {
            m_error = load.error;
            return;
        }
        settings.world = *loadWorld(world);
        settings.profile = *load.profile;
        settings.plainLines = false;
        RecordHeader &header = m_writer.header();
        header.source = "lockstep";
        header.world = world;
        header.seed = settings.seed;
        header.sampleStepS = RecordStepNs / 1e9;
        if (settings.profile != RobotProfile())
            header.profile = profileToJson(settings.profile);
        header.port = "sim";
        header.baud = settings.firmwareBaud;
        m_simulator = std::make_unique<Simulator>(settings);
        m_simulator->setObserver(&m_writer, RecordStepNs);
        m_protocol = std::make_unique<LockstepProtocol>(*m_simulator, m_writer, timeLimitS);
    }

    // Empty when the run could be set up; else why not, and every answer is "ERR" it.
    std::string error() const { return m_error; }

    std::string answer(const std::string &request)
    {
        return m_protocol ? m_protocol->answer(request) : "ERR " + m_error;
    }

    std::string geometry() const
    {
        return m_simulator ? geometryJson(m_simulator->robot().world().map()) : "{}";
    }

    PoseView pose() const
    {
        PoseView view;
        if (m_simulator) {
            const Pose pose = m_simulator->robot().world().pose();
            view = {pose.x, pose.y, pose.bearing, m_simulator->time() / 1e9};
        }
        return view;
    }

    bool timeLimitReached() const { return m_protocol && m_protocol->timeLimitReached(); }

    // The run's end row ("exit", "0"; "time limit", "60"), as robot-sim writes it.
    void end(const std::string &how, const std::string &value)
    {
        if (m_simulator) {
            m_protocol->runEnded();
            m_writer.event(m_simulator->time(), "end", how, value);
        }
    }

    std::string record() const { return m_record; }

private:
    std::string m_error;
    std::string m_record;
    RecordWriter m_writer{[this](std::string_view text) { m_record += text; }};
    std::unique_ptr<Simulator> m_simulator;
    std::unique_ptr<LockstepProtocol> m_protocol;
};

std::vector<std::string> worldNames()
{
    return builtInWorlds();
}

std::vector<std::string> profileNames()
{
    return builtInProfiles();
}

} // namespace

EMSCRIPTEN_BINDINGS(rovanta_sim)
{
    using namespace emscripten;
    register_vector<std::string>("StringList");
    value_object<PoseView>("Pose")
        .field("x", &PoseView::x)
        .field("y", &PoseView::y)
        .field("bearing", &PoseView::bearing)
        .field("time", &PoseView::time);
    class_<SimRun>("SimRun")
        .constructor<std::string, std::string, std::string, double>()
        .function("error", &SimRun::error)
        .function("answer", &SimRun::answer)
        .function("geometry", &SimRun::geometry)
        .function("pose", &SimRun::pose)
        .function("timeLimitReached", &SimRun::timeLimitReached)
        .function("end", &SimRun::end)
        .function("record", &SimRun::record);
    function("worldNames", &worldNames);
    function("profileNames", &profileNames);
}
