// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's replies reach the panel here: every read of the port is read as one
// reply and shown in the group that its tag names.
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "notice.h"
#include "replies.h"
#include "robotport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace {

void setChecks(const QVector<QAbstractButton *> &indicators, const QVector<bool> &checks)
{
    for (int i = 0; i < checks.size() && i < indicators.size(); ++i)
        indicators[i]->setChecked(checks[i]);
}

void setTexts(const QVector<QLineEdit *> &edits, const QStringList &texts)
{
    for (int i = 0; i < texts.size() && i < edits.size(); ++i)
        edits[i]->setText(texts[i]);
}

} // namespace

void MainWindow::readResponse()
{
    using Replies::Target;
    // Everything waiting, in one read. The port has buffered it already; asking for
    // exactly that much spares readAll()'s large scratch buffer on every reply.
    const Replies::Reply reply =
        Replies::readReply(robotPort.read(robotPort.bytesAvailable()));
    if (reply.wrongConnection) {
        showNotice(QStringLiteral("Wrong Connection!"));
        // The port goes on reading while the notice is open but announces nothing from
        // inside its own readyRead(); what came meanwhile is read once we are back out,
        // instead of waiting for the robot's next reply and being mixed up with it.
        if (robotPort.bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &MainWindow::readResponse, Qt::QueuedConnection);
        return;
    }

    switch (reply.target) {
    case Target::Buttons:
        setChecks({ui->r_pb1, ui->r_pb2, ui->r_pb3}, reply.checks);
        break;
    case Target::Obstacles:
        setChecks({ui->r_left, ui->r_right}, reply.checks);
        break;
    case Target::Battery:
        ui->lb_bat->setText(reply.texts.value(0));
        ui->progres_bat->setValue(reply.barValue);
        break;
    case Target::Compass:
        setTexts({ui->tb_bearing, ui->tb_roll, ui->tb_pitch}, reply.texts);
        break;
    case Target::Sonar:
        ui->tb_sonar->setText(reply.texts.value(0));
        break;
    case Target::LineSensors:
        setTexts({ui->tb_s0, ui->tb_s1, ui->tb_s2, ui->tb_s3,
                  ui->tb_s4, ui->tb_s5, ui->tb_s6, ui->tb_s7}, reply.texts);
        break;
    case Target::Analog: {
        const QVector<QLabel *> labels{ui->lb_adc0, ui->lb_adc1, ui->lb_adc2,
                                       ui->lb_adc3, ui->lb_adc4, ui->lb_adc5};
        labels.at(reply.channel)->setText(reply.texts.value(0));
        break;
    }
    case Target::None:
        break;
    }
}
