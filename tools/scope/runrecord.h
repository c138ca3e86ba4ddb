// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run record (docs/run-record.md) into what the scope shows: the readings
// against time (from the sample rows, or from the reply rows of a real robot's
// record), the pose of each sample, and enough of the file to write a time range of
// it back out. A file that is not a readable record gives one message naming the
// line and what is wrong; a last line cut short, as a crash leaves it, is dropped with
// a note. Also the writing side of the exports: a time range of a record, and a real
// robot's record of live readings.
#ifndef SCOPE_RUNRECORD_H
#define SCOPE_RUNRECORD_H

#include "channels.h"

#include "rovanta/common/outcome.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

class QIODevice;
class QJsonObject;

namespace Scope {

// The numbers a program logged under one name (robot.log(name, value)), in time order.
struct LogSeries
{
    QString name;
    std::vector<double> time;
    std::vector<float> value;
};

struct RunRecord
{
    QString path;
    QString source; // "lockstep", "robot-sim" or "robot"
    QString world;
    QString port;
    double sampleStep = 0;
    bool hasPose = false;
    // The readings: one row per sample row, or one per reading reply with only the
    // channels that reply carries.
    SampleColumns readings;
    // The pose of each reading row, when the record has one.
    std::vector<float> x;
    std::vector<float> y;
    std::vector<float> bearing;
    // The log rows whose value is a number, one series per name in the order first met.
    std::vector<LogSeries> logs;
    double duration = 0; // the last row's time
    QString ending;      // "exit 0", "signal SIGINT", ... from the end row
    QString note;        // what was tolerated, such as a cut last line

    // The file as read, and where each row's line starts, for writing ranges back.
    QByteArray text;
    size_t rowsStart = 0;
    std::vector<double> rowTime;
    std::vector<size_t> rowOffset;
};

// Reads the record, or says why not, naming the file, the line and what is wrong.
Outcome<RunRecord> readRunRecord(const QString &path);
// The same from bytes, `name` standing for the file in messages.
Outcome<RunRecord> parseRunRecord(const QByteArray &text, const QString &name);

// The readings a reply text carries ("SN142", "CP90,1,-2", with its line end written
// as in the record, "\r\n"), put into their channels of `row`; false for a text that
// is no reading.
bool parseReplyText(const QByteArray &text, std::array<float, ChannelCount> &row);

// The reply texts a robot sends for the readings of a row that are not NaN, with the
// command each answers: {"read sonar", "SN142"}, ...
std::vector<std::pair<QByteArray, QByteArray>> replyTexts(
    const std::array<float, ChannelCount> &row);

// A record's first two lines: the JSON object (format and version added) and the
// column names.
QByteArray recordHead(const QJsonObject &header);
// One row of an event that fills `name` and `value` only, quoted as CSV needs.
QByteArray eventRow(double time, const QByteArray &event, const QByteArray &name,
                    const QByteArray &value);

// Writes the record's first two lines and its rows with a time in [from, to].
bool writeRecordRange(const RunRecord &record, double from, double to, QIODevice &out);

// The run record's column names, in their order.
const std::vector<QByteArray> &recordColumns();

} // namespace Scope

#endif // SCOPE_RUNRECORD_H
