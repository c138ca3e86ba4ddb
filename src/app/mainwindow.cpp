// SPDX-License-Identifier: GPL-3.0-or-later
// The window's construction: the form, the port and baud-rate lists, the images, and
// the watch on the serial link. Its slots are defined in one mainwindow_*.cpp
// per concern: connection, commands, replies, value labels, drive pad, limits.
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "images.h"
#include "robotport.h"

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    ui = new Ui_MainWindow;
    ui->setupUi(this);

    ui->cb_serial->addItems(availablePortNames());

    ui->cb_baudrate->addItems({"9600", "14400", "19200", "28800", "38400", "57600", "115200"});
    ui->cb_baudrate->setCurrentIndex(5);

    ui->myimg->setPixmap(scaledPixmap(":/Rovanta_Logo.png", 200, 100));
    ui->im_backpad->setPixmap(scaledPixmap(":/back_pad.png", 200, 200));
    ui->im_pad->setPixmap(scaledPixmap(":/pad.png", 50, 50));
    ui->im_pad->setGeometry(97, 124, 50, 50);

    connect(&robotPort, &QSerialPort::errorOccurred, this, &MainWindow::link_error);

    add_configs(); // last, so a notice from it comes before the window shows
}

MainWindow::~MainWindow()
{
    delete ui;
}
