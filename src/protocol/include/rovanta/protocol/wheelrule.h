// SPDX-License-Identifier: GPL-3.0-or-later
// The drive pad's wheel rule: its nine drive states and the two wheel speeds of the
// motor duty frame for each state at a given speed. The panel's pad, the rovanta command
// and the client library drive by this one rule; where the pointer picks a state is the
// panel's own business (drivepad.h).
#ifndef WHEELRULE_H
#define WHEELRULE_H

namespace DrivePad {

// Numbered clockwise from Forward, with Stop as 0.
enum State : int {
    Stop,
    Forward,
    ForwardRight,
    Right,
    BackRight,
    Back,
    BackLeft,
    Left,
    ForwardLeft,
};

struct WheelSpeeds
{
    int left;
    int right;
};

// Left and right wheel speeds for a state at a speed of 0..100; the diagonals run one
// wheel at half speed, rounded down.
[[nodiscard]] WheelSpeeds wheelSpeeds(State state, int speed);

} // namespace DrivePad

#endif // WHEELRULE_H
