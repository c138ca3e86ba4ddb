// SPDX-License-Identifier: GPL-3.0-or-later
// The controls that command the robot: each slot reads its widgets at the moment of
// the click, builds the command frame and sends it. With the port closed the send path
// tells the user and nothing goes out.
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "commandsend.h"
#include "rovanta/protocol/frames.h"

using namespace Frames;

namespace {

void sendRead(unsigned char code)
{
    sendCommandFrame(commandFrame(code));
}

// Every character beyond Latin-1 keeps its own place and is sent as 00, as U+FFFD is.
std::string lcdText(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() > 0xFF)
            c = QChar::ReplacementCharacter;
    }
    return text.toStdString();
}

} // namespace

void MainWindow::on_bt_read_obs_clicked()
{
    sendRead(ReadObstacles);
}

void MainWindow::on_r_led_on_pressed()
{
    sendCommandFrame(onOffFrame(SetLed, true));
}

void MainWindow::on_r_led_off_pressed()
{
    sendCommandFrame(onOffFrame(SetLed, false));
}

void MainWindow::on_bt_buzzer_clicked()
{
    sendCommandFrame(digitsFrame(Buzzer, ui->sl_buzzer->value()));
}

void MainWindow::on_bt_duty_send_clicked()
{
    sendCommandFrame(dutyFrame(MotorDuty, ui->sl_left->value(), ui->sl_right->value()));
}

void MainWindow::on_bt_break_clicked()
{
    sendCommandFrame(dutyFrame(Brake, 100, 100));
}

void MainWindow::on_bt_line1_send_clicked()
{
    sendCommandFrame(textFrame(LcdLine1, lcdText(ui->tb_line1->text())));
}

void MainWindow::on_bt_line2_send_clicked()
{
    sendCommandFrame(textFrame(LcdLine2, lcdText(ui->tb_line2->text())));
}

void MainWindow::on_r_ir_on_pressed()
{
    sendCommandFrame(onOffFrame(SetIr, true));
}

void MainWindow::on_r_ir_off_pressed()
{
    sendCommandFrame(onOffFrame(SetIr, false));
}

void MainWindow::on_bt_read_press_clicked()
{
    sendRead(ReadButtons);
}

void MainWindow::on_bt_read_clicked()
{
    sendRead(ReadBattery);
}

void MainWindow::on_bt_read_compass_clicked()
{
    sendRead(ReadCompass);
}

void MainWindow::on_bt_read_sonar_clicked()
{
    sendRead(ReadSonar);
}

// The line sensors' button carries the compass button's name with a suffix.
void MainWindow::on_bt_read_compass_2_clicked()
{
    sendRead(ReadLineSensors);
}

void MainWindow::on_bt_pan_clicked()
{
    sendCommandFrame(positionFrame(PanServo, ui->sl_pan->value()));
}

void MainWindow::on_bt_tilt_clicked()
{
    sendCommandFrame(positionFrame(TiltServo, ui->sl_tilt->value()));
}

void MainWindow::on_bt_lift_clicked()
{
    sendCommandFrame(positionFrame(LiftServo, ui->sl_lift->value()));
}

void MainWindow::on_bt_grip_clicked()
{
    sendCommandFrame(positionFrame(GripServo, ui->sl_grip->value()));
}

// The analog buttons' names do not follow their channels: each reads the channel its
// label shows ("Read 0" to "Read 5").
void MainWindow::on_bt_read_analog_3_clicked()
{
    sendRead(analogReadCode(2));
}

void MainWindow::on_bt_read_analog_4_clicked()
{
    sendRead(analogReadCode(3));
}

void MainWindow::on_bt_read_analog_5_clicked()
{
    sendRead(analogReadCode(4));
}

void MainWindow::on_bt_read_analo_0_clicked()
{
    sendRead(analogReadCode(0));
}

void MainWindow::on_bt_read_analo_2_clicked()
{
    sendRead(analogReadCode(1));
}

void MainWindow::on_bt_read_analog_6_clicked()
{
    sendRead(analogReadCode(5));
}
