// SPDX-License-Identifier: GPL-3.0-or-later
// The pixmap a label shows, by value, on Qt 5.15 and Qt 6 alike.
#ifndef LABELPIXMAP_H
#define LABELPIXMAP_H

#include <QLabel>
#include <QPixmap>

inline QPixmap labelPixmap(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap();
#else
    return label->pixmap(Qt::ReturnByValue);
#endif
}

#endif // LABELPIXMAP_H
