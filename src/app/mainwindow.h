// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's one window. Every control of the form reaches its behaviour through a
// slot of this class; the slots are defined in mainwindow_*.cpp, one file per concern,
// and keep to a few lines over the plain functions of link/, pad/ and limits/.
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QMouseEvent> // complete, as a slot parameter type must be for Qt 6's moc
#include <QSerialPort>

QT_BEGIN_NAMESPACE
class Ui_MainWindow;
QT_END_NAMESPACE

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private slots:
    void on_bt_open_clicked();
    void readResponse();
    void on_bt_close_clicked();
    void on_bt_refresh_clicked();
    void on_bt_read_obs_clicked();
    void on_sl_left_valueChanged(int value);
    void on_sl_right_valueChanged(int value);
    void on_r_led_on_pressed();
    void on_r_led_off_pressed();
    void on_bt_buzzer_clicked();
    void on_sl_buzzer_valueChanged(int value);
    void on_bt_duty_send_clicked();
    void on_bt_break_clicked();
    void on_bt_line1_send_clicked();
    void on_bt_line2_send_clicked();
    void on_r_ir_on_pressed();
    void on_r_ir_off_pressed();
    void on_bt_read_press_clicked();
    void on_bt_read_clicked();
    void on_bt_read_compass_clicked();
    void on_bt_read_sonar_clicked();
    void on_bt_read_compass_2_clicked();
    void on_bt_pan_clicked();
    void on_sl_pan_valueChanged(int value);
    void on_sl_tilt_valueChanged(int value);
    void on_sl_lift_valueChanged(int value);
    void on_sl_grip_valueChanged(int value);
    void on_bt_tilt_clicked();
    void on_bt_lift_clicked();
    void on_bt_grip_clicked();
    void on_bt_read_saved_clicked();
    void add_configs();
    void on_bt_save_values_clicked();
    void mouseMoveEvent(QMouseEvent *event) override;
    void set_green();
    void set_orange();
    int get_velocity();
    void on_sl_velocity_valueChanged(int value);
    void on_bt_read_analog_3_clicked();
    void on_bt_read_analog_4_clicked();
    void on_bt_read_analog_5_clicked();
    void on_bt_read_analo_0_clicked();
    void on_bt_read_analo_2_clicked();
    void on_bt_read_analog_6_clicked();

    // Not part of the form: they watch the serial link for the robot going away.
    void link_error(QSerialPort::SerialPortError error);
    void close_lost_link(const QString &reason);

private:
    Ui_MainWindow *ui;
};

#endif // MAINWINDOW_H
