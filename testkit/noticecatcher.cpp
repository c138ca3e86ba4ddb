// SPDX-License-Identifier: GPL-3.0-or-later
#include "noticecatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

NoticeCatcher::NoticeCatcher()
{
    qApp->installEventFilter(this);
}

NoticeCatcher::~NoticeCatcher()
{
    qApp->removeEventFilter(this);
}

void NoticeCatcher::answerNext(QMessageBox::StandardButton button)
{
    m_answers.enqueue(button);
}

QStringList NoticeCatcher::texts() const
{
    QStringList result;
    for (const Notice &notice : m_notices)
        result << notice.text;
    return result;
}

bool NoticeCatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto box = qobject_cast<QMessageBox *>(watched)) {
            // Answer from the box's own event loop, once it is running.
            QPointer<QMessageBox> guarded(box);
            QTimer::singleShot(0, this, [this, guarded] {
                if (guarded)
                    answer(guarded);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void NoticeCatcher::answer(QMessageBox *box)
{
    Notice notice;
    notice.title = box->windowTitle();
    notice.text = box->text();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget) && widget->isVisible())
            notice.mainWindowVisible = true;
    }
    m_notices.append(notice);

    QAbstractButton *button = nullptr;
    if (!m_answers.isEmpty() && box->button(m_answers.head()))
        button = box->button(m_answers.dequeue());
    if (!button)
        button = box->button(QMessageBox::Yes);
    if (!button)
        button = box->button(QMessageBox::Ok);
    if (button)
        button->click();
    else
        box->done(0);
}
