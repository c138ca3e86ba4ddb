// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the run record's rows. Numbers are written by format.h's rules, which use a
// point for decimals whatever the locale.
#include "rovanta/sim/runrecord.h"

#include "rovanta/sim/format.h"
#include "rovanta/record/recordformat.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace RobotSim {

namespace {

// Fixed decimals, without the sign of a number that rounds to zero: -0.000 reads as a
// sign where there is none.
std::string unsignedZero(double value, int decimals)
{
    std::string text = fixed(value, decimals);
    if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string jsonText(const std::string &text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string csvField(const std::string &text)
{
    return RecordFormat::csvField(text);
}

void RecordWriter::setSink(Sink sink)
{
    m_sink = std::move(sink);
    m_headerWritten = false;
}

void RecordWriter::writeHeader()
{
    m_headerWritten = true;
    // In the documented order of the keys.
    const auto item = [](const char *key, const std::string &value) {
        return '"' + std::string(key) + "\":" + value;
    };
    std::string text = "# {" + item("format", jsonText("rovanta-record")) + ','
                       + item("version", "1") + ',' + item("source", jsonText(m_header.source));
    if (m_header.source != "robot") {
        // The seed in full: a JSON number read as a double would round a large one.
        text += ',' + item("world", jsonText(m_header.world)) + ','
                + item("seed", std::to_string(m_header.seed)) + ','
                + item("sample_step_s", jsonNumber(m_header.sampleStepS));
        if (!m_header.profile.empty())
            text += ',' + item("profile", m_header.profile);
    }
    text += ',' + item("port", jsonText(m_header.port)) + ','
            + item("baud", std::to_string(m_header.baud));
    if (!m_header.commands)
        text += ',' + item("commands", "false");
    text += "}\n";
    text += RecordFormat::ColumnNames;
    text += '\n';
    m_sink(text);
}

void RecordWriter::writeRow(std::int64_t timeNs, const char *event, const std::string &middle,
                            const std::string &name, const std::string &value)
{
    if (!m_sink)
        return;
    if (!m_headerWritten)
        writeHeader();
    std::string row = unsignedZero(double(timeNs) / 1e9, 6);
    row += ',';
    row += event;
    row += ',';
    row += middle;
    row += ',';
    row += csvField(name);
    row += ',';
    row += csvField(value);
    row += '\n';
    m_sink(row);
}

void RecordWriter::sample(std::int64_t timeNs, const Robot &robot)
{
    if (!m_sink)
        return;
    const World &world = robot.world();
    const Pose pose = world.pose();
    const int obstacles = world.obstacleBits(robot.actuators().ir);
    const Compass compass = world.compass();
    using std::to_string;
    std::string cells = unsignedZero(pose.x, 3) + ',' + unsignedZero(pose.y, 3) + ','
                        + unsignedZero(pose.bearing, 3) + ',' + unsignedZero(world.speed(), 3)
                        + ',' + to_string(world.leftDuty()) + ',' + to_string(world.rightDuty())
                        + (world.touchesWall() ? ",1" : ",0")
                        + (world.centreOverLine() ? ",1," : ",0,")
                        + unsignedZero(world.batteryVolts(), 2) + ((obstacles & 1) ? ",1" : ",0")
                        + ((obstacles & 2) ? ",1," : ",0,") + to_string(robot.heldButton()) + ','
                        + to_string(compass.bearing) + ',' + to_string(compass.roll) + ','
                        + to_string(compass.pitch) + ',' + to_string(world.sonarDistance());
    for (int reading : world.lineSensors())
        cells += ',' + to_string(reading);
    for (int channel = 0; channel < AnalogChannelCount; ++channel)
        cells += ',' + to_string(world.analogInput(channel));
    writeRow(timeNs, "sample", cells, std::string(), std::string());
}

void RecordWriter::event(std::int64_t timeNs, const char *event, const std::string &name,
                         const std::string &value)
{
    writeRow(timeNs, event, std::string(RecordFormat::SampleColumns - 1, ','), name, value);
}

void RecordWriter::served(std::int64_t time, const LogEntry &entry)
{
    if (!m_header.commands)
        return;
    const std::string name = entry.skipped ? "not a frame" : entry.meaning;
    std::string hex;
    static const char digits[] = "0123456789ABCDEF";
    for (char c : entry.received) {
        const auto byte = static_cast<unsigned char>(c);
        if (!hex.empty())
            hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    event(time, "command", name, hex);
}

void RecordWriter::replied(std::int64_t time, const LogEntry &entry)
{
    if (!m_header.commands)
        return;
    event(time, "reply", entry.lost ? entry.meaning + " (lost)" : entry.meaning,
          RecordFormat::visibleText(entry.reply));
}

RunRecord::~RunRecord()
{
    close();
}

bool RunRecord::open(const std::string &path, std::string &error)
{
    close();
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file) {
        error = "cannot write the record " + path + ": " + std::strerror(errno);
        return false;
    }
    if (m_buffered)
        std::setvbuf(m_file, nullptr, _IOFBF, 64 * 1024);
    m_failed = false;
    m_failure.clear();
    m_path = path;
    setSink([this](std::string_view bytes) { write(bytes); });
    return true;
}

void RunRecord::close()
{
    setSink({});
    if (m_file && std::fclose(m_file) != 0 && !m_failed)
        fail(errno);
    m_file = nullptr;
}

void RunRecord::fail(int error)
{
    m_failed = true;
    m_failure = std::strerror(error);
}

void RunRecord::setBuffered(bool buffered)
{
    m_buffered = buffered;
    if (m_file && buffered)
        std::setvbuf(m_file, nullptr, _IOFBF, 64 * 1024);
}

void RunRecord::flush()
{
    if (m_file && !m_failed && std::fflush(m_file) != 0)
        fail(errno);
}

void RunRecord::write(std::string_view bytes)
{
    if (m_failed)
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        fail(errno);
    else if (!m_buffered)
        flush();
}

} // namespace RobotSim
