// SPDX-License-Identifier: GPL-3.0-or-later
// What most window tests start from: a fresh current folder, a notice catcher, the
// real MainWindow shown, and, on demand, the port opened on a pseudo-terminal robot.
// Destroying the session closes the process-wide port first, so no test inherits it.
// PanelSuite gives each test function of a suite its own session.
#ifndef PANELSESSION_H
#define PANELSESSION_H

#include "mainwindow.h"
#include "noticecatcher.h"
#include "ptyrobot.h"
#include "tempcwd.h"

#include <QObject>
#include <QtTest>

#include <memory>

// How opening the port on a pseudo-terminal robot went.
enum class RobotLink { Open, NoPseudoTerminal, DidNotOpen };

// Opens the port for the running Qt Test function: skips the test when this machine
// gives no pseudo-terminal, fails it when the port or its IR frame did not come.
#define OPEN_ROBOT(opening) \
    do { \
        const RobotLink link = (opening); \
        SKIP_WITHOUT_PTY(link != RobotLink::NoPseudoTerminal); \
        QVERIFY2(link == RobotLink::Open, "the port did not open on the pseudo-terminal"); \
    } while (false)

class PanelSession
{
public:
    PanelSession();
    ~PanelSession();

    // Types the path into the Port box and presses Open.
    void open(const QString &path);
    // Opens the port on a new pseudo-terminal robot and takes the IR frame that every
    // Open sends; notices are cleared.
    RobotLink openRobot();

    // Whether the panel has taken in everything the robot wrote: nothing waits in the
    // line or in the port's buffer, so the window has had every read.
    bool repliesTaken() const;
    // What the panel has sent the robot since the last read, once the port has handed
    // the line all it was given: for "this and nothing more" checks.
    QByteArray sent();

    TempCwd cwd;
    NoticeCatcher catcher;
    MainWindow window;
    std::unique_ptr<PtyRobot> robot;
};

// The base of the window suites: every test function starts from a new session, and
// the session's end closes the port before the next one begins. A suite with more to
// set up declares its own init() and calls PanelSuite::init() first.
class PanelSuite : public QObject
{
    Q_OBJECT

protected slots:
    void init();
    void cleanup();

protected:
    std::unique_ptr<PanelSession> m_panel;
    MainWindow *m_window = nullptr;
    NoticeCatcher *m_catcher = nullptr;
};

#endif // PANELSESSION_H
