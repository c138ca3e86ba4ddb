// SPDX-License-Identifier: GPL-3.0-or-later
// The readings against time: one chart per group of readings and one per value the
// program logged, stacked, sharing one time axis. The wheel scrolls the stack; zoom
// with the rubber band or Ctrl and the wheel (right click zooms out), within the
// record's time when it has limits. A cursor line with the values at it (the ghost's
// beside them), an optional ghost run drawn dashed in each channel the record has too. The series
// are rebuilt whole from the samples, reduced to the charts' pixel columns, whenever
// the data or the time range changes.
#ifndef SCOPE_PLOTPANEL_H
#define SCOPE_PLOTPANEL_H

#include "channels.h"
#include "runrecord.h"

#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace Scope {

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
using QtCharts::QAbstractSeries;
using QtCharts::QChart;
using QtCharts::QChartView;
using QtCharts::QLineSeries;
using QtCharts::QValueAxis;
using QtCharts::QXYSeries;
#endif

// A chart view that reports the time under the mouse and zooms time with Ctrl and the
// wheel; the wheel alone goes on to the scroll area round the charts.
class ChartView : public QChartView
{
    Q_OBJECT

public:
    ChartView(QChart *chart, QWidget *parent);

signals:
    void hovered(double time);
    void wheeled(double time, double factor);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double timeAt(const QPointF &position) const;
};

class PlotPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PlotPanel(QWidget *parent = nullptr);

    // Which groups have a chart shown (a mask of groupBit()).
    void setGroups(unsigned groups);
    // The samples in [begin, end) of `data`, which must outlive its use here.
    void setData(const SampleColumns *data, size_t begin, size_t end);
    // The ghost's samples and the name it goes by in the values row.
    void setGhost(const SampleColumns *ghost, const QString &name = QString());
    // The logged values, one chart each (the ghost's of the same name dashed on it).
    void setLogs(const std::vector<LogSeries> *logs, const std::vector<LogSeries> *ghostLogs);
    // The time range never leaves [from, to] once this is set (from > to: no limits).
    void setTimeLimits(double from, double to);
    void setTimeRange(double from, double to);
    double timeFrom() const { return m_from; }
    double timeTo() const { return m_to; }
    void setCursorTime(double time);
    double cursorTime() const { return m_cursor; }
    // Rebuilds the series from the data for the present time range.
    void refresh();

    QXYSeries *series(int channel) const { return m_series[channel]; }
    QXYSeries *ghostSeries(int channel) const { return m_ghost[channel]; }
    // The chart of a logged value, or null.
    QXYSeries *logSeries(const QString &name) const;
    QScrollArea *scrollArea() const { return m_scroll; }
    QString valuesText() const;

signals:
    void hovered(double time);
    // The time range was changed by the mouse.
    void userZoomed();

private:
    struct Chart
    {
        Group group = Group::Lines;
        int log = -1; // the index of the logged value it plots, or -1 for a group's
        QChart *chart = nullptr;
        ChartView *view = nullptr;
        QValueAxis *timeAxis = nullptr;
        QValueAxis *valueAxis = nullptr;
        QLineSeries *cursor = nullptr;
        QLineSeries *logSeries = nullptr;
        QLineSeries *logGhost = nullptr;
    };

    Chart makeChart(const QString &title);
    void finishChart(Chart &c, bool legend);
    void addChart(Group group);
    bool shown(const Chart &chart) const;
    void onAxisRange(qreal from, qreal to);
    void onWheel(double time, double factor);
    void applyTimeRange();
    void refreshChart(const Chart &chart);
    void placeCursor(const Chart &chart);
    void updateValues();
    QString valuesOf(const SampleColumns *data, size_t begin, size_t end,
                     const std::vector<LogSeries> *logs) const;

    std::vector<Chart> m_charts;
    QVBoxLayout *m_chartLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    const std::vector<LogSeries> *m_logs = nullptr;
    const std::vector<LogSeries> *m_ghostLogs = nullptr;
    QHash<const QChart *, int> m_columns; // the width each chart's series were reduced to
    QStringList m_logNames; // of the log charts, in their order
    QString m_ghostName;
    double m_lowest = 1;
    double m_highest = 0;
    std::array<QLineSeries *, ChannelCount> m_series{};
    std::array<QLineSeries *, ChannelCount> m_ghost{};
    QLabel *m_values = nullptr;
    const SampleColumns *m_data = nullptr;
    const SampleColumns *m_ghostData = nullptr;
    size_t m_begin = 0;
    size_t m_end = 0;
    unsigned m_groups = ~0u;
    double m_from = 0;
    double m_to = 10;
    double m_cursor = 0;
    bool m_settingRange = false;
};

} // namespace Scope

#endif // SCOPE_PLOTPANEL_H
