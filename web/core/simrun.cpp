// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's handle on the simulator: a lockstep run in a built-in world, set up as
// robot-sim --lockstep sets up its own, so that the same requests give the same answers
// and the same run record. The page draws the world from geometry() and the robot from
// pose(). Robot is the client library's core on that run, the calls a program's
// rovanta._core makes, each answered as {value} or, for a rovanta::Error, {kind, message}.
#include "rovanta/clientcore/callscript.h"
#include "rovanta/clientcore/lockstep.h"
#include "rovanta/clientcore/robotcalls.h"
#include "rovanta/sim/lockstepprotocol.h"
#include "rovanta/sim/profile.h"
#include "rovanta/sim/runrecord.h"
#include "rovanta/sim/simulator.h"
#include "rovanta/sim/worldmap.h"

#include <emscripten/bind.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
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

    // The lines rovanta run prints at the end of a run that ended as end() says, but
    // for the wall time, which the page measures itself.
    std::string summary(const std::string &how, const std::string &value) const
    {
        if (!m_simulator)
            return {};
        std::string program = how + ' ' + value;
        if (how == "time limit")
            program = "stopped at the time limit (" + m_protocol->endReason() + ')';
        else if (how == "hung")
            program = "hung: no robot call for " + value + " s";
        const Tally &tally = m_simulator->robot().world().tally();
        char text[512];
        std::snprintf(text, sizeof text,
                      "simulated time: %.3f s\ndistance driven: %.1f cm\nwall contacts: %d\n"
                      "time over the line: %.3f s\nworld: %s, seed %llu\n",
                      double(m_simulator->time()) / 1e9, tally.distance, tally.wallContacts,
                      tally.overLineSeconds, m_simulator->robot().world().map().name.c_str(),
                      static_cast<unsigned long long>(m_simulator->settings().seed));
        std::string lines = text;
        if (m_protocol->sleepCalls() > 0) {
            lines += "time.sleep calls: " + std::to_string(m_protocol->sleepCalls())
                     + " (the simulated robot does not move during them: use robot.sleep)\n";
        }
        return lines + "program: " + program + '\n';
    }

private:
    std::string m_error;
    std::string m_record;
    RecordWriter m_writer{[this](std::string_view text) { m_record += text; }};
    std::unique_ptr<Simulator> m_simulator;
    std::unique_ptr<LockstepProtocol> m_protocol;
};

using emscripten::val;
using rovanta::detail::RobotCalls;

// A call's value as {value}, or its rovanta::Error as {kind, message}.
template <typename Call>
val attempt(Call call)
{
    val reply = val::object();
    try {
        if constexpr (std::is_void_v<decltype(call())>)
            call();
        else
            reply.set("value", call());
    } catch (const rovanta::Error &error) {
        reply.set("kind", rovanta::detail::kindName(error.kind()));
        reply.set("message", std::string(error.what()));
    }
    return reply;
}

template <typename T>
val list(const T &values)
{
    val array = val::array();
    for (const auto &value : values)
        array.call<void>("push", val(static_cast<typename T::value_type>(value)));
    return array;
}

// The servos by the words Python names them with.
const std::pair<const char *, rovanta::Servo> ServoNames[] = {
    {"pan", rovanta::Servo::Pan},
    {"tilt", rovanta::Servo::Tilt},
    {"lift", rovanta::Servo::Lift},
    {"grip", rovanta::Servo::Grip},
};

// rovanta::Robot's calls over a lockstep link that the run answers in this process, as
// corerun's client makes them; the names and values are those of rovanta._core.
class PageRobot
{
public:
    explicit PageRobot(SimRun &run) : m_run(run)
    {
        m_calls.makeLink = [this](const std::string &port, int baud) {
            return std::make_unique<rovanta::detail::InProcessLink>(
                [this](std::string_view request) { return m_run.answer(std::string(request)); },
                port.substr(std::size(rovanta::detail::LockstepLink::Prefix) - 1), baud);
        };
        // A lost link is closed, as the library's Robot closes it.
        m_calls.engine.failing = [this](rovanta::Error::Kind kind) {
            if (kind == rovanta::Error::Kind::LinkLost)
                m_calls.closeLink(false);
        };
    }

    val open(const std::string &port, int baud, bool check)
    {
        return attempt([&] {
            rovanta::OpenOptions options;
            options.checkAnswer = check;
            m_calls.open(port, baud, options);
        });
    }
    val close() { return attempt([&] { m_calls.close(); }); }
    // Brakes if driven since opening, then closes; a brake's error only if `raise`.
    val brakeAndClose(bool raise)
    {
        const val braked = attempt([&] {
            if (m_calls.link() && m_calls.driven())
                m_calls.brake();
        });
        const val closed = attempt([&] { m_calls.close(); });
        if (!raise)
            return val::object();
        return braked["kind"].isUndefined() ? closed : braked;
    }
    bool isOpen() const { return m_calls.link() != nullptr; }
    bool hasDriven() const { return m_calls.driven(); }
    std::string port() const { return m_calls.port(); }
    int baud() const { return m_calls.baud(); }
    double timeout() const { return double(m_calls.engine.timeoutNs) / 1e9; }
    val setTimeout(double s) { return attempt([&] { m_calls.setTimeout(s); }); }
    double quietGap() const { return double(m_calls.engine.gapNs) / 1e9; }
    val setQuietGap(double s) { return attempt([&] { m_calls.setQuietGap(s); }); }

