// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run record back (docs/run-record.md), with one rule of what a readable record
// is, for every reader:
// - line 1 is "# " and a JSON object of format "rovanta-record" and version 1;
// - line 2 is the column names, exactly;
// - every row has the 34 fields, and every column that a reader takes holds a finite
//   number written as a decimal (time_s always, in every row);
// - a last line without its line end that breaks the rule is one a crash cut short: it
//   is dropped, and the reader says so;
// - anything else makes the record unreadable, with a message naming the line.
#ifndef RECORD_RECORDREADER_H
#define RECORD_RECORDREADER_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RecordReader {

// The rows of a record's CSV text, one at a time, quoted as RFC 4180 quotes them.
class Rows
{
public:
    Rows(std::string_view text, std::size_t offset, int line);

    // Moves to the next row; false at the end of the text.
    bool next();
    // The row's fields: views into the text, or into the row's own copy when something in
    // it is quoted. They hold until the next call of next().
    [[nodiscard]] const std::vector<std::string_view> &fields() const { return m_fields; }
    // False for a last row that the text ends in before its line end.
    [[nodiscard]] bool terminated() const { return m_terminated; }
    // The line the row begins on, counting from 1, and where it begins in the text.
    [[nodiscard]] int line() const { return m_line; }
    [[nodiscard]] std::size_t offset() const { return m_offset; }
    // Just past the row.
    [[nodiscard]] std::size_t position() const { return m_pos; }

private:
    void splitPlain(std::size_t end);
    void splitQuoted();

    std::string_view m_text;
    std::size_t m_pos;
    int m_nextLine;
    int m_line = 0;
    std::size_t m_offset = 0;
    bool m_terminated = true;
    std::vector<std::string_view> m_fields;
    std::string m_unquoted;
};

// A field as a number: the whole field in decimal, finite; nothing else (no spaces, no
// "+", no "inf" or "nan").
[[nodiscard]] bool number(std::string_view field, double &value);

// A row's problem with the number in `column`, or nothing when it holds one.
[[nodiscard]] std::optional<std::string> numberProblem(std::string_view field, double &value,
                                                       const char *column);

// "N fields where the columns line has 34", or nothing for a row of the right length.
[[nodiscard]] std::optional<std::string> lengthProblem(const std::vector<std::string_view> &fields);

struct Head
{
    nlohmann::json header; // line 1's object
    std::size_t rowsStart = 0;
};

// The first two lines; nothing, with `error` naming the line and what is wrong, when the
// text is not a run record of version 1.
[[nodiscard]] std::optional<Head> readHead(std::string_view text, std::string &error);

// How the rows after the head were read: `error` ("line 28: bad number ...") when the
// record is unreadable; else the last line, cut short and dropped, if there was one.
struct RowsRead
{
    std::string error;
    int cutLine = 0; // 0: none
    std::string cutProblem;
    std::size_t end = 0; // where the dropped line begins, or Rows::position() after the last
};

// The problem of a row its reader cannot take, or nothing once it has taken it.
using TakeRow = std::function<std::optional<std::string>(const Rows &row, double time)>;

// Reads the rows after the head by the one rule: blank lines skipped, every row of the 34
// fields with a number in time_s, then handed to `take`. The first problem makes the
// record unreadable, unless it is in a last line without its line end, which is dropped.
[[nodiscard]] RowsRead readRows(std::string_view text, const Head &head, const TakeRow &take);

// Column indexes, in the order of RecordFormat::ColumnNames.
enum Column {
    TimeColumn = 0,
    EventColumn = 1,
    XColumn = 2,
    NameColumn = 32,
    ValueColumn = 33,
};

// The name of column `index`.
[[nodiscard]] std::string_view columnName(int index);

} // namespace RecordReader

#endif // RECORD_RECORDREADER_H
