// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsend.h"
#include "notice.h"
#include "robotport.h"

#include <QSerialPort>

void sendCommandFrame(const std::string &frame)
{
    if (robotPort.isOpen())
        robotPort.write(frame.data(), qint64(frame.size()));
    else
        showNotice(QStringLiteral("Open Serial Port First!!"));
}
