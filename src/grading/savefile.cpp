// SPDX-License-Identifier: GPL-3.0-or-later
// Unbuffered, so that a full disk fails the write itself: a buffered QSaveFile meets the
// error only in the flush inside commit(), which Qt 5 does not report.
#include "rovanta/grading/savefile.h"

#include <QSaveFile>

namespace Grading {

namespace {

// A write cut short by a full disk reports no error; the next one, writing nothing, does.
bool writeAll(QSaveFile &file, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 step = file.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

} // namespace

bool saveFile(const QString &path, const QByteArray &bytes, QString &error)
{
    QSaveFile file(path);
    QString reason;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        reason = file.errorString();
    } else if (!writeAll(file, bytes)) {
        reason = file.errorString();
        file.cancelWriting();
    } else if (!file.commit()) {
        reason = file.errorString();
    }
    if (reason.isEmpty())
        return true;
    error = QStringLiteral("%1: cannot be written: %2").arg(path, reason);
    return false;
}

} // namespace Grading
