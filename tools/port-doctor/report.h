// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the port doctor's facts and advice into the text it prints: first what is
// missing (no USB serial adapter, with the checklist), then one section per port with
// Qt's details, what the device is, its mode, the verdict and the fixes, then the notes
// that hold for every port; and the exit status that sums it up for scripts.
#pragma once

#include "checks.h"

namespace PortDoctor {

struct ReportInput
{
    UserFacts user;
    SystemFacts system;
    QList<PortFacts> listed;        // the ports Qt lists
    QList<PortFacts> asked;         // paths given on the command line
    QList<UsbId> usbDevices;
    QStringList named;              // every path given on the command line
};

// "crw-rw----" for a character device that owner and group may read and write.
[[nodiscard]] QString modeText(uint mode);

[[nodiscard]] QString formatReport(const ReportInput &input);

// 0 when the user may open every named port, or, with none named, the one USB serial
// adapter there is; 1 otherwise (no adapter, several, or one that may not be opened).
[[nodiscard]] int exitStatus(const ReportInput &input);

} // namespace PortDoctor
