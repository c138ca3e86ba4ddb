// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run record: the JSON first line, the fixed columns, and the rows, with the
// quoting of RFC 4180 for the text fields. Sample rows hold only numbers and are split
// directly, which keeps a long record quick to read.
#include "recordfile.h"

#include <QFile>
#include <QJsonDocument>

namespace Grading {

namespace {

constexpr int TimeColumn = 0;
constexpr int EventColumn = 1;
constexpr int NameColumn = 32;
constexpr int ColumnCount = 34;
const char Columns[] =
    "time_s,event,x_cm,y_cm,bearing_deg,speed_cm_s,left_duty,right_duty,wall,over_line,"
    "battery_v,obstacle_left,obstacle_right,button,compass_bearing,compass_roll,"
    "compass_pitch,sonar_cm,line0,line1,line2,line3,line4,line5,line6,line7,analog0,analog1,"
    "analog2,analog3,analog4,analog5,name,value";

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
    if (columnsEnd < 0 || bytes.mid(pos, columnsEnd - pos).trimmed() != Columns) {
        error = QStringLiteral("the record's second line is not its column names");
        return std::nullopt;
    }
    pos = columnsEnd + 1;
    while (pos < bytes.size()) {
        const int lineEnd = bytes.indexOf('\n', pos);
        const int end = lineEnd < 0 ? bytes.size() : lineEnd;
        const int eventStart = bytes.indexOf(',', pos) + 1;
        if (eventStart <= 0 || eventStart > end) {
            pos = end + 1;
            continue;
        }
        if (bytes.mid(eventStart, 7) == "sample,") {
            const QList<QByteArray> f = bytes.mid(pos, end - pos).split(',');
            if (f.size() < 10)
                break; // a row cut short by a crash ends the record
            Sample s;
            s.time = f.at(0).toDouble();
            s.x = f.at(2).toDouble();
            s.y = f.at(3).toDouble();
            s.bearing = f.at(4).toDouble();
            s.speed = f.at(5).toDouble();
            s.wall = f.at(8) == "1";
            s.overLine = f.at(9) == "1";
            data.samples << s;
            data.lastTime = s.time;
            pos = end + 1;
            continue;
        }
        const QVector<QByteArray> fields = csvRow(bytes, pos);
        if (fields.size() != ColumnCount)
            break;
        data.lastTime = fields.at(TimeColumn).toDouble();
        if (fields.at(EventColumn) == "end") {
            data.end = RunEnd{QString::fromUtf8(fields.at(NameColumn)),
                              QString::fromUtf8(fields.at(NameColumn + 1))};
        }
    }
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
