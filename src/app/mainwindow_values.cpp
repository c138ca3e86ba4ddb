// SPDX-License-Identifier: GPL-3.0-or-later
// The value labels beside the sliders: each shows its slider's value as it changes.
#include "mainwindow.h"
#include "ui_mainwindow.h"

namespace {

QString valueText(int value)
{
    return QStringLiteral("Value: ") + QString::number(value);
}

} // namespace

void MainWindow::on_sl_left_valueChanged(int value)
{
    ui->lb_duty_left->setText(valueText(value));
}

void MainWindow::on_sl_right_valueChanged(int value)
{
    ui->lb_duty_right->setText(valueText(value));
}

void MainWindow::on_sl_buzzer_valueChanged(int value)
{
    ui->lb_buzzer->setText(QStringLiteral("Frequency: ") + QString::number(value));
}

void MainWindow::on_sl_pan_valueChanged(int value)
{
    ui->lb_pan->setText(valueText(value));
}

void MainWindow::on_sl_tilt_valueChanged(int value)
{
    ui->lb_tilt->setText(valueText(value));
}

void MainWindow::on_sl_lift_valueChanged(int value)
{
    ui->lb_lift->setText(valueText(value));
}

void MainWindow::on_sl_grip_valueChanged(int value)
{
    ui->lb_grip->setText(valueText(value));
}

void MainWindow::on_sl_velocity_valueChanged(int value)
{
    ui->lb_velocity->setText(valueText(value));
}
