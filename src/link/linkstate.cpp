// SPDX-License-Identifier: GPL-3.0-or-later
#include "linkstate.h"

// Separates lost links from other port errors and words the notice for a loss; an error not listed
// here leaves the link open.
bool isLinkLoss(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        return true;
    default:
        return false;
    }
}

QString lostLinkText(const QString &reason)
{
    QString text = QStringLiteral("Erro: the serial link to the robot was lost");
    const QString detail = reason.trimmed();
    // An empty or "Unknown error" reason is left out, brackets included.
    if (!detail.isEmpty() && detail != QLatin1String("Unknown error"))
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    return text + QStringLiteral(". Check the cable and the adapter, then Open the port again.");
}
