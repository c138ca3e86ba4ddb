// SPDX-License-Identifier: GPL-3.0-or-later
// The drive pad's zones and status texts. The zones are fixed main window coordinates
// laid over the ring image: a centre column for straight ahead and back, two side
// columns for turns and diagonals, and stop columns in between.
#include "drivepad.h"

namespace DrivePad {

namespace {

// The active square, bounds inclusive.
constexpr int PadLeft = 73;
constexpr int PadRight = 271;
constexpr int PadTop = 86;
constexpr int PadBottom = 284;

// The knob's top-left corner sits this far up and left of the pointer, which maps the
// main window position into the Control page.
constexpr int KnobOffsetX = 75;
constexpr int KnobOffsetY = 55;

// A side column: the diagonal at the top, the pure turn in the middle, the back
// diagonal at the bottom, and two bands between them that keep the current state.
std::optional<State> sideColumnState(int y, State forward, State turn, State back)
{
    if (y >= 161 && y <= 199)
        return turn;
    if (y <= 139)
        return forward;
    if (y >= 221)
        return back;
    return std::nullopt;
}

} // namespace

bool isOnPad(QPoint pointer)
{
    return pointer.x() >= PadLeft && pointer.x() <= PadRight
           && pointer.y() >= PadTop && pointer.y() <= PadBottom;
}

QRect knobGeometry(QPoint pointer)
{
    if (!isOnPad(pointer))
        return KnobRest;
    return QRect(pointer.x() - KnobOffsetX, pointer.y() - KnobOffsetY,
                 KnobRest.width(), KnobRest.height());
}

std::optional<State> targetState(QPoint pointer)
{
    if (!isOnPad(pointer))
        return Stop;

    const int x = pointer.x();
    const int y = pointer.y();
    if (x >= 161 && x <= 189) { // centre column
        if (y <= 129)
            return Forward;
        if (y >= 231)
            return Back;
        return Stop;
    }
    if (x >= 226) // right column
        return sideColumnState(y, ForwardRight, Right, BackRight);
    if (x <= 116) // left column
        return sideColumnState(y, ForwardLeft, Left, BackLeft);
    return Stop; // the stop columns 117..160 and 190..225
}

QString statusText(State state)
{
    switch (state) {
    case Stop:
        return QStringLiteral("Sending: Stop!");
    case Forward:
        return QStringLiteral("Sending: Forward!");
    case ForwardRight:
        return QStringLiteral("Sending: Forward/Right!");
    case Right:
        return QStringLiteral("Sending: Right!");
    case BackRight:
        return QStringLiteral("Sending: Back/Right!");
    case Back:
        return QStringLiteral("Sending: Back!");
    case BackLeft:
        return QStringLiteral("Sending: Back/Left!");
    case Left:
        return QStringLiteral("Sending: Left!");
    case ForwardLeft:
        return QStringLiteral("Sending: Forward/Left!");
    }
    return QString();
}

} // namespace DrivePad
