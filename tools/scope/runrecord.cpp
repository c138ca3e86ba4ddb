// SPDX-License-Identifier: GPL-3.0-or-later
// The run record read into the scope's series, by the record's own rule of what is
// readable (rovanta/record/recordreader.h), and the few writers the scope's exports need.
#include "runrecord.h"
#include "rovanta/protocol/replygrammar.h"

#include "rovanta/record/recordreader.h"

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

bool parseNumber(std::string_view field, double &number)
{
    return RecordReader::number(field, number);
}

bool parseNumber(const QByteArray &field, double &number)
{
    return parseNumber(std::string_view(field.constData(), size_t(field.size())), number);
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

ColumnIndex indexColumns()
{
    ColumnIndex index;
    auto find = [&](const char *column) {
        int at = 0;
        while (RecordReader::columnName(at) != column)
            ++at;
        index.needed = std::max(index.needed, at + 1);
        return at;
    };
    index.time = find("time_s");
    index.event = find("event");
    index.x = find("x_cm");
    index.y = find("y_cm");
    index.bearing = find("bearing_deg");
    for (int i = 0; i < ChannelCount; ++i)
        index.channel[i] = find(channels()[i].column);
    index.name = find("name");
    index.value = find("value");
    return index;
}

QString stringField(const nlohmann::json &header, const char *key)
{
    const auto found = header.find(key);
    return found != header.end() && found->is_string()
               ? QString::fromStdString(found->get<std::string>())
               : QString();
}

void readHeader(const nlohmann::json &header, RunRecord &record)
{
    record.source = stringField(header, "source");
    record.world = stringField(header, "world");
    record.port = stringField(header, "port");
    const auto step = header.find("sample_step_s");
    record.sampleStep = step != header.end() && step->is_number() ? step->get<double>() : 0;
    record.hasPose = record.source != QLatin1String("robot");
}

class RowReader
{
public:
    RowReader(RunRecord &record, const ColumnIndex &index) : m_record(record), m_index(index) {}

    // Takes one row at its time; false with `problem` for a bad number.
    bool take(const std::vector<std::string_view> &fields, double time, QString &problem)
    {
        const std::string_view event = fields[m_index.event];
        if (event == "sample" && m_record.hasPose)
            return takeSample(time, fields, problem);
        if (event == "reply" && !m_record.hasPose)
            takeReply(time, fields[m_index.value]);
        else if (event == "log")
            takeLog(time, fields[m_index.name], fields[m_index.value]);
        else if (event == "end")
            m_record.ending = text(fields[m_index.name]) + QLatin1Char(' ')
                              + text(fields[m_index.value]);
        m_record.duration = std::max(m_record.duration, time);
        return true;
    }

private:
    static QString text(std::string_view field)
    {
        return QString::fromUtf8(field.data(), static_cast<int>(field.size()));
    }

    bool number(const std::vector<std::string_view> &fields, int column, const char *name,
                double &value, QString &problem)
    {
        const std::optional<std::string> bad =
            RecordReader::numberProblem(fields[column], value, name);
        if (bad)
            problem = QString::fromStdString(*bad);
        return !bad;
    }

    bool takeSample(double time, const std::vector<std::string_view> &fields, QString &problem)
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

    void takeReply(double time, std::string_view value)
    {
        m_row.fill(NAN);
        if (parseReplyText(QByteArray(value.data(), static_cast<int>(value.size())), m_row))
            m_record.readings.append(time, m_row);
    }

    // A value that is no number (a word the program logged) is not plotted.
    void takeLog(double time, std::string_view name, std::string_view logged)
    {
        double value = 0;
        if (!parseNumber(logged, value))
            return;
        const QString key = text(name);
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
};

bool readRows(const QByteArray &text, const RecordReader::Head &head, const ColumnIndex &index,
              RunRecord &record, QString &problem)
{
    RowReader reader(record, index);
    const RecordReader::RowsRead read = RecordReader::readRows(
        std::string_view(text.constData(), size_t(text.size())), head,
        [&](const RecordReader::Rows &row, double time) -> std::optional<std::string> {
            QString rowProblem;
            if (!reader.take(row.fields(), time, rowProblem))
                return rowProblem.toStdString();
            record.rowTime.push_back(time);
            record.rowOffset.push_back(row.offset());
            return std::nullopt;
        });
    if (!read.error.empty()) {
        problem = QString::fromStdString(read.error);
        return false;
    }
    if (read.cutLine > 0)
        record.note = tr("line %1 is cut short (%2); the rows before it are shown")
                          .arg(read.cutLine)
                          .arg(QString::fromStdString(read.cutProblem));
    record.rowOffset.push_back(read.end);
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

Outcome<RunRecord> parseRunRecord(const QByteArray &text, const QString &name)
{
    RunRecord record;
    record.path = name;
    std::string headError;
    const std::optional<RecordReader::Head> head =
        RecordReader::readHead(std::string_view(text.constData(), size_t(text.size())), headError);
    if (!head)
        return Outcome<RunRecord>::failure(name.toStdString() + ": " + headError);
    readHeader(head->header, record);
    record.text = text;
    record.rowsStart = head->rowsStart;
    QString problem;
    if (!readRows(text, *head, indexColumns(), record, problem))
        return Outcome<RunRecord>::failure((name + QStringLiteral(": ") + problem).toStdString());
    // A crash, an interrupted run or a record that could not be written stops it short.
    if (record.ending.isEmpty()) {
        const QString noEnd = tr("the record ends without its end row: the run may have "
                                 "gone on after it");
        record.note = record.note.isEmpty() ? noEnd : record.note + QStringLiteral("; ") + noEnd;
    }
    return record;
}

Outcome<RunRecord> readRunRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Outcome<RunRecord>::failure(
            tr("%1: cannot open: %2").arg(path, file.errorString()).toStdString());
    }
    return parseRunRecord(file.readAll(), path);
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
