// SPDX-License-Identifier: GPL-3.0-or-later
#include "robotport.h"

#include <QSerialPort>
#include <QSerialPortInfo>

QSerialPort robotPort;

QStringList availablePortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}
