// SPDX-License-Identifier: GPL-3.0-or-later
// What the servo limits tests share: the limit fields and servos by name, a sample
// file, and small readers and writers of the window's limits and of files.
#ifndef LIMITSFIXTURE_H
#define LIMITSFIXTURE_H

#include "limitsfile.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <QStringList>

// Reads and sets the window's limits through its widgets' object names, so tests compare whole
// lists or strings at once. This order, minimum before maximum for pan, tilt, lift and grip, is
// the order of each list of field texts here and of the sample file's lines.
inline const char *const FieldNames[] = {
    "tb_min_pan", "tb_max_pan", "tb_min_tilt", "tb_max_tilt",
    "tb_min_lift", "tb_max_lift", "tb_min_grip", "tb_max_grip",
};
inline const char *const ServoNames[] = {"pan", "tilt", "lift", "grip"};

// The form's ranges and values: "minimum..maximum@value" for pan, tilt, lift and grip.
inline const QString FormRanges = "60..200@145 60..175@110 100..145@120 50..150@90";

// The same limits as in FormRanges, so reading this file leaves the sliders' ranges as they were.
inline const QByteArray SampleFile = "PANMIN: 60\nPANMAX: 200\nTILTMIN: 60\nTILTMAX: 175\n"
                                     "LIFTMIN: 100\nLIFTMAX: 145\nGRIPMIN: 50\nGRIPMAX: 150\n";
inline const QStringList NoTexts = {"", "", "", "", "", "", "", ""};

inline QString fileName()
{
    return QString::fromLatin1(Limits::FileName);
}

inline QStringList fieldTexts(const MainWindow &window)
{
    QStringList texts;
    for (const char *name : FieldNames)
        texts << window.findChild<QLineEdit *>(name)->text();
    return texts;
}

// Takes at most eight texts; with fewer, the later fields keep theirs.
inline void setFieldTexts(MainWindow &window, const QStringList &texts)
{
    for (int index = 0; index < texts.size(); ++index)
        window.findChild<QLineEdit *>(FieldNames[index])->setText(texts.at(index));
}

// Gives the form of FormRanges: a pan slider from 60 to 200 standing at 145 becomes "60..200@145",
// with a blank between servos.
inline QString sliderRanges(const MainWindow &window)
{
    QStringList ranges;
    for (const char *servo : ServoNames) {
        auto slider = window.findChild<QSlider *>(QStringLiteral("sl_") + servo);
        ranges << QString("%1..%2@%3").arg(slider->minimum()).arg(slider->maximum())
                      .arg(slider->value());
    }
    return ranges.join(' ');
}

inline void click(MainWindow &window, const char *button)
{
    window.findChild<QAbstractButton *>(button)->click();
}

// Replaces what the file held; a short write counts as failure.
inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The marker text tells a file that can't be opened from an empty one.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

#endif // LIMITSFIXTURE_H
