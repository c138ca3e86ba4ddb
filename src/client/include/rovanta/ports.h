// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports of this computer, and how the robot's port is picked when a
// program names none.
#ifndef ROVANTA_PORTS_H
#define ROVANTA_PORTS_H

#include "rovanta/export.h"

#include <string>
#include <vector>

namespace rovanta {

struct PortInfo
{
    std::string path;        // e.g. /dev/ttyUSB0
    std::string description; // the adapter's own description, may be empty
    std::string maker;       // the adapter's manufacturer, may be empty
    bool usb = false;        // a USB serial adapter (it has a USB vendor id)
};

// Every serial port the system lists, in its order.
ROVANTA_EXPORT std::vector<PortInfo> availablePorts();

// The robot's port when none is named: $ROVANTA_PORT when it is set and not empty,
// else the one USB serial adapter among availablePorts(). With none or several, throws
// an OpenFailed rovanta::Error that lists the ports found.
ROVANTA_EXPORT std::string findPort();
// The same rule over a value of ROVANTA_PORT (empty: not set) and a list of ports.
ROVANTA_EXPORT std::string findPort(const std::string &variable,
                                   const std::vector<PortInfo> &ports);

} // namespace rovanta

#endif // ROVANTA_PORTS_H
