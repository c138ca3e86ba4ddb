// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm's two ways to wake up.
#include "alarm.h"

#include <QSocketNotifier>

#include <algorithm>
#include <limits>

#include <unistd.h>
#if defined(__linux__)
#include <sys/timerfd.h>
#endif

Alarm::Alarm(QObject *parent) : QObject(parent)
{
    // The QTimer is set up on Linux too: set() falls back on it when no timerfd could be created
    // and m_fd stays -1.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Alarm::rang);
#if defined(__linux__)
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            // Reading the count also clears the descriptor's readable state; left unread, it would
            // wake the notifier again and again.
            quint64 expirations = 0;
            if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations)
                emit rang();
        });
    }
#endif
}

Alarm::~Alarm()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Alarm::set(qint64 delayNs)
{
#if defined(__linux__)
    if (m_fd >= 0) {
        // A zero time would disarm the timer instead of ringing it.
        const qint64 delay = std::max<qint64>(delayNs, 1);
        // The zeroed it_interval makes it ring once. A delay of 1500000000 ns splits into 1 s and
        // 500000000 ns.
        itimerspec when{};
        when.it_value.tv_sec = time_t(delay / 1000000000);
        when.it_value.tv_nsec = long(delay % 1000000000);
        ::timerfd_settime(m_fd, 0, &when, nullptr);
        return;
    }
#endif
    // Rounds up, so it never asks for less than the delay: 1000001 ns becomes 2 ms.
    const qint64 ms = (std::max<qint64>(delayNs, 0) + 999999) / 1000000;
    m_timer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}
