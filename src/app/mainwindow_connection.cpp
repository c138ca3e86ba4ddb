// SPDX-License-Identifier: GPL-3.0-or-later
// The serial connection: the port list and the Refresh, Open and Close buttons, and
// what happens when an open link is lost (cable pulled, adapter unplugged).
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "commandsend.h"
#include "rovanta/protocol/frames.h"
#include "linkstate.h"
#include "notice.h"
#include "robotport.h"

void MainWindow::on_bt_open_clicked()
{
    robotPort.setPortName(ui->cb_serial->currentText());
    robotPort.setBaudRate(ui->cb_baudrate->currentText().toInt());
    if (robotPort.open(QIODevice::ReadWrite)) {
        // One connection however often the port is opened, so a reply is handled once.
        connect(&robotPort, &QSerialPort::readyRead, this, &MainWindow::readResponse,
                Qt::UniqueConnection);
        showNotice(QStringLiteral("Open!"));
    } else {
        showNotice(QStringLiteral("Erro: ") + robotPort.errorString());
    }

    // The robot switches its IR emitters on after every Open, successful or not.
    sendCommandFrame(Frames::onOffFrame(Frames::SetIr, true));
}

void MainWindow::on_bt_close_clicked()
{
    if (robotPort.isOpen()) {
        robotPort.close();
        showNotice(QStringLiteral("Closed!"));
    } else {
        showNotice(QStringLiteral("Serial Port not open!"));
    }
}

void MainWindow::on_bt_refresh_clicked()
{
    ui->cb_serial->clear();
    ui->cb_serial->addItems(availablePortNames());
}

// A port whose far end has gone keeps reporting errors, as fast as the event loop
// turns, while it stays open. The close is queued so that it never runs inside the
// port's own signal, and the notice is shown once, by the first queued call that
// still finds the port open.
void MainWindow::link_error(QSerialPort::SerialPortError error)
{
    if (!robotPort.isOpen() || !isLinkLoss(error))
        return;
    QMetaObject::invokeMethod(this, "close_lost_link", Qt::QueuedConnection,
                              Q_ARG(QString, robotPort.errorString()));
}

void MainWindow::close_lost_link(const QString &reason)
{
    if (!robotPort.isOpen())
        return;
    robotPort.close();
    showNotice(lostLinkText(reason));
}
