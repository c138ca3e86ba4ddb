// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the text of the servo limits file.
#include "limitsfile.h"

#include <algorithm>

namespace Limits {

namespace {

const char *const Keys[LimitCount] = {
    "PANMIN: ", "PANMAX: ", "TILTMIN: ", "TILTMAX: ",
    "LIFTMIN: ", "LIFTMAX: ", "GRIPMIN: ", "GRIPMAX: ",
};

// A field may hold a pasted line break; it would split the value over two lines and shift
// every later limit to the wrong place, so it is written as a blank.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

QString keyAt(int index)
{
    return QString::fromLatin1(Keys[index]);
}

QString decodeFileText(const QByteArray &bytes)
{
    const QByteArray byteOrderMark("\xEF\xBB\xBF");
    QByteArray body = bytes.startsWith(byteOrderMark) ? bytes.mid(byteOrderMark.size())
                                                      : bytes;
    // A text file holds no zero bytes: what follows one (a file filled with zeros by a
    // crash, say) is not read, with Qt 5 and Qt 6 alike.
    const int end = body.indexOf('\0');
    if (end >= 0)
        body.truncate(end);
    // Invalid UTF-8 decodes to replacement characters and so does not survive the way
    // back; that is how an 8-bit file is told from a UTF-8 one.
    const QString text = QString::fromUtf8(body);
    return text.toUtf8() == body ? text : QString::fromLatin1(body);
}

QVector<Entry> parseLimits(const QString &fileText)
{
    QStringList lines = fileText.split(QLatin1Char('\n'));
    if (lines.last().isEmpty()) // text ending in a line feed, or no text at all
        lines.removeLast();

    QVector<Entry> entries;
    for (int index = 0; index < lines.size() && index < LimitCount; ++index) {
        QString text = lines.at(index);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        text.remove(keyAt(index), Qt::CaseSensitive);
        entries.append({text, limitValue(text)});
    }
    return entries;
}

int limitValue(const QString &text)
{
    return text.toInt(nullptr, 10); // 0 when the text is not a number
}

int servoLimit(int value)
{
    return std::clamp(value, 0, 255);
}

QByteArray formatLimits(const QStringList &texts)
{
    QString content;
    for (int index = 0; index < LimitCount; ++index) {
        content += keyAt(index);
        if (index < texts.size())
            content += oneLine(texts.at(index));
        content += QLatin1Char('\n');
    }
    return content.toUtf8();
}

} // namespace Limits
