// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run record for scoring, by the record's own rule of what is readable
// (rovanta/record/recordreader.h): the samples' pose and flags, the notes and the end.
#include "rovanta/scoring/recordfile.h"

#include "rovanta/common/textfile.h"
#include "rovanta/scoring/plausibility.h"
#include "rovanta/record/recordreader.h"

#include "rovanta/sim/format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace Grading {

namespace {

using RecordReader::numberProblem;

// A sample row's pose and flags; `problem` says what is wrong when it does not hold them.
Sample parseSample(const std::vector<std::string_view> &fields, std::optional<std::string> &problem)
{
    Sample s;
    double left = 0;
    double right = 0;
    (problem = numberProblem(fields[0], s.time, "time_s"))
        || (problem = numberProblem(fields[2], s.x, "x_cm"))
        || (problem = numberProblem(fields[3], s.y, "y_cm"))
        || (problem = numberProblem(fields[4], s.bearing, "bearing_deg"))
        || (problem = numberProblem(fields[5], s.speed, "speed_cm_s"))
        || (problem = numberProblem(fields[6], left, "left_duty"))
        || (problem = numberProblem(fields[7], right, "right_duty"));
    s.leftDuty = int(std::lround(RobotSim::bound(-1e6, left, 1e6)));
    s.rightDuty = int(std::lround(RobotSim::bound(-1e6, right, 1e6)));
    s.wall = fields[8] == "1";
    s.overLine = fields[9] == "1";
    return s;
}

} // namespace

Outcome<RecordData> parseRecord(std::string_view text)
{
    std::string headError;
    const std::optional<RecordReader::Head> head = RecordReader::readHead(text, headError);
    if (!head)
        return Outcome<RecordData>::failure(headError);
    RecordData data;
    data.header = head->header;
    const RobotSim::ProfileLoad profile = RobotSim::headerProfile(data.header, "profile");
    if (!profile.profile)
        return Outcome<RecordData>::failure("line 1: " + profile.error);
    data.profile = *profile.profile;
    // Rows come in the order of their times; the first that does not is told.
    std::string &implausible = data.implausible;
    const auto rowTime = [&](double time) {
        if (implausible.empty() && time < data.lastTime) {
            implausible = "rows out of time order: " + RobotSim::fixed(time, 6) + " s after "
                          + RobotSim::fixed(data.lastTime, 6) + " s";
        }
        data.lastTime = time;
    };
    const RecordReader::RowsRead read = RecordReader::readRows(
        text, *head, [&](const RecordReader::Rows &row, double time) {
            const std::vector<std::string_view> &fields = row.fields();
            const std::string_view event = fields[1];
            std::optional<std::string> problem;
            if (event == "sample") {
                const Sample sample = parseSample(fields, problem);
                if (problem)
                    return problem;
                data.samples.push_back(sample);
            }
            rowTime(time);
            if (event == "end")
                data.end = RunEnd{std::string(fields[RecordReader::NameColumn]),
                                  std::string(fields[RecordReader::ValueColumn])};
            else if (event == "note")
                data.notes.emplace_back(fields[RecordReader::NameColumn]);
            return problem;
        });
    if (!read.error.empty())
        return Outcome<RecordData>::failure(read.error);
    if (implausible.empty())
        implausible = implausibility(data.samples, data.profile);
    return data;
}

Outcome<RecordData> readRecord(const std::string &path)
{
    const Outcome<std::string> text = readTextFile(path);
    if (!text)
        return Outcome<RecordData>::failure(text.error());
    Outcome<RecordData> data = parseRecord(*text);
    if (!data)
        return Outcome<RecordData>::failure(path + ": " + data.error());
    return data;
}

} // namespace Grading
