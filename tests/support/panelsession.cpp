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
    catcher.clear();
    return robotPort.isOpen() && sent == irOn ? RobotLink::Open : RobotLink::DidNotOpen;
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
