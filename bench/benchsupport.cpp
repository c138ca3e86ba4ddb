// SPDX-License-Identifier: GPL-3.0-or-later
// The shared benchmark helpers; see benchsupport.h.
#include "benchsupport.h"

#include <QApplication>
#include <QEvent>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_HAVE_CALLGRIND 1
#endif

namespace Bench {

double Samples::percentile(double p) const
{
    if (m_values.isEmpty())
        return 0;
    QVector<double> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank, so the median of an odd count is a measured value.
    const int rank = int(std::ceil(p / 100.0 * sorted.size()));
    return sorted.at(std::clamp(rank - 1, 0, int(sorted.size()) - 1));
}

double Samples::mean() const
{
    if (m_values.isEmpty())
        return 0;
    return std::accumulate(m_values.begin(), m_values.end(), 0.0) / m_values.size();
}

qint64 nowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 processCpuNs()
{
    timespec used;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return qint64(used.tv_sec) * 1000000000 + used.tv_nsec;
}

NoticeDismisser::NoticeDismisser()
{
    qApp->installEventFilter(this);
}

NoticeDismisser::~NoticeDismisser()
{
    qApp->removeEventFilter(this);
}

bool NoticeDismisser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto box = qobject_cast<QMessageBox *>(watched)) {
            ++m_count;
            // Pressed from the box's own event loop, once that runs.
            QPointer<QMessageBox> guarded(box);
            QTimer::singleShot(0, this, [guarded] {
                if (guarded)
                    guarded->done(QMessageBox::Ok);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

FirstPaintWatch::FirstPaintWatch(QWidget *window)
    : m_window(window)
{
    m_window->installEventFilter(this);
}

FirstPaintWatch::~FirstPaintWatch()
{
    m_window->removeEventFilter(this);
}

// The top-level widget is painted first in the pass that paints the whole window and
// flushes it; by the time processEvents() returns from that pass, all of it is done.
bool FirstPaintWatch::wait(int timeoutMs)
{
    const qint64 deadline = nowNs() + qint64(timeoutMs) * 1000000;
    while (!m_painted && nowNs() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return m_painted;
}

bool FirstPaintWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Paint)
        m_painted = true;
    return QObject::eventFilter(watched, event);
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QVector<QPoint> padDragPath()
{
    // The active square is x 73..271, y 86..284; the raster runs 11 pixels past it.
    constexpr int Steps = 100;
    constexpr int Left = 62, Top = 75, Span = 220;
    QVector<QPoint> path;
    path.reserve(Steps * Steps);
    for (int row = 0; row < Steps; ++row) {
        const int y = Top + row * Span / (Steps - 1);
        for (int column = 0; column < Steps; ++column) {
            const int step = row % 2 == 0 ? column : Steps - 1 - column;
            path.append(QPoint(Left + step * Span / (Steps - 1), y));
        }
    }
    return path;
}

namespace Count {

namespace {
bool collecting = false;
}

bool active()
{
#ifdef BENCH_HAVE_CALLGRIND
    return RUNNING_ON_VALGRIND;
#else
    return false;
#endif
}

// The client requests toggle, so each is made only when it changes the state.
void on()
{
#ifdef BENCH_HAVE_CALLGRIND
    if (!collecting)
        CALLGRIND_TOGGLE_COLLECT;
#endif
    collecting = true;
}

void off()
{
#ifdef BENCH_HAVE_CALLGRIND
    if (collecting)
        CALLGRIND_TOGGLE_COLLECT;
#endif
    collecting = false;
}

void dump(const QString &name)
{
#ifdef BENCH_HAVE_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(qPrintable(name));
#else
    Q_UNUSED(name)
#endif
}

} // namespace Count

namespace {

QJsonArray &reportedFigures()
{
    static QJsonArray figures;
    return figures;
}

QJsonObject &reportedTexts()
{
    static QJsonObject texts;
    return texts;
}

} // namespace

void report(const QString &key, double value)
{
    reportedFigures().append(QJsonObject{{QStringLiteral("name"), key},
                                         {QStringLiteral("run_name"), key},
                                         {QStringLiteral("run_type"), QStringLiteral("iteration")},
                                         {QStringLiteral("value"), value}});
}

// Warnings are gathered in a list; any other text is one entry of the context.
void report(const QString &key, const QString &value)
{
    QJsonObject &texts = reportedTexts();
    if (key == QLatin1String("warning")) {
        QJsonArray warnings = texts.value(QStringLiteral("warnings")).toArray();
        warnings.append(value);
        texts.insert(QStringLiteral("warnings"), warnings);
    } else {
        texts.insert(key, value);
    }
}

QByteArray resultsJson()
{
    QJsonObject context = reportedTexts();
    context.insert(QStringLiteral("executable"), QCoreApplication::applicationFilePath());
    context.insert(QStringLiteral("date"),
                   QDateTime::currentDateTime().toString(Qt::ISODate));
    context.insert(QStringLiteral("host_name"), QSysInfo::machineHostName());
    const QJsonObject results{{QStringLiteral("context"), context},
                              {QStringLiteral("benchmarks"), reportedFigures()}};
    return QJsonDocument(results).toJson();
}

void writeResults(const QStringList &arguments)
{
    const QString option = QStringLiteral("--benchmark_out=");
    for (const QString &argument : arguments) {
        if (argument.startsWith(option)) {
            QSaveFile file(argument.mid(option.size()));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(resultsJson());
                if (file.commit())
                    return;
            }
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        }
    }
    const QByteArray json = resultsJson();
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fflush(stdout);
}

} // namespace Bench
