// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the client's run record: the header line, the columns, and event rows whose
// sample columns stay empty.
#include "clientrecord.h"

#include "rovanta/error.h"

#include <cerrno>
#include <cstring>

namespace rovanta::detail {

namespace {

const char Columns[] =
    "time_s,event,x_cm,y_cm,bearing_deg,speed_cm_s,left_duty,right_duty,wall,over_line,"
    "battery_v,obstacle_left,obstacle_right,button,compass_bearing,compass_roll,"
    "compass_pitch,sonar_cm,line0,line1,line2,line3,line4,line5,line6,line7,analog0,"
    "analog1,analog2,analog3,analog4,analog5,name,value\n";
// The 30 sample columns between `event` and `name`, empty in an event's row.
const char EmptySampleColumns[] = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,";

QByteArray csvField(const QByteArray &text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n')
        && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

QByteArray jsonString(const std::string &text)
{
    QByteArray json = "\"";
    for (const char c : text) {
        const auto byte = uchar(c);
        if (c == '"' || c == '\\')
            json += '\\' + QByteArray(1, c);
        else if (byte < 0x20)
            json += "\\u00" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            json += c;
    }
    return json + '"';
}

// CR and LF as \r and \n, a backslash doubled, other bytes outside printable ASCII as \xNN.
QByteArray visibleText(const QByteArray &bytes)
{
    QByteArray text;
    for (const char c : bytes) {
        const auto byte = uchar(c);
        if (byte == '\r')
            text += "\\r";
        else if (byte == '\n')
            text += "\\n";
        else if (byte == '\\')
            text += "\\\\";
        else if (byte >= 0x20 && byte <= 0x7E)
            text += c;
        else
            text += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    return text;
}

} // namespace

ClientRecord::ClientRecord(const std::string &path, const std::string &port, int baud)
{
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file)
        throw Error(Error::Kind::OpenFailed,
                    "cannot write the record " + path + ": " + std::strerror(errno));
    const QByteArray header = "# {\"format\":\"rovanta-record\",\"version\":1,\"source\":"
                              "\"robot\",\"port\":" + jsonString(port) + ",\"baud\":"
                              + QByteArray::number(baud) + "}\n" + Columns;
    std::fwrite(header.constData(), 1, size_t(header.size()), m_file);
    std::fflush(m_file);
}

ClientRecord::~ClientRecord()
{
    if (m_file)
        std::fclose(m_file);
}

void ClientRecord::row(qint64 time, const char *event, const QByteArray &name,
                       const QByteArray &value)
{
    const QByteArray line = QByteArray::number(time / 1e9, 'f', 6) + ',' + event + ','
                            + EmptySampleColumns + ',' + csvField(name) + ','
                            + csvField(value) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), m_file);
    std::fflush(m_file);
}

void ClientRecord::command(qint64 time, const std::string &what, const QByteArray &frame)
{
    row(time, "command", QByteArray::fromStdString(what), frame.toHex(' ').toUpper());
}

void ClientRecord::reply(qint64 time, const std::string &what, const QByteArray &text)
{
    row(time, "reply", QByteArray::fromStdString(what), visibleText(text));
}

void ClientRecord::log(qint64 time, const std::string &name, const std::string &value)
{
    row(time, "log", QByteArray::fromStdString(name), QByteArray::fromStdString(value));
}

} // namespace rovanta::detail
