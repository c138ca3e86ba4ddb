// SPDX-License-Identifier: GPL-3.0-or-later
// Text of the plain log lines and of the live view screen.
#include "rovanta/sim/liveview.h"

#include "rovanta/sim/format.h"
#include "rovanta/sim/simulator.h"
#include "rovanta/sim/wire.h"

#include "rovanta/record/recordformat.h"

#include <cmath>

namespace RobotSim {

namespace {

using std::to_string;

std::string servoText(int position)
{
    return position < 0 ? "-" : to_string(position);
}

std::string onOff(bool on)
{
    return on ? "on " : "off";
}

std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i > 0 ? separator : "") + parts[i];
    return text;
}

std::string lineSensorBar(const std::array<int, LineSensorCount> &readings)
{
    std::string bar;
    for (int reading : readings)
        bar += reading >= 500 ? '#' : '.';
    return bar;
}

std::string buttonsText(int held)
{
    std::string text;
    for (int button = 1; button <= 3; ++button)
        text += to_string(button) + '[' + (held == button ? 'X' : ' ') + "] ";
    text.pop_back();
    return text;
}

std::string obstaclesText(int bits)
{
    return std::string("left ") + (bits & 1 ? "YES" : "-") + " right " + (bits & 2 ? "YES" : "-");
}

std::string replyText(const LogEntry &entry)
{
    if (entry.reply.empty())
        return std::string();
    if (entry.lost)
        return "lost " + RecordFormat::visibleText(entry.reply);
    std::vector<std::string> faults;
    if (entry.damaged > 0)
        faults.push_back("noise in " + to_string(entry.damaged) + " byte"
                         + (entry.damaged == 1 ? "" : "s"));
    if (entry.splitAt > 0) {
        faults.push_back("split " + to_string(entry.splitAt) + '+'
                         + to_string(int(entry.reply.size()) - entry.splitAt));
    }
    std::string text = "tx " + RecordFormat::visibleText(entry.reply);
    if (!faults.empty())
        text += " (" + joined(faults, ", ") + ')';
    return text;
}

std::string faultsText(const Simulator &simulator)
{
    const SimulatorSettings &settings = simulator.settings();
    const FaultCounts counts = simulator.faultCounts();
    std::vector<std::string> asked;
    std::vector<std::string> seen;
    if (settings.faults.drop > 0) {
        asked.push_back("drop " + general(settings.faults.drop));
        seen.push_back(to_string(counts.lost) + " lost");
    }
    if (settings.faults.noise > 0) {
        asked.push_back("noise " + general(settings.faults.noise));
        seen.push_back(to_string(counts.damaged) + " damaged");
    }
    if (settings.faults.split) {
        asked.push_back("split");
        seen.push_back(to_string(counts.split) + " split");
    }
    if (settings.unplugAfterNs >= 0) {
        const double left = double(settings.unplugAfterNs - simulator.time()) / 1e9;
        asked.push_back("unplug in " + fixed(std::max(0.0, left), 1) + " s");
    }
    if (asked.empty())
        return "faults   none";
    std::string text = "faults   " + joined(asked, ", ");
    if (!seen.empty())
        text += ": " + joined(seen, ", ") + " of " + to_string(counts.replies) + " replies";
    return text;
}

std::string wireText(const Simulator &simulator, const ViewSettings &settings)
{
    const SimulatorSettings &sim = simulator.settings();
    if (!sim.wireTiming)
        return "wire     timing off: frames served at once, at any speed";
    std::string text = "wire     " + lineSpeedText(simulator.lineSpeed(), sim.firmwareBaud)
                       + "  reply delay " + general(double(sim.replyDelayNs) / 1e6) + " ms";
    if (settings.timeScale != 1)
        text += "  time x" + general(settings.timeScale);
    return text;
}

} // namespace

std::string poseLine(const World &world)
{
    const Pose pose = world.pose();
    // Rounded first, so that 359.96 shows as 0.0 and not as 360.0.
    const double bearing = std::fmod(std::round(pose.bearing * 10) / 10, 360.0);
    return "pose t=" + fixed(world.elapsed(), 3) + " x=" + fixed(pose.x, 1) + " y="
           + fixed(pose.y, 1) + " bearing=" + fixed(bearing, 1) + " left="
           + to_string(world.leftDuty()) + " right=" + to_string(world.rightDuty())
           + " wall=" + (world.touchesWall() ? '1' : '0') + " line="
           + (world.centreOverLine() ? '1' : '0');
}

std::string hexBytes(std::string_view bytes, int limit)
{
    static const char digits[] = "0123456789ABCDEF";
    int shown = int(bytes.size());
    while (shown > 0 && bytes[size_t(shown - 1)] == '\0')
        --shown;
    const bool zeroFill = int(bytes.size()) - shown >= 2;
    if (!zeroFill)
        shown = int(bytes.size());
    const bool cut = shown > limit;
    std::string text;
    for (int i = 0; i < std::min(shown, limit); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[size_t(i)]);
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    const char *end = zeroFill && !cut ? "00.." : cut ? ".." : nullptr;
    if (end)
        text += (text.empty() ? "" : " ") + std::string(end);
    return text;
}

