// SPDX-License-Identifier: GPL-3.0-or-later
// A one-shot wake-up for the event loop, finer than Qt's timers: wire times at 115200
// baud are fractions of a millisecond, and a reply that waits a whole extra millisecond
// for its timer would arrive later than the wire allows. On Linux it is a timerfd
// watched by a socket notifier; elsewhere a precise QTimer, rounded up to the next
// millisecond.
#ifndef ROBOTSIM_ALARM_H
#define ROBOTSIM_ALARM_H

#include <QObject>
#include <QTimer>

class QSocketNotifier;

class Alarm : public QObject
{
    Q_OBJECT

public:
    explicit Alarm(QObject *parent = nullptr);
    ~Alarm() override;

    // Rings once after `delayNs` nanoseconds (at once for 0 or less), replacing any
    // earlier setting.
    void set(qint64 delayNs);

signals:
    void rang();

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_timer;
};

#endif // ROBOTSIM_ALARM_H
