// SPDX-License-Identifier: GPL-3.0-or-later
// A long series cut to what a plot of some pixel columns can show: the points in a
// time range, and where there are more of them than columns, only the lowest and the
// highest of each column, in the order they came. Lines drawn through those look the
// same as through every point, at a cost that depends on the width, not the length.
#ifndef SCOPE_REDUCTION_H
#define SCOPE_REDUCTION_H

#include <QPointF>
#include <QVector>

#include <cstddef>

namespace Scope {

// The points (time[i], value[i]) with time in [from, to], and the one just outside
// each end so that the line reaches the edges; NaN values are left out. More than
// `columns` points are reduced to at most two per column.
QVector<QPointF> reduceToColumns(const double *time, const float *value, size_t count,
                                 double from, double to, int columns);

} // namespace Scope

#endif // SCOPE_REDUCTION_H
