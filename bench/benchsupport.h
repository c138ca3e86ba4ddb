// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the panel's benchmarks: sample statistics, a dismisser for the
// panel's modal notices, a wait for a window's first paint, the process's resident size,
// the scripted drag across the drive pad, and the results written as JSON in Google
// Benchmark's shape. The pseudo-terminal robot and the fresh current folder are
// testkit's (PtyRobot, TempCwd).
#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include "ptyrobot.h"
#include "tempcwd.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVector>

class QWidget;

namespace Bench {

// Timings in nanoseconds; the statistics sort a copy.
class Samples
{
public:
    void add(double value) { m_values.append(value); }
    void append(const Samples &other) { m_values += other.m_values; }
    int count() const { return m_values.size(); }
    double median() const { return percentile(50); }
    double percentile(double p) const;
    double mean() const;

private:
    QVector<double> m_values;
};

// Nanoseconds on the monotonic clock.
qint64 nowNs();
// CPU time used so far by this process, in nanoseconds: unlike the clock, it does not
// run on while other programs have the processor.
qint64 processCpuNs();

// Presses OK on every modal notice as soon as its own event loop runs, and counts them.
class NoticeDismisser : public QObject
{
public:
    NoticeDismisser();
    ~NoticeDismisser() override;
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_count = 0;
};

// Watches a top-level window for its first paint. Install before show().
class FirstPaintWatch : public QObject
{
public:
    explicit FirstPaintWatch(QWidget *window);
    ~FirstPaintWatch() override;
    // Runs the event loop until the window has been painted and flushed once.
    bool wait(int timeoutMs = 10000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_painted = false;
};

// VmRSS of this process in kB, from /proc/self/status.
qint64 residentKb();

// Runs on the offscreen platform unless the caller chose one.
void useOffscreenPlatform();

// The panel's size as its form sets it; the bare window is given the same size so that
// both paint the same area.
constexpr int PanelWidth = 1020;
constexpr int PanelHeight = 625;

// The scripted drag: 10 000 pointer positions in main window coordinates, a serpentine
// raster of 100 rows by 100 columns that reaches past the pad's active square on every
// side, so that it crosses every zone, every no-change band and the outside.
QVector<QPoint> padDragPath();

// Instruction counts under valgrind --tool=callgrind --collect-atstart=no: only what
// runs between on() and off() is collected, and dump() writes it out under a name and
// starts afresh. Outside valgrind, active() is false and the others do nothing.
namespace Count {
bool active();
void on();
void off();
void dump(const QString &name);
} // namespace Count

// The results, written by writeResults() in the shape of Google Benchmark's JSON: a
// "context" object (the program, the date, the host and the texts reported) and a
// "benchmarks" array with one {"name", "run_name", "run_type", "value"} per figure.
void report(const QString &key, double value);
void report(const QString &key, const QString &value);
// Writes the results to the file named by --benchmark_out=FILE among the arguments,
// else to standard output.
void writeResults(const QStringList &arguments);
// The results as writeResults() writes them.
QByteArray resultsJson();

} // namespace Bench

#endif // BENCHSUPPORT_H
