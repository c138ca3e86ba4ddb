// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the robot through the client library, on the worker thread.
#include "livereader.h"

#include <rovanta/robot.h>

#include <QTimer>

#include <cmath>

namespace Scope {

// Reads the robot at a timer's pace in the thread this object has been moved to. The port and the
// timer are made in start() and not here, because the constructor still runs in the creator's
// thread. Each tick calls readSample(), which has readGroup() fill in the chosen groups and emits
// the result. A missing or unreadable reply is settled inside readGroup(), while other robot
// errors climb to readSample(), which closes the port and emits stopped(). The sample type is
// registered so that queued signals can carry it.
LiveReader::LiveReader(const QString &port, int baud) : m_port(port), m_baud(baud)
{
    qRegisterMetaType<Scope::LiveSample>();
}

// Defined here because the header only declares rovanta::Robot, and unique_ptr needs the full type
// to delete it.
LiveReader::~LiveReader() = default;

void LiveReader::start(int rate, unsigned groups)
{
    m_groups = groups;
    try {
        m_robot = std::make_unique<rovanta::Robot>(m_port.toStdString(), m_baud);
    } catch (const rovanta::Error &error) {
        emit stopped(QString::fromStdString(error.what()));
        return;
    }
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &LiveReader::readSample);
    // Sets the interval on the timer just made, so it cannot come earlier.
    setRate(rate);
    m_clock.start();
    m_timer->start();
    emit opened();
}

void LiveReader::setRate(int rate)
{
    // Whole milliseconds: 30 a second gives 33 ms. The lower bound of 1 keeps a rate of 0 from
    // dividing by zero.
    if (m_timer)
        m_timer->setInterval(1000 / std::max(1, rate));
}

void LiveReader::setGroups(unsigned groups)
{
    m_groups = groups;
}

void LiveReader::stop()
{
    // May run twice, once after a failure and again when the page stops; the second time finds
    // nothing to delete or close.
    delete m_timer;
    m_timer = nullptr;
    m_robot.reset();
}

void LiveReader::readSample()
{
    LiveSample sample;
    // Taken before the first request, so all groups share one time although they are read one
    // after another.
    sample.time = m_clock.nsecsElapsed() / 1e9;
    // NaN marks a channel as not read, where 0 would pass for a real value.
    sample.values.fill(NAN);
    try {
        for (Group group : groupsInOrder()) {
            if (m_groups & groupBit(group))
                readGroup(group, sample);
        }
    } catch (const rovanta::Error &error) {
        stop();
        emit stopped(QString::fromStdString(error.what()));
        return;
    }
    emit sampleRead(sample);
}

// Reads one group into the sample; a reply that did not come or did not parse is
// reported and leaves the group empty, anything worse ends the reading.
void LiveReader::readGroup(Group group, LiveSample &sample)
{
    auto &v = sample.values;
    try {
        switch (group) {
        case Group::Lines: {
            const rovanta::LineValues lines = m_robot->lines();
            for (int i = 0; i < rovanta::LineSensorCount; ++i)
                v[FirstLineChannel + i] = static_cast<float>(lines[i]);
            break;
        }
        case Group::Sonar:
            v[SonarChannel] = static_cast<float>(m_robot->sonar());
            break;
        case Group::Compass: {
            const rovanta::Compass compass = m_robot->compass();
            v[CompassChannel] = static_cast<float>(compass.bearing);
            v[CompassChannel + 1] = static_cast<float>(compass.roll);
            v[CompassChannel + 2] = static_cast<float>(compass.pitch);
            break;
        }
        case Group::Battery:
            v[BatteryChannel] = static_cast<float>(m_robot->battery());
            break;
        case Group::Analog:
            // Six separate requests: if the one for input 3 fails, inputs 0 to 2 keep their values
            // and 3 to 5 stay NaN.
            for (int i = 0; i < AnalogCount; ++i)
                v[FirstAnalogChannel + i] = static_cast<float>(m_robot->analog(i).raw);
            break;
        case Group::Button:
            v[ButtonChannel] = static_cast<float>(m_robot->button());
            break;
        case Group::Obstacles: {
            const rovanta::Obstacles obstacles = m_robot->obstacles();
            v[ObstacleLeftChannel] = obstacles.left ? 1 : 0;
            v[ObstacleRightChannel] = obstacles.right ? 1 : 0;
            break;
        }
        }
    } catch (const rovanta::Error &error) {
        if (error.kind() != rovanta::Error::Kind::NoReply
            && error.kind() != rovanta::Error::Kind::BadReply)
            throw;
        emit readFailed(QString::fromStdString(error.what()));
    }
}

} // namespace Scope
