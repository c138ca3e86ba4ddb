// SPDX-License-Identifier: GPL-3.0-or-later
// Wire speeds and times.
#include "rovanta/sim/wire.h"

#include <algorithm>

namespace RobotSim {

bool isFirmwareBaud(int baud)
{
    return std::find(FirmwareBaudRates.begin(), FirmwareBaudRates.end(), baud)
           != FirmwareBaudRates.end();
}

std::int64_t wireTimeNs(int bytes, int baud)
{
    if (baud <= 0)
        return 0;
    return std::int64_t(bytes) * BitsPerByte * 1000000000LL / baud;
}

std::string lineSpeedText(int lineBaud, int firmwareBaud)
{
    return "line " + std::to_string(lineBaud) + " baud, robot listens at "
           + std::to_string(firmwareBaud) + ": frames "
           + (lineBaud == firmwareBaud ? "readable" : "unreadable");
}

} // namespace RobotSim
