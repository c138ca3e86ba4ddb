// SPDX-License-Identifier: GPL-3.0-or-later
// The one serial link to the robot and the one way command frames leave the panel.
#ifndef ROBOTPORT_H
#define ROBOTPORT_H

#include <QByteArray>
#include <QStringList>

#include <string>

class QSerialPort;

// The process-wide serial port. The link is open exactly when robotPort.isOpen().
extern QSerialPort robotPort;

// The names of the serial ports the system lists, in its order.
[[nodiscard]] QStringList availablePortNames();

// Writes a complete 19-byte command frame to the robot in one call. With the port
// closed it shows "Open Serial Port First!!" and writes nothing. Frames are
// fire-and-forget: the write's result is not examined and nothing is waited for.
void sendCommandFrame(const std::string &frame);

#endif // ROBOTPORT_H
