// SPDX-License-Identifier: GPL-3.0-or-later
// The min/max reduction of a series to pixel columns.
#include "reduction.h"

#include <algorithm>
#include <cmath>

namespace Scope {

namespace {

// The index range [first, last) of the points to draw between from and to.
void visibleRange(const double *time, size_t count, double from, double to,
                  size_t &first, size_t &last)
{
    first = static_cast<size_t>(std::lower_bound(time, time + count, from) - time);
    last = static_cast<size_t>(std::upper_bound(time, time + count, to) - time);
    if (first > 0)
        --first;
    if (last < count)
        ++last;
}

void appendColumn(QVector<QPointF> &points, const double *time, const float *value,
                  size_t low, size_t high)
{
    const size_t early = std::min(low, high);
    const size_t late = std::max(low, high);
    points.append(QPointF(time[early], value[early]));
    if (late != early)
        points.append(QPointF(time[late], value[late]));
}

} // namespace

QVector<QPointF> reduceToColumns(const double *time, const float *value, size_t count,
                                 double from, double to, int columns)
{
    QVector<QPointF> points;
    size_t first = 0;
    size_t last = 0;
    visibleRange(time, count, from, to, first, last);
    if (first >= last)
        return points;
    if (columns < 1 || last - first <= static_cast<size_t>(columns)) {
        points.reserve(static_cast<int>(last - first));
        for (size_t i = first; i < last; ++i) {
            if (!std::isnan(value[i]))
                points.append(QPointF(time[i], value[i]));
        }
        return points;
    }
    points.reserve(2 * columns + 4);
    const double width = (to - from) / columns;
    long column = -1;
    size_t low = 0;
    size_t high = 0;
    bool open = false;
    for (size_t i = first; i < last; ++i) {
        if (std::isnan(value[i]))
            continue;
        const long here = static_cast<long>(std::floor((time[i] - from) / width));
        if (!open || here != column) {
            if (open)
                appendColumn(points, time, value, low, high);
            column = here;
            low = high = i;
            open = true;
        } else if (value[i] < value[low]) {
            low = i;
        } else if (value[i] > value[high]) {
            high = i;
        }
    }
    if (open)
        appendColumn(points, time, value, low, high);
    return points;
}

} // namespace Scope
