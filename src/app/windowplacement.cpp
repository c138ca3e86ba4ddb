// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowplacement.h"

QPoint centredPosition(QSize screen, QSize window)
{
    // A 1920x1080 screen and an 800x600 window give (560, 240).
    return QPoint((screen.width() - window.width()) / 2,
                  (screen.height() - window.height()) / 2);
}
