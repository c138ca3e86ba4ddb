// SPDX-License-Identifier: GPL-3.0-or-later
// The shared panel session and the base of the window suites.
#include "panelsession.h"
#include "robotport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSerialPort>

PanelSession::PanelSession()
{
    window.show();
}

PanelSession::~PanelSession()
{
    robotPort.close();
}

void PanelSession::open(const QString &path)
{
    window.findChild<QComboBox *>("cb_serial")->setEditText(path);
    window.findChild<QAbstractButton *>("bt_open")->click();
}

RobotLink PanelSession::openRobot()
{
    robot = std::make_unique<PtyRobot>();
    if (!robot->isValid())
        return RobotLink::NoPseudoTerminal;
    open(robot->path());
    const QByteArray irOn = QByteArray::fromHex("AAFFF801") + QByteArray(15, '\0');
    const QByteArray sent = robot->read(irOn.size());
    const bool opened = robotPort.isOpen() && sent == irOn;
    if (!opened) {
        qWarning("opening %s: %s; sent %s; notices: %s", qPrintable(robot->path()),
                 qPrintable(robotPort.errorString()), sent.toHex(' ').constData(),
                 qPrintable(catcher.texts().join(" | ")));
    }
    catcher.clear();
    return opened ? RobotLink::Open : RobotLink::DidNotOpen;
}

bool PanelSession::repliesTaken() const
{
    return !robot->holdsUnread() && robotPort.bytesAvailable() == 0;
}

QByteArray PanelSession::sent()
{
    // The port writes its buffer out from the event loop. Bytes it still held would
    // reach the robot later, so they spoil the result rather than go unseen.
    if (!QTest::qWaitFor([] { return robotPort.bytesToWrite() == 0; })) {
        qWarning("the port still holds %lld bytes", robotPort.bytesToWrite());
        return robot->readWritten() + QByteArray(int(robotPort.bytesToWrite()), '?');
    }
    return robot->readWritten();
}

void PanelSuite::init()
{
    m_panel = std::make_unique<PanelSession>();
    m_window = &m_panel->window;
    m_catcher = &m_panel->catcher;
}

void PanelSuite::cleanup()
{
    m_panel.reset();
    m_window = nullptr;
    m_catcher = nullptr;
}
