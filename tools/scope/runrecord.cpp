// SPDX-License-Identifier: GPL-3.0-or-later
// The run record's reader (the JSON first line, the column names, then one CSV row
// per event with RFC 4180 quoting, numbers parsed strictly) and the few writers the
// scope's exports need.
#include "runrecord.h"
#include "replygrammar.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

using Replies::CompassFields;
using Replies::formOf;
using Replies::LineSensorCount;
using Replies::Target;

namespace Scope {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RunRecord", text);
}

// The rows of a CSV text from an offset on, one at a time, with the line each began.
class CsvRows
{
public:
    CsvRows(const QByteArray &text, size_t offset, int line)
        : m_data(text.constData()), m_size(static_cast<size_t>(text.size())), m_pos(offset),
          m_line(line)
    {}

    // The next row's fields; `terminated` is false for a last row without its line end.
    bool next(std::vector<std::string> &fields, bool &terminated)
    {
        if (m_pos >= m_size)
            return false;
        m_rowLine = m_line;
        m_rowOffset = m_pos;
        fields.assign(1, std::string());
        bool inQuotes = false;
        while (m_pos < m_size) {
            const char c = m_data[m_pos++];
            if (inQuotes) {
                if (c != '"')
                    fields.back() += c;
                else if (m_pos < m_size && m_data[m_pos] == '"')
                    fields.back() += m_data[m_pos++];
                else
                    inQuotes = false;
                if (c == '\n')
                    ++m_line;
            } else if (c == '"') {
                inQuotes = true;
            } else if (c == ',') {
                fields.emplace_back();
            } else if (c == '\n') {
                ++m_line;
                terminated = true;
                return true;
            } else if (c != '\r' || m_pos >= m_size || m_data[m_pos] != '\n') {
                fields.back() += c;
            }
        }
        terminated = false;
        return true;
    }
    int rowLine() const { return m_rowLine; }
    size_t rowOffset() const { return m_rowOffset; }
    size_t position() const { return m_pos; }

private:
    const char *m_data;
    size_t m_size;
    size_t m_pos;
    int m_line;
    int m_rowLine = 0;
    size_t m_rowOffset = 0;
};

bool parseNumber(const std::string &field, double &number)
{
    const char *end = field.data() + field.size();
    const auto result = std::from_chars(field.data(), end, number);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(number);
}

bool parseNumber(const QByteArray &field, double &number)
{
    return parseNumber(field.toStdString(), number);
}

// The columns the scope reads, by name, as indexes into a row.
struct ColumnIndex
{
    int time = -1;
    int event = -1;
    int x = -1;
    int y = -1;
    int bearing = -1;
    int name = -1;
    int value = -1;
    std::array<int, ChannelCount> channel{};
    int needed = 0; // fields a row must have
};

bool indexColumns(const std::vector<std::string> &names, ColumnIndex &index, QString &missing)
{
    auto find = [&](const char *column) {
        const auto found = std::find(names.begin(), names.end(), column);
        if (found == names.end())
            return -1;
        const int at = static_cast<int>(found - names.begin());
        index.needed = std::max(index.needed, at + 1);
        return at;
    };
    QStringList absent;
    for (const QByteArray &column : recordColumns()) {
        if (find(column.constData()) < 0)
            absent << QString::fromLatin1(column);
    }
    missing = absent.join(QStringLiteral(", "));
    index.time = find("time_s");
    index.event = find("event");
    index.x = find("x_cm");
    index.y = find("y_cm");
    index.bearing = find("bearing_deg");
    for (int i = 0; i < ChannelCount; ++i)
        index.channel[i] = find(channels()[i].column);
    index.name = find("name");
    index.value = find("value");
    return absent.isEmpty();
}

bool readHeader(const QByteArray &text, RunRecord &record, QString &problem)
{
    const int end = text.indexOf('\n');
    const QByteArray line = text.left(end < 0 ? text.size() : end).trimmed();
    if (text.isEmpty()) {
        problem = tr("line 1: the file is empty, not a run record");
        return false;
    }
    const QJsonObject header = line.startsWith("# ")
                                   ? QJsonDocument::fromJson(line.mid(2)).object()
                                   : QJsonObject();
    if (header.value(QStringLiteral("format")).toString() != QLatin1String("rovanta-record")) {
        problem = tr("line 1: not a run record (it does not begin with "
                     "# {\"format\": \"rovanta-record\", ...})");
        return false;
    }
    const QJsonValue version = header.value(QStringLiteral("version"));
    if (version.toDouble() != 1) {
        problem = tr("line 1: unknown record version %1 (this scope reads version 1)")
                      .arg(version.toVariant().toString());
        return false;
    }
    record.source = header.value(QStringLiteral("source")).toString();
    record.world = header.value(QStringLiteral("world")).toString();
    record.port = header.value(QStringLiteral("port")).toString();
    record.sampleStep = header.value(QStringLiteral("sample_step_s")).toDouble();
    record.hasPose = record.source != QLatin1String("robot");
    return true;
}

