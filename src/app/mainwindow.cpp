// The window's construction: the form, the port and baud-rate lists, the images, and
// the watch on the serial link. Its slots live with the subsystem each one serves.
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "robotport.h"

#include <QImage>
#include <QPixmap>
#include <QSerialPortInfo>

namespace {

// Images are scaled once to the size of their label, without smoothing.
QPixmap scaledImage(const QString &resource, int width, int height)
{
    const QImage image(resource);
    return QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio,
                                           Qt::FastTransformation));
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    ui = new Ui_MainWindow;
    ui->setupUi(this);

    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ui->cb_serial->addItem(info.portName());

    ui->cb_baudrate->addItems({"9600", "14400", "19200", "28800", "38400", "57600", "115200"});
    ui->cb_baudrate->setCurrentIndex(5);

    ui->myimg->setPixmap(scaledImage(":/Rovanta_Logo.png", 200, 100));
    ui->im_backpad->setPixmap(scaledImage(":/back_pad.png", 200, 200));
    ui->im_pad->setPixmap(scaledImage(":/pad.png", 50, 50));
    ui->im_pad->setGeometry(97, 124, 50, 50);

    connect(&robotPort, &QSerialPort::errorOccurred, this, &MainWindow::link_error);

    add_configs(); // last, so a notice from it comes before the window shows
}

MainWindow::~MainWindow()
{
    delete ui;
}
