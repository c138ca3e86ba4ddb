// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a whole file or nothing: the bytes go to a new file beside it, which takes the
// old one's place only once every byte is written and on the disk. On a full disk or any
// other write error the old file stays as it was, and nothing half-written is left.
#ifndef GRADING_SAVEFILE_H
#define GRADING_SAVEFILE_H

#include <QByteArray>
#include <QString>

namespace Grading {

// False, with `error` set ("PATH: cannot be written: No space left on device"), when
// the file could not be written in full.
bool saveFile(const QString &path, const QByteArray &bytes, QString &error);

} // namespace Grading

#endif // GRADING_SAVEFILE_H
