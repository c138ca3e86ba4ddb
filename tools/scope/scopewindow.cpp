// SPDX-License-Identifier: GPL-3.0-or-later
// The scope's main window.
#include "scopewindow.h"

#include "livepage.h"
#include "replaypage.h"

#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>

#include <iostream>

namespace Scope {

ScopeWindow::ScopeWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(tr("Rovanta Scope"));
    m_live = new LivePage;
    m_replay = new ReplayPage;
    m_tabs = new QTabWidget;
    m_tabs->addTab(m_live, tr("Live"));
    m_tabs->addTab(m_replay, tr("Replay"));
    setCentralWidget(m_tabs);
    auto showStatus = [this](const QString &message) { statusBar()->showMessage(message); };
    connect(m_live, &LivePage::status, this, showStatus);
    connect(m_replay, &ReplayPage::status, this, showStatus);
    connect(m_live, &LivePage::problem, this, &ScopeWindow::report);
    connect(m_replay, &ReplayPage::problem, this, &ScopeWindow::report);
    connect(m_live, &LivePage::readingFailed, this, &ScopeWindow::note);
    // Where a run is watched from a terminal (rovanta run --scope), its end is told there.
    connect(m_replay, &ReplayPage::followEnded, this, [](const QString &message) {
        std::cerr << "rovanta-scope: " << message.toStdString() << std::endl;
    });
    resize(1280, 800);
}

void ScopeWindow::showLive()
{
    m_tabs->setCurrentWidget(m_live);
}

void ScopeWindow::showReplay()
{
    m_tabs->setCurrentWidget(m_replay);
}

void ScopeWindow::note(const QString &message)
{
    m_lastProblem = message;
    std::cerr << "rovanta-scope: " << message.toStdString() << std::endl;
    statusBar()->showMessage(message);
}

void ScopeWindow::report(const QString &message)
{
    note(message);
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok,
                                this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace Scope
