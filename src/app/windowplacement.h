// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window goes on start-up.
#ifndef WINDOWPLACEMENT_H
#define WINDOWPLACEMENT_H

#include <QPoint>
#include <QSize>

// The top-left corner that centres a window of the given client size on a screen of
// the given size. Integer division truncates toward zero, so a window larger than the
// screen gets a negative position (a difference of -25 gives -12). The screen's own
// origin is not added.
[[nodiscard]] QPoint centredPosition(QSize screen, QSize window);

#endif // WINDOWPLACEMENT_H
