// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run record: the JSON first line, the fixed columns, and the rows, with the
// quoting of RFC 4180 for the text fields. Sample rows hold only numbers and are read in
// place, and rows with nothing quoted are skipped at their line end, which keeps a long
// record quick to read.
#include "recordfile.h"

#include "plausibility.h"
#include "recordformat.h"

#include <QFile>
#include <QJsonDocument>

#include <cmath>
#include <cstring>

namespace Grading {

namespace {

constexpr int TimeColumn = 0;
constexpr int EventColumn = 1;
constexpr int NameColumn = 32;

// The fields of one CSV row starting at `pos`; `pos` moves past its line end.
QVector<QByteArray> csvRow(const QByteArray &bytes, int &pos)
{
    QVector<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    while (pos < bytes.size()) {
        const char c = bytes.at(pos++);
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (pos < bytes.size() && bytes.at(pos) == '"') {
                field += '"';
                ++pos;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields << field;
            field.clear();
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            field += c;
        }
    }
    fields << field;
    return fields;
}

// Field `index` of an unquoted row, as a view into the row (no copy).
QByteArray field(const char *line, int length, int index)
{
    int start = 0;
    for (int i = 0; i < index; ++i) {
        const void *comma = std::memchr(line + start, ',', size_t(length - start));
        if (!comma)
            return QByteArray();
        start = int(static_cast<const char *>(comma) - line) + 1;
    }
    const void *comma = std::memchr(line + start, ',', size_t(length - start));
    const int stop = comma ? int(static_cast<const char *>(comma) - line) : length;
    return QByteArray::fromRawData(line + start, stop - start);
}

// A number of a sample row; `problem` says so when it is none, or not finite.
double sampleNumber(const QByteArray &text, const char *column, QString &problem)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if ((!ok || !std::isfinite(value)) && problem.isEmpty()) {
        problem = QStringLiteral("a sample's %1 is %2 (\"%3\")")
                      .arg(QLatin1String(column),
                           ok ? QStringLiteral("not a finite number")
                              : QStringLiteral("not a number"),
                           QString::fromUtf8(text.left(20)));
    }
    return value;
}

// A sample row's pose and flags, read in place; a long record has thousands of them.
std::optional<Sample> parseSample(const char *line, int length, QString &problem)
{
    constexpr int Fields = 10; // time_s .. over_line
    QByteArray fields[Fields];
    int start = 0;
    for (int i = 0; i < Fields; ++i) {
        const void *comma = std::memchr(line + start, ',', size_t(length - start));
        if (!comma)
            return std::nullopt;
        const int stop = int(static_cast<const char *>(comma) - line);
        fields[i] = QByteArray::fromRawData(line + start, stop - start);
        start = stop + 1;
    }
    Sample s;
    s.time = sampleNumber(fields[0], "time_s", problem);
    s.x = sampleNumber(fields[2], "x_cm", problem);
    s.y = sampleNumber(fields[3], "y_cm", problem);
    s.bearing = sampleNumber(fields[4], "bearing_deg", problem);
    s.speed = sampleNumber(fields[5], "speed_cm_s", problem);
    s.leftDuty = int(std::lround(qBound(-1e6, sampleNumber(fields[6], "left_duty", problem), 1e6)));
    s.rightDuty =
        int(std::lround(qBound(-1e6, sampleNumber(fields[7], "right_duty", problem), 1e6)));
    s.wall = fields[8] == "1";
    s.overLine = fields[9] == "1";
    return s;
}

} // namespace

std::optional<RecordData> parseRecord(const QByteArray &bytes, QString &error)
{
    int pos = bytes.indexOf('\n');
    if (!bytes.startsWith("# ") || pos < 0) {
        error = QStringLiteral("not a run record: no \"# {...}\" first line");
        return std::nullopt;
    }
    RecordData data;
    const QJsonDocument header = QJsonDocument::fromJson(bytes.mid(2, pos - 2));
    data.header = header.object();
    if (data.header.value(QLatin1String("format")).toString() != QLatin1String("rovanta-record")
        || data.header.value(QLatin1String("version")).toInt() != 1) {
        error = QStringLiteral("not a run record of version 1");
        return std::nullopt;
    }
    ++pos;
    const int columnsEnd = bytes.indexOf('\n', pos);
    if (columnsEnd < 0
        || bytes.mid(pos, columnsEnd - pos).trimmed() != RecordFormat::ColumnNames) {
        error = QStringLiteral("the record's second line is not its column names");
        return std::nullopt;
    }
    pos = columnsEnd + 1;
    // Rows come in the order of their times; the first that does not is told.
    QString &implausible = data.implausible;
    const auto rowTime = [&](double time) {
        if (implausible.isEmpty() && std::isfinite(time) && time < data.lastTime) {
            implausible = QStringLiteral("rows out of time order: %1 s after %2 s")
                              .arg(time, 0, 'f', 6)
                              .arg(data.lastTime, 0, 'f', 6);
        }
        if (std::isfinite(time))
            data.lastTime = time;
    };
    while (pos < bytes.size()) {
        const int lineEnd = bytes.indexOf('\n', pos);
        const int end = lineEnd < 0 ? bytes.size() : lineEnd;
        const int eventStart = bytes.indexOf(',', pos) + 1;
        if (eventStart <= 0 || eventStart > end) {
            pos = end + 1;
            continue;
        }
        const char *line = bytes.constData() + pos;
        const int length = end - pos;
        if (bytes.mid(eventStart, 7) == "sample,") {
            std::optional<Sample> sample = parseSample(line, length, implausible);
            if (!sample)
                break; // a row cut short by a crash ends the record
            data.samples << *sample;
            rowTime(sample->time);
            pos = end + 1;
            continue;
        }
        {
            QString problem;
            rowTime(sampleNumber(field(line, length, TimeColumn), "time_s", problem));
            if (implausible.isEmpty() && !problem.isEmpty())
                implausible = problem.replace(QLatin1String("a sample's"),
                                              QLatin1String("a row's"));
        }
        const bool endRow = bytes.mid(eventStart, 4) == "end,";
        const bool noteRow = bytes.mid(eventStart, 5) == "note,";
        if (!endRow && !QByteArray::fromRawData(line, length).contains('"')) {
            if (noteRow)
                data.notes << QString::fromUtf8(field(line, length, NameColumn));
            pos = end + 1; // nothing quoted: the row ends at its line end
            continue;
        }
        const QVector<QByteArray> fields = csvRow(bytes, pos);
        if (fields.size() != RecordFormat::ColumnCount)
            break;
        if (endRow) {
            data.end = RunEnd{QString::fromUtf8(fields.at(NameColumn)),
                              QString::fromUtf8(fields.at(NameColumn + 1))};
        } else if (noteRow) {
            data.notes << QString::fromUtf8(fields.at(NameColumn));
        }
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
