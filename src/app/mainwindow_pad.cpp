// SPDX-License-Identifier: GPL-3.0-or-later
// The drive pad on the Control page: while that page is shown, dragging anywhere in the
// window moves the knob over the ring, and every change of drive state sends one motor
// duty frame, recolours the knob and updates the status label. Moves that keep the state
// only move the knob.
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "commandsend.h"
#include "drivepad.h"
#include "rovanta/protocol/frames.h"
#include "images.h"

#include <QMouseEvent>

// The drive state the robot was last sent, kept from drag to drag; Stop at start.
static int pad_state = DrivePad::Stop;

// Reached only while a button is held, as mouse tracking stays off: a drag that starts
// on the ring, the knob or a label comes here because those leave moves unhandled.
void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    // The other pages pass drags over their bare area on to the window too. The robot
    // must never start or turn from a pad the user cannot see, so only the Control page
    // drives; the state is kept meanwhile, as a released knob keeps it.
    if (ui->tabWidget->currentWidget() != ui->tab_2)
        return;

    const QPoint pointer = event->pos();
    ui->im_pad->setGeometry(DrivePad::knobGeometry(pointer));

    const std::optional<DrivePad::State> target = DrivePad::targetState(pointer);
    if (!target || *target == pad_state)
        return;

    const int speed = *target == DrivePad::Stop ? 0 : get_velocity();
    const DrivePad::WheelSpeeds wheels = DrivePad::wheelSpeeds(*target, speed);
    // With the port closed this shows its notice; the pad still follows the pointer,
    // so further moves in the same zone stay quiet.
    sendCommandFrame(Frames::dutyFrame(Frames::MotorDuty, wheels.left, wheels.right));

    if (*target == DrivePad::Stop)
        set_orange();
    else
        set_green();
    ui->lb_enviar->setText(DrivePad::statusText(*target));
    pad_state = *target;
}

// Knob images are loaded anew on each change of state, which is rare next to moves.
void MainWindow::set_green()
{
    ui->im_pad->setPixmap(scaledPixmap(QStringLiteral(":/pad2.png"), 50, 50));
}

void MainWindow::set_orange()
{
    ui->im_pad->setPixmap(scaledPixmap(QStringLiteral(":/pad.png"), 50, 50));
}

int MainWindow::get_velocity()
{
    return ui->sl_velocity->value();
}