class RowReader
{
public:
    RowReader(RunRecord &record, const ColumnIndex &index) : m_record(record), m_index(index) {}

    // Takes one row; false with `problem` for a bad number.
    bool take(const std::vector<std::string> &fields, QString &problem)
    {
        double &time = m_time;
        if (!number(fields, m_index.time, "time_s", time, problem))
            return false;
        const std::string &event = fields[m_index.event];
        if (event == "sample" && m_record.hasPose)
            return takeSample(time, fields, problem);
        if (event == "reply" && !m_record.hasPose)
            takeReply(time, fields[m_index.value]);
        else if (event == "log")
            takeLog(time, fields[m_index.name], fields[m_index.value]);
        else if (event == "end")
            m_record.ending = QString::fromStdString(fields[m_index.name] + ' '
                                                     + fields[m_index.value]);
        m_record.duration = std::max(m_record.duration, time);
        return true;
    }

    double time() const { return m_time; }

private:
    bool number(const std::vector<std::string> &fields, int column, const char *name,
                double &value, QString &problem)
    {
        if (parseNumber(fields[column], value))
            return true;
        problem = tr("bad number \"%1\" in column %2")
                      .arg(QString::fromStdString(fields[column]), QLatin1String(name));
        return false;
    }

    bool takeSample(double time, const std::vector<std::string> &fields, QString &problem)
    {
        double x = 0;
        double y = 0;
        double bearing = 0;
        if (!number(fields, m_index.x, "x_cm", x, problem)
            || !number(fields, m_index.y, "y_cm", y, problem)
            || !number(fields, m_index.bearing, "bearing_deg", bearing, problem))
            return false;
        for (int i = 0; i < ChannelCount; ++i) {
            double value = 0;
            if (!number(fields, m_index.channel[i], channels()[i].column, value, problem))
                return false;
            m_row[i] = static_cast<float>(value);
        }
        m_record.readings.append(time, m_row);
        m_record.x.push_back(static_cast<float>(x));
        m_record.y.push_back(static_cast<float>(y));
        m_record.bearing.push_back(static_cast<float>(bearing));
        m_record.duration = std::max(m_record.duration, time);
        return true;
    }

    void takeReply(double time, const std::string &value)
    {
        m_row.fill(NAN);
        if (parseReplyText(QByteArray::fromStdString(value), m_row))
            m_record.readings.append(time, m_row);
    }

    // A value that is no number (a word the program logged) is not plotted.
    void takeLog(double time, const std::string &name, const std::string &text)
    {
        double value = 0;
        if (!parseNumber(text, value))
            return;
        const QString key = QString::fromStdString(name);
        auto series = std::find_if(m_record.logs.begin(), m_record.logs.end(),
                                   [&](const LogSeries &log) { return log.name == key; });
        if (series == m_record.logs.end()) {
            m_record.logs.push_back(LogSeries{key, {}, {}});
            series = m_record.logs.end() - 1;
        }
        series->time.push_back(time);
        series->value.push_back(static_cast<float>(value));
    }

    RunRecord &m_record;
    const ColumnIndex &m_index;
    std::array<float, ChannelCount> m_row{};
    double m_time = 0;
};

