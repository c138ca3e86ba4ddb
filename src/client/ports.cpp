// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports as Qt's serial port module finds them, and the rule that picks the
// robot's port when a program names none.
#include "rovanta/error.h"
#include "rovanta/ports.h"

#include <QSerialPortInfo>

#include <cstdlib>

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

std::string findPort()
{
    const char *variable = std::getenv("ROVANTA_PORT");
    // A variable that is set but empty counts as not set. A named port is returned as it is,
    // without checking that it is in the list.
    if (variable && *variable)
        return variable;
    // The variable has been dealt with above, so the empty string sends the other overload
    // straight to the list.
    return findPort(std::string(), availablePorts());
}

std::string findPort(const std::string &variable, const std::vector<PortInfo> &ports)
{
    if (!variable.empty())
        return variable;
    std::vector<std::string> usb;
    std::string found;
    for (const PortInfo &port : ports) {
        if (port.usb)
            usb.push_back(port.path);
        // Ports of every kind are gathered here, not just USB ones, so that the error can show the
        // user what there is to choose from.
        found += (found.empty() ? "" : ", ") + port.path;
    }
    // Two or more adapters are as much a failure as none, since picking one could open the wrong
    // device.
    if (usb.size() == 1)
        return usb.front();
    const std::string count = usb.empty() ? "no USB serial adapter"
                                          : std::to_string(usb.size()) + " USB serial adapters";
    throw Error(Error::Kind::OpenFailed,
                "no port given (ROVANTA_PORT is not set) and " + count
                    + " found; ports: " + (found.empty() ? "none" : found));
}

} // namespace rovanta
