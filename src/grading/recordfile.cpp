// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run record for scoring, by the record's own rule of what is readable
// (rovanta/record/recordreader.h): the samples' pose and flags, the notes and the end.
#include "recordfile.h"

#include "plausibility.h"
#include "rovanta/record/recordreader.h"

#include <QFile>
#include <QJsonDocument>

#include <cmath>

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
    s.leftDuty = int(std::lround(qBound(-1e6, left, 1e6)));
    s.rightDuty = int(std::lround(qBound(-1e6, right, 1e6)));
    s.wall = fields[8] == "1";
    s.overLine = fields[9] == "1";
    return s;
}

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

std::optional<RecordData> parseRecord(const QByteArray &bytes, QString &error)
{
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    std::string headError;
    const std::optional<RecordReader::Head> head = RecordReader::readHead(text, headError);
    if (!head) {
        error = QString::fromStdString(headError);
        return std::nullopt;
    }
    RecordData data;
    data.header = QJsonDocument::fromJson(bytes.mid(2, bytes.indexOf('\n') - 2)).object();
    // Rows come in the order of their times; the first that does not is told.
    QString &implausible = data.implausible;
    const auto rowTime = [&](double time) {
        if (implausible.isEmpty() && time < data.lastTime) {
            implausible = QStringLiteral("rows out of time order: %1 s after %2 s")
                              .arg(time, 0, 'f', 6)
                              .arg(data.lastTime, 0, 'f', 6);
        }
        data.lastTime = time;
    };
    RecordReader::Rows rows(text, head->rowsStart, 3);
    while (rows.next()) {
        const std::vector<std::string_view> &fields = rows.fields();
        if (fields.size() == 1 && fields.front().empty())
            continue;
        std::optional<std::string> problem = RecordReader::lengthProblem(fields);
        double time = 0;
        if (!problem && fields[1] == "sample") {
            const Sample sample = parseSample(fields, problem);
            if (!problem)
                data.samples << sample;
            time = sample.time;
        } else if (!problem) {
            problem = numberProblem(fields[0], time, "time_s");
        }
        if (problem) {
            if (!rows.terminated())
                break; // the last line, cut short by a crash
            error = QStringLiteral("line %1: %2").arg(rows.line()).arg(QString::fromStdString(*problem));
            return std::nullopt;
        }
        rowTime(time);
        const std::string_view event = fields[1];
        if (event == "end")
            data.end = RunEnd{fromView(fields[RecordReader::NameColumn]),
                              fromView(fields[RecordReader::ValueColumn])};
        else if (event == "note")
            data.notes << fromView(fields[RecordReader::NameColumn]);
    }
    if (implausible.isEmpty())
        implausible = implausibility(data.samples);
    return data;
}

std::optional<RecordData> readRecord(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    std::optional<RecordData> data = parseRecord(file.readAll(), error);
    if (!data)
        error = path + QStringLiteral(": ") + error;
    return data;
}

} // namespace Grading