bool readRows(const QByteArray &text, size_t start, const ColumnIndex &index,
              RunRecord &record, QString &problem)
{
    CsvRows rows(text, start, 3);
    RowReader reader(record, index);
    std::vector<std::string> fields;
    bool terminated = true;
    while (rows.next(fields, terminated)) {
        if (fields.size() == 1 && fields.front().empty())
            continue;
        QString rowProblem;
        if (static_cast<int>(fields.size()) < index.needed) {
            rowProblem = tr("%1 fields where the columns line has %2")
                             .arg(fields.size())
                             .arg(index.needed);
        } else if (reader.take(fields, rowProblem)) {
            record.rowTime.push_back(reader.time());
            record.rowOffset.push_back(rows.rowOffset());
            continue;
        }
        if (!terminated) {
            record.note = tr("line %1 is cut short (%2); the rows before it are shown")
                              .arg(rows.rowLine())
                              .arg(rowProblem);
            record.rowOffset.push_back(rows.rowOffset());
            return true;
        }
        problem = tr("line %1: %2").arg(rows.rowLine()).arg(rowProblem);
        return false;
    }
    record.rowOffset.push_back(rows.position());
    return true;
}

} // namespace

const std::vector<QByteArray> &recordColumns()
{
    static const std::vector<QByteArray> names = [] {
        std::vector<QByteArray> list{"time_s", "event", "x_cm", "y_cm", "bearing_deg",
                                     "speed_cm_s", "left_duty", "right_duty", "wall",
                                     "over_line"};
        for (const ChannelInfo &channel : channels())
            list.push_back(channel.column);
        list.push_back("name");
        list.push_back("value");
        return list;
    }();
    return names;
}

bool parseRunRecord(const QByteArray &text, const QString &name, RunRecord &record,
                    QString &error)
{
    record = RunRecord();
    record.path = name;
    QString problem;
    if (!readHeader(text, record, problem)) {
        error = QStringLiteral("%1: %2").arg(name, problem);
        return false;
    }
    const int secondLine = text.indexOf('\n') + 1;
    std::vector<std::string> names;
    bool terminated = false;
    CsvRows header(text, static_cast<size_t>(secondLine), 2);
    ColumnIndex index;
    QString missing;
    if (!header.next(names, terminated)) {
        error = tr("%1: line 2: no column names").arg(name);
        return false;
    }
    if (!indexColumns(names, index, missing)) {
        error = tr("%1: line 2: missing columns: %2").arg(name, missing);
        return false;
    }
    record.text = text;
    record.rowsStart = header.position();
    if (!readRows(text, record.rowsStart, index, record, problem)) {
        error = QStringLiteral("%1: %2").arg(name, problem);
        return false;
    }
    // A crash, an interrupted run or a record that could not be written stops it short.
    if (record.ending.isEmpty()) {
        const QString noEnd = tr("the record ends without its end row: the run may have "
                                 "gone on after it");
        record.note = record.note.isEmpty() ? noEnd : record.note + QStringLiteral("; ") + noEnd;
    }
    return true;
}

bool readRunRecord(const QString &path, RunRecord &record, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = tr("%1: cannot open: %2").arg(path, file.errorString());
        return false;
    }
    return parseRunRecord(file.readAll(), path, record, error);
}

bool parseReplyText(const QByteArray &text, std::array<float, ChannelCount> &row)
{
    QByteArray reply = text;
    while (reply.endsWith("\\r") || reply.endsWith("\\n"))
        reply.chop(2);
    const QByteArray tag = reply.left(2);
    const QByteArray tail = reply.mid(2);
    const QList<QByteArray> parts = tail.split(',');
    double value = 0;
    std::vector<double> values;
    for (const QByteArray &part : parts) {
        if (!parseNumber(part, value))
            return false;
        values.push_back(value);
    }
    auto put = [&](int first, size_t count) {
        if (values.size() != count)
            return false;
        for (size_t i = 0; i < count; ++i)
            row[first + static_cast<int>(i)] = static_cast<float>(values[i]);
        return true;
    };
    const auto is = [&tag](Target target) { return tag == formOf(target).tag; };
    const auto fields = [](Target target) { return size_t(formOf(target).fields); };
    if (is(Target::Battery))
        return put(BatteryChannel, fields(Target::Battery));
    if (is(Target::Sonar))
        return put(SonarChannel, fields(Target::Sonar));
    if (is(Target::Compass))
        return put(CompassChannel, fields(Target::Compass));
    if (is(Target::LineSensors))
        return put(FirstLineChannel, fields(Target::LineSensors));
    if (is(Target::Buttons))
        return put(ButtonChannel, fields(Target::Buttons));
    if (is(Target::Obstacles) && values.size() == 1) {
        const int bits = static_cast<int>(values[0]);
        row[ObstacleLeftChannel] = bits & 1;
        row[ObstacleRightChannel] = (bits >> 1) & 1;
        return true;
    }
    // An analog tag is two letters and the channel's digit.
    const int channel = tail.isEmpty() ? -1 : tail.at(0) - '0';
    if (channel >= 0 && channel < AnalogCount
        && reply.startsWith(formOf(Target::Analog, channel).tag) && tail.size() >= 2
        && values.size() == 1) {
        if (!parseNumber(tail.mid(1), value))
            return false;
        row[FirstAnalogChannel + channel] = static_cast<float>(value);
        return true;
    }
    return false;
}

