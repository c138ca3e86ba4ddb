// SPDX-License-Identifier: GPL-3.0-or-later
// The scope's window: the live page and the replay page as tabs, and one status bar
// where both report. A problem (a port that fails, a record that cannot be read) is
// also shown in a message box and written on stderr; a single reading that failed
// only in the status bar and on stderr, since at 100 samples a second boxes would
// pile up.
#ifndef SCOPE_SCOPEWINDOW_H
#define SCOPE_SCOPEWINDOW_H

#include <QMainWindow>

class QTabWidget;

namespace Scope {

class LivePage;
class ReplayPage;

class ScopeWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit ScopeWindow(QWidget *parent = nullptr);

    LivePage *live() const { return m_live; }
    ReplayPage *replay() const { return m_replay; }
    void showLive();
    void showReplay();
    QString lastProblem() const { return m_lastProblem; }

private:
    void report(const QString &message);
    void note(const QString &message);

    QTabWidget *m_tabs = nullptr;
    LivePage *m_live = nullptr;
    ReplayPage *m_replay = nullptr;
    QString m_lastProblem;
};

} // namespace Scope

#endif // SCOPE_SCOPEWINDOW_H
