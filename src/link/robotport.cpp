#include "robotport.h"
#include "notice.h"

#include <QSerialPort>

QSerialPort robotPort;

void sendCommandFrame(const QByteArray &frame)
{
    if (robotPort.isOpen())
        robotPort.write(frame);
    else
        showNotice(QStringLiteral("Open Serial Port First!!"));
}
