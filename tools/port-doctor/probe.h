// SPDX-License-Identifier: GPL-3.0-or-later
// Gathers the facts that checks.h judges, from this machine: the serial ports Qt
// lists, each device's mode, group and lock file, one real attempt to open it, the
// user's groups and lock folder, the running programs and the USB devices plugged in.
#pragma once

#include "checks.h"

namespace PortDoctor {

[[nodiscard]] UserFacts currentUser();
// An account named with --user, as a new login of it would be; nothing if unknown.
[[nodiscard]] std::optional<UserFacts> namedAccount(const QString &name);
[[nodiscard]] SystemFacts currentSystem();

// The ports that Qt's serial port module lists, each probed.
[[nodiscard]] QList<PortFacts> listedPorts();

// One device given by its path, probed; Qt's details are filled in when Qt lists it.
[[nodiscard]] PortFacts probePath(const QString &path);

[[nodiscard]] QList<UsbId> pluggedUsbDevices();

} // namespace PortDoctor
