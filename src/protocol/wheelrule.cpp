// SPDX-License-Identifier: GPL-3.0-or-later
// The wheel speeds of each drive state: straight and turning on the spot at full speed,
// the diagonals with the inner wheel at half speed.
#include "rovanta/protocol/wheelrule.h"

namespace DrivePad {

WheelSpeeds wheelSpeeds(State state, int speed)
{
    const int half = speed / 2;
    switch (state) {
    case Stop:
        return {0, 0};
    case Forward:
        return {speed, speed};
    case ForwardRight:
        return {speed, half};
    case Right:
        return {speed, -speed};
    case BackRight:
        return {-speed, -half};
    case Back:
        return {-speed, -speed};
    case BackLeft:
        return {-half, -speed};
    case Left:
        return {-speed, speed};
    case ForwardLeft:
        return {half, speed};
    }
    return {0, 0};
}

} // namespace DrivePad
