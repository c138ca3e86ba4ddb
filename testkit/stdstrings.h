// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's core speaks std::string; the tests speak Qt. These let a test hand
// bytes over and compare what comes back with QCOMPARE and qPrintable as before.
#ifndef STDSTRINGS_H
#define STDSTRINGS_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <string>
#include <string_view>
#include <vector>

inline QByteArray qtBytes(const std::string &bytes)
{
    return QByteArray::fromStdString(bytes);
}

inline QString qtText(const std::string &text)
{
    return QString::fromStdString(text);
}

inline QStringList qtLines(const std::vector<std::string> &lines)
{
    QStringList list;
    for (const std::string &line : lines)
        list << QString::fromStdString(line);
    return list;
}

inline QVector<QByteArray> qtWrites(const std::vector<std::string> &writes)
{
    QVector<QByteArray> list;
    for (const std::string &bytes : writes)
        list << QByteArray::fromStdString(bytes);
    return list;
}

inline std::string stdBytes(const QByteArray &bytes)
{
    return bytes.toStdString();
}

inline std::string stdText(const QString &text)
{
    return text.toStdString();
}

inline std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

namespace QtPrivate {
// For qPrintable(someStdString).
inline QString asString(const std::string &text)
{
    return QString::fromStdString(text);
}
} // namespace QtPrivate

namespace QTest {
inline bool qCompare(const std::string &t1, const std::string &t2, const char *actual,
                     const char *expected, const char *file, int line)
{
    return qCompare(QByteArray::fromStdString(t1), QByteArray::fromStdString(t2), actual,
                    expected, file, line);
}
inline bool qCompare(const std::string &t1, const QByteArray &t2, const char *actual,
                     const char *expected, const char *file, int line)
{
    return qCompare(QByteArray::fromStdString(t1), t2, actual, expected, file, line);
}
inline bool qCompare(const std::string &t1, const char *t2, const char *actual,
                     const char *expected, const char *file, int line)
{
    return qCompare(QByteArray::fromStdString(t1), QByteArray(t2), actual, expected, file,
                    line);
}
inline bool qCompare(const std::string &t1, const QString &t2, const char *actual,
                     const char *expected, const char *file, int line)
{
    return qCompare(QString::fromStdString(t1), t2, actual, expected, file, line);
}
inline bool qCompare(const std::vector<std::string> &t1, const QStringList &t2,
                     const char *actual, const char *expected, const char *file, int line)
{
    QStringList list;
    for (const std::string &text : t1)
        list << QString::fromStdString(text);
    return qCompare(list, t2, actual, expected, file, line);
}
} // namespace QTest

#endif // STDSTRINGS_H
