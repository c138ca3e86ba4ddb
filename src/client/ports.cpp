// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports as Qt's serial port module finds them.
#include "rovanta/ports.h"

#include <QSerialPortInfo>

namespace rovanta {

std::vector<PortInfo> availablePorts()
{
    std::vector<PortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        ports.push_back({info.systemLocation().toStdString(), info.description().toStdString(),
                         info.manufacturer().toStdString(), info.hasVendorIdentifier()});
    }
    return ports;
}

} // namespace rovanta
