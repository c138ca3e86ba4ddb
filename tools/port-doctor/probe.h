// Gathers the facts that checks.h judges, from this machine: the serial ports Qt
// lists, each device's mode, group and lock file, one real attempt to open it, the
// user's groups, the running programs and the USB devices plugged in.
#pragma once

#include "checks.h"

namespace PortDoctor {

[[nodiscard]] UserFacts currentUser();
[[nodiscard]] SystemFacts currentSystem();

// The ports that Qt's serial port module lists, each probed.
[[nodiscard]] QList<PortFacts> listedPorts();

// One device given by its path, probed; Qt's details are filled in when Qt lists it.
[[nodiscard]] PortFacts probePath(const QString &path);

[[nodiscard]] QList<UsbId> pluggedUsbDevices();

} // namespace PortDoctor
