// SPDX-License-Identifier: GPL-3.0-or-later
// How the panel judges errors that the serial port reports on an open link.
#ifndef LINKSTATE_H
#define LINKSTATE_H

#include <QSerialPort>
#include <QString>

// True for errors that mean the robot can no longer be reached over the open port:
// read, write and resource errors. Modal-line calls that a pseudo-terminal refuses
// (UnsupportedOperationError) and a second Open on an open port are not losses.
[[nodiscard]] bool isLinkLoss(QSerialPort::SerialPortError error);

// The notice shown once when the link is lost; reason is the port's error text.
[[nodiscard]] QString lostLinkText(const QString &reason);

#endif // LINKSTATE_H