std::string plainLine(const LogEntry &entry)
{
    if (!entry.note.empty())
        return entry.note;
    if (entry.skipped) {
        return "skip " + hexBytes(entry.received, 16) + " | not a frame ("
               + to_string(entry.received.size()) + " bytes)";
    }
    const std::string reply = entry.reply.empty() ? "no reply" : replyText(entry);
    return "rx " + hexBytes(entry.received) + " | " + entry.meaning + " | " + reply;
}

std::vector<std::string> liveView(const Simulator &simulator, const ViewSettings &settings)
{
    const Robot &robot = simulator.robot();
    const Actuators &act = robot.actuators();
    const World &world = robot.world();
    const Pose pose = world.pose();
    const Compass compass = world.compass();

    std::vector<std::string> lines;
    std::string header = "robot-sim  port " + settings.port;
    if (!settings.link.empty())
        header += " (link " + settings.link + ')';
    lines.push_back(header);
    lines.push_back("world " + world.map().name + "  seed " + to_string(settings.seed)
                    + "  line end " + lineEndName(simulator.settings().lineEnd)
                    + "  keys 1 2 3 hold/release a button, 0 releases, q quits");
    lines.push_back(wireText(simulator, settings));
    lines.push_back(faultsText(simulator));
    lines.emplace_back();

    const std::string buzzer = act.buzzerHz == 0 && act.buzzerStart < 0
                                   ? "-"
                                   : to_string(act.buzzerHz) + " Hz "
                                         + (robot.buzzerSounding() ? "(sounding)" : "(quiet)");
    const std::string brake = act.braked ? "ON " + to_string(act.brakeLeft) + '/'
                                               + to_string(act.brakeRight)
                                         : "off";
    lines.push_back("  LCD               LED " + onOff(act.led) + "  IR " + onOff(act.ir)
                    + "  buzzer " + buzzer);
    lines.push_back(" +----------------+ motors  left " + rightJustified(to_string(act.leftDuty), 4)
                    + "  right " + rightJustified(to_string(act.rightDuty), 4) + "  brake "
                    + brake);
    lines.push_back(" |" + lcdCells(act.lcd[0]) + "| servos  pan " + servoText(act.servos[PanServo])
                    + "  tilt " + servoText(act.servos[TiltServo]) + "  lift "
                    + servoText(act.servos[LiftServo]) + "  grip "
                    + servoText(act.servos[GripServo]));
    lines.push_back(" |" + lcdCells(act.lcd[1]) + "| buttons " + buttonsText(robot.heldButton()));
    lines.push_back(" +----------------+");
    lines.emplace_back();
    lines.push_back("robot    x " + fixed(pose.x, 1) + " cm  y " + fixed(pose.y, 1)
                    + " cm  bearing " + fixed(pose.bearing, 1) + "  speed "
                    + fixed(world.speed(), 1) + " cm/s"
                    + (world.bumped() ? "  against a wall" : ""));
    lines.push_back("sensors  battery " + fixed(world.batteryVolts(), 2) + " V  compass "
                    + to_string(compass.bearing) + ',' + to_string(compass.roll) + ','
                    + to_string(compass.pitch) + "  sonar " + to_string(world.sonarDistance())
                    + " cm");
    lines.push_back("         obstacles " + obstaclesText(world.obstacleBits(act.ir)) + "  line "
                    + lineSensorBar(world.lineSensors()) + "  time " + fixed(world.elapsed(), 1)
                    + " s");
    lines.push_back(poseLine(world));
    lines.emplace_back();
    // Meaning and reply first, so that a narrow terminal cuts only the end of the bytes.
    lines.push_back("last frames, newest last");
    lines.push_back(' ' + leftJustified("meaning", 32) + ' ' + leftJustified("reply", 14)
                    + " bytes received");
    for (const LogEntry &entry : simulator.recent()) {
        if (!entry.note.empty()) {
            lines.push_back(' ' + entry.note);
            continue;
        }
        const std::string meaning = entry.skipped ? "(not a frame, skipped)" : entry.meaning;
        std::string reply = entry.reply.empty() ? "-" : RecordFormat::visibleText(entry.reply);
        if (entry.lost)
            reply = "(lost)";
        else if (entry.damaged > 0 || entry.splitAt > 0)
            reply += entry.damaged > 0 ? " (noise)" : " (split)";
        lines.push_back(' ' + leftJustified(meaning, 32) + ' ' + leftJustified(reply, 14) + ' '
                        + hexBytes(entry.received));
    }
    return lines;
}

} // namespace RobotSim