    val battery() { return attempt([&] { return m_calls.battery(); }); }
    val obstacles()
    {
        return attempt([&] {
            const rovanta::Obstacles o = m_calls.obstacles();
            return list(std::vector<bool>{o.left, o.right});
        });
    }
    val button() { return attempt([&] { return m_calls.button(); }); }
    val compass()
    {
        return attempt([&] {
            const rovanta::Compass c = m_calls.compass();
            return list(std::vector<int>{c.bearing, c.roll, c.pitch});
        });
    }
    val sonar() { return attempt([&] { return m_calls.sonar(); }); }
    val lines() { return attempt([&] { return list(m_calls.lines()); }); }
    val analog(int channel)
    {
        return attempt([&] {
            const rovanta::Analog a = m_calls.analog(channel);
            val pair = val::array();
            pair.call<void>("push", a.raw);
            pair.call<void>("push", a.volts);
            return pair;
        });
    }
    val lcd(int line, const std::string &text) { return attempt([&] { m_calls.lcd(line, text); }); }
    val led(bool on) { return attempt([&] { m_calls.led(on); }); }
    val ir(bool on) { return attempt([&] { m_calls.ir(on); }); }
    val motors(int left, int right) { return attempt([&] { m_calls.motors(left, right); }); }
    val brake() { return attempt([&] { m_calls.brake(); }); }
    val buzzer(int hertz) { return attempt([&] { m_calls.buzzer(hertz); }); }
    val servo(const std::string &name, int position)
    {
        return attempt([&] {
            for (const auto &[word, servo] : ServoNames) {
                if (name == word)
                    return m_calls.servo(servo, position);
            }
            throw rovanta::Error(rovanta::Error::Kind::OutOfRange,
                                 "servo \"" + name + "\" is not one of pan, tilt, lift, grip");
        });
    }
    val drive(const std::string &name, int speed)
    {
        return attempt([&] {
            const auto direction = rovanta::directionFromName(name);
            if (!direction)
                throw rovanta::Error(rovanta::Error::Kind::OutOfRange,
                                     "direction \"" + name + "\" is not a direction of drive");
            m_calls.drive(*direction, speed);
        });
    }
    val sleep(double seconds) { return attempt([&] { m_calls.sleep(seconds); }); }
    val time() { return attempt([&] { return m_calls.time(); }); }
    val log(const std::string &name, double value)
    {
        return attempt([&] { m_calls.log(name, rovanta::detail::shortest(value)); });
    }
    val logText(const std::string &name, const std::string &text)
    {
        return attempt([&] { m_calls.log(name, text); });
    }
    val record(const std::string &path) { return attempt([&] { m_calls.record(path); }); }
    val noteWallSleep() { return attempt([&] { m_calls.noteWallSleep(); }); }

private:
    SimRun &m_run;
    RobotCalls m_calls;
};

std::vector<std::string> directionNames()
{
    std::vector<std::string> names;
    for (const rovanta::Direction direction :
         {rovanta::Direction::Forward, rovanta::Direction::ForwardRight, rovanta::Direction::Right,
          rovanta::Direction::BackRight, rovanta::Direction::Back, rovanta::Direction::BackLeft,
          rovanta::Direction::Left, rovanta::Direction::ForwardLeft})
        names.push_back(rovanta::directionName(direction));
    return names;
}

std::vector<std::string> servoNames()
{
    std::vector<std::string> names;
    for (const auto &entry : ServoNames)
        names.push_back(entry.first);
    return names;
}

// The serial ports: the page has none, only its simulated robot.
std::vector<std::string> ports()
{
    return {};
}

std::string version()
{
    return ROVANTA_VERSION;
}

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
        .function("record", &SimRun::record)
        .function("summary", &SimRun::summary);
    class_<PageRobot>("Robot")
        .constructor<SimRun &>()
        .function("open", &PageRobot::open)
        .function("close", &PageRobot::close)
        .function("brake_and_close", &PageRobot::brakeAndClose)
        .function("is_open", &PageRobot::isOpen)
        .function("has_driven", &PageRobot::hasDriven)
        .function("port", &PageRobot::port)
        .function("baud", &PageRobot::baud)
        .function("timeout", &PageRobot::timeout)
        .function("set_timeout", &PageRobot::setTimeout)
        .function("quiet_gap", &PageRobot::quietGap)
        .function("set_quiet_gap", &PageRobot::setQuietGap)
        .function("battery", &PageRobot::battery)
        .function("obstacles", &PageRobot::obstacles)
        .function("button", &PageRobot::button)
        .function("compass", &PageRobot::compass)
        .function("sonar", &PageRobot::sonar)
        .function("lines", &PageRobot::lines)
        .function("analog", &PageRobot::analog)
        .function("lcd", &PageRobot::lcd)
        .function("led", &PageRobot::led)
        .function("ir", &PageRobot::ir)
        .function("motors", &PageRobot::motors)
        .function("brake", &PageRobot::brake)
        .function("buzzer", &PageRobot::buzzer)
        .function("servo", &PageRobot::servo)
        .function("drive", &PageRobot::drive)
        .function("sleep", &PageRobot::sleep)
        .function("time", &PageRobot::time)
        .function("log", &PageRobot::log)
        .function("log_text", &PageRobot::logText)
        .function("record", &PageRobot::record)
        .function("note_wall_sleep", &PageRobot::noteWallSleep);
    function("directionNames", &directionNames);
    function("servoNames", &servoNames);
    function("ports", &ports);
    function("version", &version);
    constant("PORT", std::string("sim:page"));
    constant("DEFAULT_BAUD", int(rovanta::Robot::DefaultBaud));
    function("worldNames", &worldNames);
    function("profileNames", &profileNames);
}
