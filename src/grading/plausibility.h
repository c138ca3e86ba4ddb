// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a record's samples could come from the simulated robot: no speed above its top
// speed, no move or turn between two samples beyond what that speed allows, samples in
// the order of their times. A margin over the robot's own figures allows for the
// rounding of the record's numbers and for the body being pushed out of a wall.
#ifndef GRADING_PLAUSIBILITY_H
#define GRADING_PLAUSIBILITY_H

#include "recordfile.h"

#include <QString>
#include <QVector>

namespace Grading {

// What a record may show at most, over the simulated robot's own top speed and turn.
constexpr double SpeedMargin = 1.05;
constexpr double MoveMargin = 1.25;

// Empty, or why no robot could have driven these samples (the first reason found).
[[nodiscard]] QString implausibility(const QVector<Sample> &samples);

} // namespace Grading

#endif // GRADING_PLAUSIBILITY_H
