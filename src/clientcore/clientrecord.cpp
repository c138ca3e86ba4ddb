// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the client's run record: the header line, the columns, and event rows whose
// sample columns stay empty.
#include "rovanta/clientcore/clientrecord.h"

#include "rovanta/error.h"

#include "rovanta/numbers/numbertext.h"
#include "rovanta/record/recordformat.h"

#include <cerrno>
#include <cstring>

namespace rovanta::detail {

namespace {

std::string jsonString(const std::string &text)
{
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            json += std::string{'\\', c};
        else if (byte < 0x20)
            json += {'\\', 'u', '0', '0', char('0' + (byte >> 4)), "0123456789abcdef"[byte & 15]};
        else
            json += c;
    }
    return json + '"';
}

// "AA FF 12": a frame's bytes in upper-case hex pairs.
std::string spacedHex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xFF is negative and would index outside the
        // digits; the cast keeps both halves within 0..15.
        const auto byte = static_cast<unsigned char>(c);
        if (!text.empty())
            text += ' ';
        text += {digits[byte >> 4], digits[byte & 15]};
    }
    return text;
}

// Nanoseconds as seconds to six decimals, an exact half rounded up.
std::string seconds(std::int64_t time)
{
    const double value = time / 1e9;
    std::string text = NumberText::fixed(value, 7);
    // A tie needs a 5 as seventh decimal and only zeros in the 33 places after it, judged on the
    // double itself. Anything else is rounded to six decimals directly.
    if (text.back() != '5' || NumberText::fixed(value, 40) != text + std::string(33, '0'))
        return NumberText::fixed(value, 6);
    // A tie is rounded on the text: 7812500 ns gives "0.0078125", loses its 5, and the last digit
    // goes up by one to "0.007813".
    text.pop_back();
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == '9')
            text[i] = '0';
        else if (text[i] != '.')
            return ++text[i], text;
    }
    return '1' + text;
}

} // namespace

ClientRecord::ClientRecord(const std::string &path, const std::string &port, int baud)
    : m_path(path)
{
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file)
        throw Error(Error::Kind::OpenFailed,
                    "cannot write the record " + path + ": " + std::strerror(errno));
    const std::string header = "# {\"format\":\"rovanta-record\",\"version\":1,\"source\":"
                               "\"robot\",\"port\":" + jsonString(port) + ",\"baud\":"
                               + std::to_string(baud) + "}\n"
                               + RecordFormat::ColumnNames + '\n';
    // If this throws, the destructor does not run for the half-built object; write() has closed
    // the file by then.
    write(header);
}

ClientRecord::~ClientRecord()
{
    // Null after a failed write, which has already closed the file.
    if (m_file)
        std::fclose(m_file);
}

void ClientRecord::write(const std::string &text)
{
    // After a failure, later rows are dropped silently, so the error is thrown only once.
    if (!m_file)
        return;
    // fwrite may only fill the buffer; flushing makes a full disk show at the row that hit it.
    if (std::fwrite(text.data(), 1, text.size(), m_file) == text.size()
        && std::fflush(m_file) == 0)
        return;
    // Saved first, since fclose may change errno.
    const int error = errno;
    std::fclose(m_file);
    m_file = nullptr;
    throw Error(Error::Kind::OpenFailed,
                "cannot write the record " + m_path + ": " + std::strerror(error)
                    + " (the record stops here)",
                error);
}

void ClientRecord::row(std::int64_t time, const char *event, const std::string &name,
                       const std::string &value)
{
    // The comma after the event plus SampleColumns more leave exactly that many empty fields
    // before the name. The event is not escaped, so it must stay a plain word.
    const std::string line = seconds(time) + ',' + event + ','
                             + std::string(RecordFormat::SampleColumns, ',')
                             + RecordFormat::csvField(name) + ','
                             + RecordFormat::csvField(value) + '\n';
    write(line);
}

void ClientRecord::command(std::int64_t time, const std::string &what, const std::string &frame)
{
    row(time, "command", what, spacedHex(frame));
}

void ClientRecord::reply(std::int64_t time, const std::string &what, const std::string &text)
{
    row(time, "reply", what, RecordFormat::visibleText(text));
}

void ClientRecord::end(std::int64_t time)
{
    // Writes the row only; the file stays open until the destructor.
    row(time, "end", "closed", std::string());
}

void ClientRecord::log(std::int64_t time, const std::string &name, const std::string &value)
{
    row(time, "log", name, value);
}

} // namespace rovanta::detail