std::vector<std::pair<QByteArray, QByteArray>> replyTexts(
    const std::array<float, ChannelCount> &row)
{
    std::vector<std::pair<QByteArray, QByteArray>> replies;
    auto number = [&](int channel) { return QByteArray::number(row[channel], 'g', 7); };
    auto joined = [&](int first, int count) {
        QByteArray text;
        for (int i = first; i < first + count; ++i)
            text += (i > first ? "," : "") + number(i);
        return text;
    };
    auto has = [&](int channel) { return !std::isnan(row[channel]); };
    const auto tag = [](Target target, int channel = 0) {
        return QByteArray(formOf(target, channel).tag);
    };
    if (has(BatteryChannel))
        replies.emplace_back("read battery",
                             tag(Target::Battery)
                                 + QByteArray::number(row[BatteryChannel], 'f',
                                                      formOf(Target::Battery).decimals));
    if (has(ObstacleLeftChannel) && has(ObstacleRightChannel)) {
        const int bits = (row[ObstacleLeftChannel] != 0 ? 1 : 0)
                         | (row[ObstacleRightChannel] != 0 ? 2 : 0);
        replies.emplace_back("read obstacles", tag(Target::Obstacles) + QByteArray::number(bits));
    }
    if (has(ButtonChannel))
        replies.emplace_back("read buttons", tag(Target::Buttons) + number(ButtonChannel));
    if (has(CompassChannel))
        replies.emplace_back("read compass",
                             tag(Target::Compass) + joined(CompassChannel, CompassFields));
    if (has(SonarChannel))
        replies.emplace_back("read sonar", tag(Target::Sonar) + number(SonarChannel));
    if (has(FirstLineChannel))
        replies.emplace_back("read line sensors",
                             tag(Target::LineSensors) + joined(FirstLineChannel, LineSensorCount));
    for (int i = 0; i < AnalogCount; ++i) {
        if (has(FirstAnalogChannel + i))
            replies.emplace_back("read analog " + QByteArray::number(i),
                                 tag(Target::Analog, i) + number(FirstAnalogChannel + i));
    }
    return replies;
}

QByteArray recordHead(const QJsonObject &header)
{
    QJsonObject object = header;
    object.insert(QStringLiteral("format"), QStringLiteral("rovanta-record"));
    object.insert(QStringLiteral("version"), 1);
    QByteArray head = "# " + QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    for (size_t i = 0; i < recordColumns().size(); ++i)
        head += (i > 0 ? "," : "") + recordColumns()[i];
    return head + '\n';
}

QByteArray eventRow(double time, const QByteArray &event, const QByteArray &name,
                    const QByteArray &value)
{
    auto quoted = [](const QByteArray &field) {
        if (!field.contains(',') && !field.contains('"') && !field.contains('\n')
            && !field.contains('\r'))
            return field;
        QByteArray escaped = field;
        return '"' + escaped.replace("\"", "\"\"") + '"';
    };
    // time_s and event, the 30 empty columns from x_cm to analog5, then name and value.
    return QByteArray::number(time, 'f', 6) + ',' + event + QByteArray(30, ',')
           + ',' + quoted(name) + ',' + quoted(value) + '\n';
}

bool writeRecordRange(const RunRecord &record, double from, double to, QIODevice &out)
{
    bool ok = out.write(record.text.left(static_cast<int>(record.rowsStart))) >= 0;
    for (size_t i = 0; i < record.rowTime.size() && ok; ++i) {
        if (record.rowTime[i] < from || record.rowTime[i] > to)
            continue;
        const size_t begin = record.rowOffset[i];
        const size_t end = record.rowOffset[i + 1];
        QByteArray line = record.text.mid(static_cast<int>(begin), static_cast<int>(end - begin));
        if (!line.endsWith('\n'))
            line += '\n';
        ok = out.write(line) >= 0;
    }
    return ok;
}

} // namespace Scope
