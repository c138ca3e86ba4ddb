// SPDX-License-Identifier: GPL-3.0-or-later
// The one serial link to the robot.
#ifndef ROBOTPORT_H
#define ROBOTPORT_H

#include <QStringList>

class QSerialPort;

// The process-wide serial port. The link is open exactly when robotPort.isOpen().
extern QSerialPort robotPort;

// The names of the serial ports the system lists, in its order.
[[nodiscard]] QStringList availablePortNames();

#endif // ROBOTPORT_H
