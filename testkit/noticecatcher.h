// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the panel's modal message boxes during a test and records what they said.
// Install one before the window is built, so that notices raised by the constructor
// are caught too.
#ifndef NOTICECATCHER_H
#define NOTICECATCHER_H

#include <QMessageBox>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QVector>

struct Notice
{
    QString title;
    QString text;
    bool mainWindowVisible = false; // whether a MainWindow was on screen at the time
};

class NoticeCatcher : public QObject
{
    Q_OBJECT

public:
    NoticeCatcher();
    ~NoticeCatcher() override;

    // The button to press on the next boxes that offer it, in order; boxes beyond the
    // queue get Yes if they offer it, else OK.
    void answerNext(QMessageBox::StandardButton button);

    QVector<Notice> notices() const { return m_notices; }
    QStringList texts() const;
    int count() const { return m_notices.size(); }
    void clear() { m_notices.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void answer(QMessageBox *box);

    QVector<Notice> m_notices;
    QQueue<QMessageBox::StandardButton> m_answers;
};

#endif // NOTICECATCHER_H
