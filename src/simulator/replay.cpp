// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a record's command rows and playing them to the simulator.
#include "rovanta/sim/replay.h"

#include "rovanta/numbers/numbertext.h"
#include "rovanta/record/recordreader.h"
#include "rovanta/sim/format.h"
#include "rovanta/sim/runrecord.h"
#include "rovanta/sim/wire.h"

#include <algorithm>
#include <cmath>

namespace RobotSim {

namespace {

constexpr int DefaultBaud = 57600;
// The longest run replayed, as the longest robot-sim runs.
constexpr double LongestS = 86400;

// A header's text, or "" where it has none.
std::string headerText(const nlohmann::json &header, const char *key)
{
    const auto found = header.find(key);
    return found != header.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int64_t nanoseconds(double seconds)
{
    return std::int64_t(std::llround(seconds * 1e9));
}

// "AA FF D1 ...": pairs of hex digits, one space between them.
bool frameBytes(std::string_view hex, std::string &bytes)
{
    bytes.clear();
    for (size_t at = 0; at < hex.size(); at += 3) {
        const int high = NumberText::hexDigit(hex[at]);
        const int low = at + 1 < hex.size() ? NumberText::hexDigit(hex[at + 1]) : -1;
        if (high < 0 || low < 0 || (at + 2 < hex.size() && hex[at + 2] != ' '))
            return false;
        bytes += char(high << 4 | low);
    }
    return !bytes.empty();
}

const char FullRecordHint[] =
    "record the run with its commands: ROVANTA_RECORD on a real robot, rovanta run "
    "--record without --thin-record, rovanta grade --full-records";

} // namespace

Outcome<ReplaySource> readReplaySource(std::string_view text)
{
    std::string headError;
    const std::optional<RecordReader::Head> head = RecordReader::readHead(text, headError);
    if (!head)
        return Outcome<ReplaySource>::failure(headError);
    ReplaySource source;
    source.header = head->header;
    const auto commands = source.header.find("commands");
    if (commands != source.header.end() && *commands == false)
        return Outcome<ReplaySource>::failure(
            std::string("a thin record, without its command rows, cannot be replayed (")
            + FullRecordHint + ')');
    const RecordReader::RowsRead read = RecordReader::readRows(
        text, *head,
        [&source](const RecordReader::Rows &row, double time) -> std::optional<std::string> {
            const std::vector<std::string_view> &fields = row.fields();
            const std::string_view value = fields[RecordReader::ValueColumn];
            ReplayFrame frame;
            if (fields[1] == "command" && !frameBytes(value, frame.bytes))
                return "bad frame bytes \"" + std::string(value.substr(0, 40))
                       + "\" in column value";
            if (time > LongestS)
                return "time " + std::string(fields[0].substr(0, 40))
                       + " s is more than a day, longer than a replay runs";
            source.lastNs = std::max(source.lastNs, nanoseconds(time));
            if (fields[1] == "command") {
                frame.timeNs = nanoseconds(time);
                source.frames.push_back(std::move(frame));
            } else if (fields[1] == "end") {
                source.ended = true;
                source.endName = fields[RecordReader::NameColumn];
                source.endValue = value;
            }
            return std::nullopt;
        });
    if (!read.error.empty())
        return Outcome<ReplaySource>::failure(read.error);
    if (source.frames.empty())
        return Outcome<ReplaySource>::failure(std::string("no command rows to replay (")
                                              + FullRecordHint + ')');
    return source;
}

int replayBaud(const ReplaySource &source)
{
    const auto baud = source.header.find("baud");
    return baud != source.header.end() && baud->is_number_integer()
                   && isFirmwareBaud(baud->get<int>())
               ? baud->get<int>()
               : DefaultBaud;
}

std::int64_t replayEnd(const ReplaySource &source, const SimulatorSettings &settings)
{
    if (headerText(source.header, "source") != "robot" || source.frames.empty())
        return source.lastNs;
    const ReplayFrame &last = source.frames.back();
    const std::int64_t wire =
        settings.wireTiming ? wireTimeNs(int(last.bytes.size()), settings.firmwareBaud) : 0;
    return std::max(source.lastNs, last.timeNs + wire);
}

int replay(const ReplaySource &source, const ReplaySettings &settings, RecordWriter &record)
{
    const SimulatorSettings &simulated = settings.simulator;
    RecordHeader &header = record.header();
    header.source = "replay";
    header.world = settings.worldName;
    header.seed = simulated.seed;
    header.sampleStepS = double(settings.sampleStepNs) / 1e9;
    header.profile = simulated.profile != RobotProfile() ? profileToJson(simulated.profile)
                                                         : std::string();
    header.port = headerText(source.header, "port");
    header.baud = simulated.firmwareBaud;
    header.commands = true;

    // A simulator's record has a frame at the time its last byte arrived, a real robot's
    // at the time it was written, its last perhaps just before the end.
    const bool atArrival = headerText(source.header, "source") != "robot";
    const bool limited = settings.untilNs >= 0;
    const std::int64_t until = limited ? settings.untilNs : replayEnd(source, simulated);
    Simulator simulator(simulated);
    simulator.setObserver(&record, settings.sampleStepNs);
    simulator.advance(0);
    std::int64_t sent = 0;
    int fed = 0;
    for (const ReplayFrame &frame : source.frames) {
        const std::int64_t wire =
            simulated.wireTiming ? wireTimeNs(int(frame.bytes.size()), simulated.firmwareBaud) : 0;
        sent = std::max(sent, atArrival ? frame.timeNs - wire : frame.timeNs);
        if (sent + wire > until)
            break;
        simulator.advance(sent);
        simulator.receive(sent, frame.bytes);
        (void)simulator.takeDueWrites(simulator.time());
        ++fed;
    }
    simulator.advance(until);
    if (limited)
        record.event(until, "end", "time limit", general(double(until) / 1e9, 12));
    else if (source.ended)
        record.event(until, "end", source.endName, source.endValue);
    return fed;
}

} // namespace RobotSim
