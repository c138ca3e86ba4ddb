// Turns the port doctor's facts and advice into the text it prints: one section per
// port with Qt's details, the device's mode, the verdict and the fixes, then the notes
// that hold for every port.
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
};

// "crw-rw----" for a character device that owner and group may read and write.
[[nodiscard]] QString modeText(uint mode);

[[nodiscard]] QString formatReport(const ReportInput &input);

} // namespace PortDoctor
