// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets that show the robot's replies, read all at once so that a test can say in
// one comparison what a reply changed and what it left alone.
#ifndef REPLYDISPLAYS_H
#define REPLYDISPLAYS_H

#include <QAbstractButton>
#include <QProgressBar>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

// Every widget that a reply may change.
inline const QStringList replyWidgets = {
    "r_pb1", "r_pb2", "r_pb3", "r_left", "r_right", "lb_bat", "progres_bat",
    "lb_adc0", "lb_adc1", "lb_adc2", "lb_adc3", "lb_adc4", "lb_adc5",
    "tb_bearing", "tb_roll", "tb_pitch", "tb_sonar",
    "tb_s0", "tb_s1", "tb_s2", "tb_s3", "tb_s4", "tb_s5", "tb_s6", "tb_s7"};

// The property that holds what a display widget shows.
inline const char *shownProperty(const QObject *widget)
{
    if (qobject_cast<const QAbstractButton *>(widget))
        return "checked";
    if (qobject_cast<const QProgressBar *>(widget))
        return "value";
    return "text";
}

// What each reply widget of the window shows, by objectName.
inline QVariantMap shownReplies(const QWidget &window)
{
    QVariantMap states;
    for (const QString &name : replyWidgets) {
        const QWidget *widget = window.findChild<QWidget *>(name);
        states[name] = widget ? widget->property(shownProperty(widget)) : QVariant();
    }
    return states;
}

#endif // REPLYDISPLAYS_H
