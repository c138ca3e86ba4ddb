// SPDX-License-Identifier: GPL-3.0-or-later
// Wire speeds and times.
#include "wire.h"

#include <algorithm>

namespace RobotSim {

bool isFirmwareBaud(int baud)
{
    return std::find(FirmwareBaudRates.begin(), FirmwareBaudRates.end(), baud)
           != FirmwareBaudRates.end();
}

qint64 wireTimeNs(int bytes, int baud)
{
    if (baud <= 0)
        return 0;
    return qint64(bytes) * BitsPerByte * 1000000000LL / baud;
}

QString lineSpeedText(int lineBaud, int firmwareBaud)
{
    return QStringLiteral("line %1 baud, robot listens at %2: frames %3")
        .arg(lineBaud)
        .arg(firmwareBaud)
        .arg(lineBaud == firmwareBaud ? QStringLiteral("readable")
                                      : QStringLiteral("unreadable"));
}

} // namespace RobotSim
