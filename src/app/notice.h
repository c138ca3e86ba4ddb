// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's way of telling the user something: a plain modal message box.
#ifndef NOTICE_H
#define NOTICE_H

#include <QString>

// Shows text in a parentless modal QMessageBox with Qt's single OK button and returns
// once it is dismissed. The box runs its own event loop, so replies from the robot are
// still handled while it is open.
void showNotice(const QString &text);

#endif // NOTICE_H
