// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point: build the window, centre it on the primary screen, show it, run.
#include "mainwindow.h"
#include "windowplacement.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Ties the window to the installed menu entry and its icon on Wayland desktops.
    QGuiApplication::setDesktopFileName(QStringLiteral("rovanta-panel"));
    MainWindow window;
    window.move(centredPosition(QGuiApplication::primaryScreen()->geometry().size(),
                                window.size()));
    window.show();
    return app.exec();
}
