// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports of this computer, as the rovanta command lists them and as it
// picks the robot's port when none is named.
#ifndef ROVANTA_PORTS_H
#define ROVANTA_PORTS_H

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
std::vector<PortInfo> availablePorts();

} // namespace rovanta

#endif // ROVANTA_PORTS_H
