// SPDX-License-Identifier: GPL-3.0-or-later
// The sliding store of live samples.
#include "samplewindow.h"

namespace Scope {

// Rows are appended at the end and expire by moving m_begin forward, so the current samples are
// [m_begin, end()). Expired rows stay in memory until append() finds the columns full and calls
// compact(). Indexes taken before that call no longer fit afterwards.
SampleWindow::SampleWindow(double seconds, int maxRate)
    : m_seconds(seconds), m_capacity(static_cast<size_t>(seconds * maxRate) + 1)
{
    m_columns.reserve(2 * m_capacity);
}

void SampleWindow::append(double time, const std::array<float, ChannelCount> &row)
{
    // At most m_capacity rows are current here, so at least as many expired ones get erased.
    if (m_columns.size() >= 2 * m_capacity)
        compact();
    m_columns.append(time, row);
    // A sample exactly m_seconds old stays. With 60 seconds at 100 a second, the 6002nd current
    // row pushes out the oldest.
    while (m_begin < end() && (m_columns.time[m_begin] < time - m_seconds
                               || count() > m_capacity))
        ++m_begin;
}

void SampleWindow::clear()
{
    m_columns.time.clear();
    for (auto &column : m_columns.values)
        column.clear();
    m_begin = 0;
}

size_t SampleWindow::bytes() const
{
    size_t total = m_columns.time.capacity() * sizeof(double);
    for (const auto &column : m_columns.values)
        total += column.capacity() * sizeof(float);
    return total;
}

void SampleWindow::compact()
{
    const auto drop = static_cast<std::ptrdiff_t>(m_begin);
    m_columns.time.erase(m_columns.time.begin(), m_columns.time.begin() + drop);
    for (auto &column : m_columns.values)
        column.erase(column.begin(), column.begin() + drop);
    m_begin = 0;
}

} // namespace Scope
