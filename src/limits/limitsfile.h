// SPDX-License-Identifier: GPL-3.0-or-later
// The servo limits file as plain text: eight lines, one per limit, each made of its
// key and the text of its limit field. A line's place in the file, not its key, says
// which limit it holds; a matching key is only stripped off. These functions turn file
// bytes into limit entries and limit texts back into file bytes, with no file or widget
// access of their own.
#ifndef LIMITSFILE_H
#define LIMITSFILE_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Limits {

// Pan min/max, tilt min/max, lift min/max, grip min/max: the order of the file's lines.
constexpr int LimitCount = 8;

// The relative name of the file, opened after changing to FolderPath (when it exists).
inline constexpr char FileName[] = "configRvta.txt";
inline constexpr char FolderPath[] = "/home/../Documentos";

struct Entry
{
    QString text; // shown in the limit field as read
    int value = 0; // the text as a number, 0 when it is not one
};

// The key in front of the value on the line at position index (0..7), e.g. "PANMIN: ".
[[nodiscard]] QString keyAt(int index);

// The file's bytes as text: UTF-8 when they are valid UTF-8, otherwise Latin-1 (a file
// written by an older version in an 8-bit locale). A leading byte-order mark is dropped.
[[nodiscard]] QString decodeFileText(const QByteArray &bytes);

// One entry per line, for at most the first LimitCount lines; later lines are ignored.
// Lines end in LF; a CR right before the LF is dropped.
[[nodiscard]] QVector<Entry> parseLimits(const QString &fileText);

// A limit text as a number in base 10, 0 when it is not one.
[[nodiscard]] int limitValue(const QString &text);

// A limit brought into what a servo position byte can hold, 0..255.
[[nodiscard]] int servoLimit(int value);

// The file's content for the eight limit texts, in file order: key, text and LF per
// line, encoded as UTF-8. Missing texts are written empty; extra ones are left out. A line
// break inside a text is written as a blank, so the file always has exactly eight lines.
[[nodiscard]] QByteArray formatLimits(const QStringList &texts);

} // namespace Limits

#endif // LIMITSFILE_H
