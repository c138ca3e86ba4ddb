// SPDX-License-Identifier: GPL-3.0-or-later
#include "robotport.h"
#include "notice.h"

#include <QSerialPort>
#include <QSerialPortInfo>

// One global port object carries the link; sendCommandFrame checks that it is open on each call,
// so callers need no check of their own.
QSerialPort robotPort;

QStringList availablePortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

void sendCommandFrame(const QByteArray &frame)
{
    if (robotPort.isOpen())
        robotPort.write(frame);
    else
        showNotice(QStringLiteral("Open Serial Port First!!"));
}
