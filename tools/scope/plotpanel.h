// SPDX-License-Identifier: GPL-3.0-or-later
// The readings against time: one chart per group of readings, stacked, sharing one
// time axis. Zoom with the rubber band or the wheel (right click zooms out), a
// cursor line with the values at it, an optional ghost run drawn dashed. The series
// are rebuilt whole from the samples, reduced to the charts' pixel columns, whenever
// the data or the time range changes.
#ifndef SCOPE_PLOTPANEL_H
#define SCOPE_PLOTPANEL_H

#include "channels.h"

#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QWidget>

#include <vector>

class QLabel;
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

// A chart view that reports the time under the mouse and zooms time with the wheel.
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
    void setGhost(const SampleColumns *ghost);
    void setTimeRange(double from, double to);
    double timeFrom() const { return m_from; }
    double timeTo() const { return m_to; }
    void setCursorTime(double time);
    double cursorTime() const { return m_cursor; }
    // Rebuilds the series from the data for the present time range.
    void refresh();

    QXYSeries *series(int channel) const { return m_series[channel]; }
    QXYSeries *ghostSeries(int channel) const { return m_ghost[channel]; }
    QString valuesText() const;

signals:
    void hovered(double time);
    // The time range was changed by the mouse.
    void userZoomed();

private:
    struct Chart
    {
        Group group;
        QChart *chart;
        ChartView *view;
        QValueAxis *timeAxis;
        QValueAxis *valueAxis;
        QLineSeries *cursor;
    };

    void addChart(Group group, QVBoxLayout *layout);
    void onAxisRange(qreal from, qreal to);
    void onWheel(double time, double factor);
    void applyTimeRange();
    void refreshChart(const Chart &chart);
    void placeCursor(const Chart &chart);
    void updateValues();

    std::vector<Chart> m_charts;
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
