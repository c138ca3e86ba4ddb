// SPDX-License-Identifier: GPL-3.0-or-later
// The drive pad's geometry, free of widgets: where the pointer is while it drags picks
// one of the nine drive states of the wheel rule (wheelrule.h), where the knob sits, and
// what the status label says. The window's move handler only calls these.
#ifndef DRIVEPAD_H
#define DRIVEPAD_H

#include "rovanta/protocol/wheelrule.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace DrivePad {

// Where the knob rests while the pointer is away from the pad, in the Control page's
// coordinates.
constexpr QRect KnobRest(97, 124, 50, 50);

// Whether a pointer at this main window position is over the pad's active square.
[[nodiscard]] bool isOnPad(QPoint pointer);

// The knob's rectangle in the Control page for a pointer at this main window position:
// under the pointer on the pad, its rest rectangle elsewhere.
[[nodiscard]] QRect knobGeometry(QPoint pointer);

// The state a pointer at this main window position asks for: Stop away from the pad,
// nothing in the bands between a side column's diagonal and its pure turn.
[[nodiscard]] std::optional<State> targetState(QPoint pointer);

// What the pad's status label says while in this state.
[[nodiscard]] QString statusText(State state);

} // namespace DrivePad

#endif // DRIVEPAD_H
