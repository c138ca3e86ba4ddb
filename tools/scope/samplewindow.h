// SPDX-License-Identifier: GPL-3.0-or-later
// The last minutes of live samples, kept in one contiguous run of columns so that a
// plot reads them as plain arrays: new samples go at the end, samples older than the
// kept span are dropped from the front, and once the columns reach twice the most
// that span can hold, what is kept moves back to their start (a ring whose contents
// never wrap around).
#ifndef SCOPE_SAMPLEWINDOW_H
#define SCOPE_SAMPLEWINDOW_H

#include "channels.h"

namespace Scope {

class SampleWindow
{
public:
    // Keeps `seconds` of samples at up to `maxRate` samples a second.
    SampleWindow(double seconds, int maxRate);

    void append(double time, const std::array<float, ChannelCount> &row);
    void clear();

    const SampleColumns &columns() const { return m_columns; }
    size_t begin() const { return m_begin; }
    size_t end() const { return m_columns.size(); }
    size_t count() const { return end() - m_begin; }
    // Bytes held by the columns.
    size_t bytes() const;

private:
    void compact();

    double m_seconds;
    size_t m_capacity;
    size_t m_begin = 0;
    SampleColumns m_columns;
};

} // namespace Scope

#endif // SCOPE_SAMPLEWINDOW_H
