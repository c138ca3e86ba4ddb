// SPDX-License-Identifier: GPL-3.0-or-later
#include "notice.h"

#include <QMessageBox>

void showNotice(const QString &text)
{
    QMessageBox box;
    box.setText(text);
    // exec() returns only after the box closes, so box can live on the stack.
    box.exec();
}
