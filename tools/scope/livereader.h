// SPDX-License-Identifier: GPL-3.0-or-later
// The robot read on a worker thread: one rovanta::Robot, made, used and closed in
// that thread only, reads the chosen groups of readings at the chosen rate and hands
// each sample to the GUI through a queued signal. A reading that fails is reported
// and left out of its sample; a port that fails or goes away ends the reading.
#ifndef SCOPE_LIVEREADER_H
#define SCOPE_LIVEREADER_H

#include "channels.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace rovanta {
class Robot;
}

namespace Scope {

struct LiveSample
{
    double time = 0; // seconds since the port opened
    std::array<float, ChannelCount> values{};
};

class LiveReader : public QObject
{
    Q_OBJECT

public:
    LiveReader(const QString &port, int baud);
    ~LiveReader() override;

public slots:
    // Opens the port and starts reading; emits opened() or stopped().
    void start(int rate, unsigned groups);
    void setRate(int rate);
    void setGroups(unsigned groups);
    // Closes the port.
    void stop();

signals:
    void opened();
    void sampleRead(const Scope::LiveSample &sample);
    void readFailed(const QString &message);
    // The reading ended: an empty message when asked to, else why.
    void stopped(const QString &message);

private:
    void readSample();
    void readGroup(Group group, LiveSample &sample);

    QString m_port;
    int m_baud;
    unsigned m_groups = 0;
    std::unique_ptr<rovanta::Robot> m_robot;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_clock;
};

} // namespace Scope

Q_DECLARE_METATYPE(Scope::LiveSample)

#endif // SCOPE_LIVEREADER_H
