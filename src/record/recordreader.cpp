// SPDX-License-Identifier: GPL-3.0-or-later
#include "rovanta/record/recordreader.h"

#include "rovanta/numbers/numbertext.h"
#include "rovanta/record/recordformat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace RecordReader {

namespace {

std::string_view withoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

std::string versionText(const nlohmann::json &version)
{
    return version.is_string() ? version.get<std::string>() : version.dump();
}

std::vector<std::string_view> columnNames()
{
    std::vector<std::string_view> names;
    std::string_view all = RecordFormat::ColumnNames;
    for (std::size_t comma; (comma = all.find(',')) != std::string_view::npos;) {
        names.push_back(all.substr(0, comma));
        all.remove_prefix(comma + 1);
    }
    names.push_back(all);
    return names;
}

const std::vector<std::string_view> &columns()
{
    static const std::vector<std::string_view> names = columnNames();
    return names;
}

} // namespace

Rows::Rows(std::string_view text, std::size_t offset, int line)
    : m_text(text), m_pos(offset), m_nextLine(line)
{
    m_fields.reserve(RecordFormat::ColumnCount);
}

bool Rows::next()
{
    if (m_pos >= m_text.size())
        return false;
    m_offset = m_pos;
    m_line = m_nextLine;
    const char *start = m_text.data() + m_pos;
    const std::size_t rest = m_text.size() - m_pos;
    const void *lineEnd = std::memchr(start, '\n', rest);
    const std::size_t end = lineEnd ? m_pos + std::size_t(static_cast<const char *>(lineEnd) - start)
                                    : m_text.size();
    if (std::memchr(start, '"', end - m_pos))
        splitQuoted();
    else
        splitPlain(end);
    return true;
}

void Rows::splitPlain(std::size_t end)
{
    m_terminated = end < m_text.size();
    std::string_view line = m_text.substr(m_pos, end - m_pos);
    if (m_terminated && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    m_fields.clear();
    for (std::size_t comma; (comma = line.find(',')) != std::string_view::npos;) {
        m_fields.push_back(line.substr(0, comma));
        line.remove_prefix(comma + 1);
    }
    m_fields.push_back(line);
    m_pos = end + 1;
    ++m_nextLine;
}

void Rows::splitQuoted()
{
    m_unquoted.clear();
    std::vector<std::size_t> ends; // where each field ends in m_unquoted
    bool inQuotes = false;
    m_terminated = false;
    const std::size_t size = m_text.size();
    while (m_pos < size) {
        const char c = m_text[m_pos++];
        if (inQuotes) {
            if (c != '"')
                m_unquoted += c;
            else if (m_pos < size && m_text[m_pos] == '"')
                m_unquoted += m_text[m_pos++];
            else
                inQuotes = false;
            if (c == '\n')
                ++m_nextLine;
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            ends.push_back(m_unquoted.size());
        } else if (c == '\n') {
            ++m_nextLine;
            m_terminated = true;
            break;
        } else if (c != '\r' || m_pos >= size || m_text[m_pos] != '\n') {
            m_unquoted += c;
        }
    }
    ends.push_back(m_unquoted.size());
    m_fields.clear();
    const std::string_view all = m_unquoted;
    std::size_t begin = 0;
    for (const std::size_t fieldEnd : ends) {
        m_fields.push_back(all.substr(begin, fieldEnd - begin));
        begin = fieldEnd;
    }
}

bool number(std::string_view field, double &value)
{
    return NumberText::read(field, value);
}

std::optional<std::string> numberProblem(std::string_view field, double &value,
                                         const char *column)
{
    if (number(field, value))
        return std::nullopt;
    return "bad number \"" + std::string(field.substr(0, 40)) + "\" in column " + column;
}

std::optional<std::string> lengthProblem(const std::vector<std::string_view> &fields)
{
    if (fields.size() == std::size_t(RecordFormat::ColumnCount))
        return std::nullopt;
    return std::to_string(fields.size()) + " fields where the columns line has "
           + std::to_string(RecordFormat::ColumnCount);
}

std::optional<Head> readHead(std::string_view text, std::string &error)
{
    if (text.empty()) {
        error = "line 1: the file is empty, not a run record";
        return std::nullopt;
    }
    const std::size_t firstEnd = text.find('\n');
    const std::string_view first = withoutLineEnd(text.substr(0, firstEnd));
    Head head;
    if (first.substr(0, 2) == "# ")
        head.header = nlohmann::json::parse(first.substr(2), nullptr, false);
    if (!head.header.is_object() || head.header.value("format", nlohmann::json()) != "rovanta-record") {
        error = "line 1: not a run record (it does not begin with "
                "# {\"format\": \"rovanta-record\", ...})";
        return std::nullopt;
    }
    const nlohmann::json version = head.header.value("version", nlohmann::json());
    if (!version.is_number() || version.get<double>() != 1) {
        error = "line 1: unknown record version " + versionText(version)
                + " (version 1 is read)";
        return std::nullopt;
    }
    if (firstEnd == std::string_view::npos || firstEnd + 1 >= text.size()) {
        error = "line 2: no column names";
        return std::nullopt;
    }
    const std::size_t secondEnd = text.find('\n', firstEnd + 1);
    const std::string_view second =
        withoutLineEnd(text.substr(firstEnd + 1, secondEnd == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : secondEnd - firstEnd - 1));
    if (second != RecordFormat::ColumnNames) {
        std::string missing;
        Rows names(second, 0, 2);
        names.next();
        for (const std::string_view column : columns()) {
            bool found = false;
            for (const std::string_view name : names.fields())
                found = found || name == column;
            if (!found)
                missing += (missing.empty() ? "" : ", ") + std::string(column);
        }
        error = missing.empty() ? "line 2: the column names are not those of version 1"
                                : "line 2: missing columns: " + missing;
        return std::nullopt;
    }
    head.rowsStart = secondEnd == std::string_view::npos ? text.size() : secondEnd + 1;
    return head;
}

RowsRead readRows(std::string_view text, const Head &head, const TakeRow &take)
{
    RowsRead read;
    Rows rows(text, head.rowsStart, 3);
    while (rows.next()) {
        const std::vector<std::string_view> &fields = rows.fields();
        if (fields.size() == 1 && fields.front().empty())
            continue;
        double time = 0;
        std::optional<std::string> problem = lengthProblem(fields);
        if (!problem)
            problem = numberProblem(fields[TimeColumn], time, "time_s");
        if (!problem)
            problem = take(rows, time);
        if (!problem)
            continue;
        read.end = rows.offset();
        if (rows.terminated()) {
            read.error = "line " + std::to_string(rows.line()) + ": " + *problem;
        } else {
            read.cutLine = rows.line();
            read.cutProblem = *problem;
        }
        return read;
    }
    read.end = rows.position();
    return read;
}

std::string_view columnName(int index)
{
    return columns().at(std::size_t(index));
}

} // namespace RecordReader
