// SPDX-License-Identifier: GPL-3.0-or-later
// The run record's CSV layout (docs/run-record.md), shared by its writers (the
// simulator and the client library) and its readers (the grading): the column names
// in their order, and how a field is quoted.
#ifndef RECORDFORMAT_H
#define RECORDFORMAT_H

#include <string>
#include <string_view>

namespace RecordFormat {

// The record's second line, without its line end.
extern const char ColumnNames[];
constexpr int ColumnCount = 34;
// The columns from x_cm to analog5, empty in the rows of events.
constexpr int SampleColumns = 30;

// A CSV field as RFC 4180 quotes it: in double quotes, its own doubled, when it holds a
// comma, a double quote or a line end; else as it is.
[[nodiscard]] std::string csvField(std::string_view text);

// A reply as the record's value shows it: CR and LF as \r and \n, a backslash doubled,
// other bytes outside printable ASCII as \xNN.
[[nodiscard]] std::string visibleText(std::string_view bytes);

} // namespace RecordFormat

#endif // RECORDFORMAT_H
