// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the client's run record: the header line, the columns, and event rows whose
// sample columns stay empty.
#include "clientrecord.h"

#include "rovanta/error.h"

#include "rovanta/record/recordformat.h"

#include <cerrno>
#include <cstring>

namespace rovanta::detail {

namespace {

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
    : m_path(path)
{
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file)
        throw Error(Error::Kind::OpenFailed,
                    "cannot write the record " + path + ": " + std::strerror(errno));
    const QByteArray header = "# {\"format\":\"rovanta-record\",\"version\":1,\"source\":"
                              "\"robot\",\"port\":" + jsonString(port) + ",\"baud\":"
                              + QByteArray::number(baud) + "}\n"
                              + RecordFormat::ColumnNames + '\n';
    write(header);
}

ClientRecord::~ClientRecord()
{
    if (m_file)
        std::fclose(m_file);
}

void ClientRecord::write(const QByteArray &text)
{
    if (!m_file)
        return;
    if (std::fwrite(text.constData(), 1, size_t(text.size()), m_file) == size_t(text.size())
        && std::fflush(m_file) == 0)
        return;
    const int error = errno;
    std::fclose(m_file);
    m_file = nullptr;
    throw Error(Error::Kind::OpenFailed,
                "cannot write the record " + m_path + ": " + std::strerror(error)
                    + " (the record stops here)",
                error);
}

void ClientRecord::row(qint64 time, const char *event, const QByteArray &name,
                       const QByteArray &value)
{
    const QByteArray line = QByteArray::number(time / 1e9, 'f', 6) + ',' + event + ','
                            + QByteArray(RecordFormat::SampleColumns, ',')
                            + QByteArray::fromStdString(RecordFormat::csvField(name.toStdString()))
                            + ','
                            + QByteArray::fromStdString(RecordFormat::csvField(value.toStdString()))
                            + '\n';
    write(line);
}

void ClientRecord::command(qint64 time, const std::string &what, const QByteArray &frame)
{
    row(time, "command", QByteArray::fromStdString(what), frame.toHex(' ').toUpper());
}

void ClientRecord::reply(qint64 time, const std::string &what, const QByteArray &text)
{
    row(time, "reply", QByteArray::fromStdString(what), visibleText(text));
}

void ClientRecord::end(qint64 time)
{
    row(time, "end", "closed", QByteArray());
}

void ClientRecord::log(qint64 time, const std::string &name, const std::string &value)
{
    row(time, "log", QByteArray::fromStdString(name), QByteArray::fromStdString(value));
}

} // namespace rovanta::detail
