// SPDX-License-Identifier: GPL-3.0-or-later
// The stacked charts of the scope.
#include "plotpanel.h"

#include "reduction.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QLegendMarker>

#include <algorithm>
#include <cmath>

namespace Scope {

namespace {

// Eight colours told apart at a glance, for the eight line sensors at most.
QColor seriesColour(int index)
{
    static const QColor colours[] = {{31, 119, 180}, {255, 127, 14}, {44, 160, 44},
                                     {214, 39, 40},  {148, 103, 189}, {140, 86, 75},
                                     {227, 119, 194}, {127, 127, 127}};
    return colours[index % 8];
}

} // namespace

ChartView::ChartView(QChart *chart, QWidget *parent) : QChartView(chart, parent)
{
    setRubberBand(QChartView::HorizontalRubberBand);
    setMouseTracking(true);
    setMinimumHeight(190);
}

double ChartView::timeAt(const QPointF &position) const
{
    return chart()->mapToValue(chart()->mapFromScene(mapToScene(position.toPoint()))).x();
}

void ChartView::mouseMoveEvent(QMouseEvent *event)
{
    QChartView::mouseMoveEvent(event);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    const QPointF position = event->localPos();
#else
    const QPointF position = event->position();
#endif
    if (chart()->plotArea().contains(position))
        emit hovered(timeAt(position));
}

void ChartView::wheelEvent(QWheelEvent *event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (!(event->modifiers() & Qt::ControlModifier) || steps == 0) {
        // The page of charts scrolls, as any page does under the wheel.
        QWidget *around = parentWidget();
        while (around && !qobject_cast<QAbstractScrollArea *>(around))
            around = around->parentWidget();
        if (around)
            QCoreApplication::sendEvent(
                static_cast<QAbstractScrollArea *>(around)->verticalScrollBar(), event);
        return;
    }
    emit wheeled(timeAt(event->position()), std::pow(0.8, steps));
    event->accept();
}

PlotPanel::PlotPanel(QWidget *parent) : QWidget(parent)
{
    auto *inner = new QWidget;
    m_chartLayout = new QVBoxLayout(inner);
    m_chartLayout->setContentsMargins(0, 0, 0, 0);
    for (Group group : groupsInOrder())
        addChart(group);
    m_scroll = new QScrollArea;
    m_scroll->setWidget(inner);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_values = new QLabel;
    m_values->setWordWrap(true);
    m_values->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_values);
}

PlotPanel::Chart PlotPanel::makeChart(const QString &title)
{
    Chart c;
    c.chart = new QChart;
    c.timeAxis = new QValueAxis;
    c.valueAxis = new QValueAxis;
    c.cursor = new QLineSeries;
    c.chart->setTitle(title);
    c.chart->setMargins(QMargins(2, 2, 2, 2));
    c.chart->addAxis(c.timeAxis, Qt::AlignBottom);
    c.chart->addAxis(c.valueAxis, Qt::AlignLeft);
    c.timeAxis->setLabelFormat(QStringLiteral("%.1f s"));
    c.valueAxis->setLabelFormat(QStringLiteral("%.4g"));
    return c;
}

// Adds the cursor, attaches every series to the axes and puts the chart in the stack.
void PlotPanel::finishChart(Chart &c, bool legend)
{
    c.chart->addSeries(c.cursor);
    c.cursor->setPen(QPen(QColor(200, 0, 0), 1));
    for (QAbstractSeries *series : c.chart->series()) {
        series->attachAxis(c.timeAxis);
        series->attachAxis(c.valueAxis);
    }
    for (auto *marker : c.chart->legend()->markers()) {
        if (marker->series()->name().isEmpty())
            marker->setVisible(false);
    }
    c.chart->legend()->setVisible(legend);
    c.chart->legend()->setAlignment(Qt::AlignTop);
    c.timeAxis->setRange(m_from, m_to);
    c.view = new ChartView(c.chart, this);
    connect(c.timeAxis, &QValueAxis::rangeChanged, this, &PlotPanel::onAxisRange);
    connect(c.view, &ChartView::hovered, this, &PlotPanel::hovered);
    connect(c.view, &ChartView::wheeled, this, &PlotPanel::onWheel);
    // A chart added after the others is laid out later: its series, reduced before to
    // a plot one pixel wide, are reduced again once it has its width. Only then, since
    // new ranges change the axes' labels and so the plot's width again.
    QChart *chart = c.chart;
    connect(chart, &QChart::plotAreaChanged, this, [this, chart](const QRectF &area) {
        for (const Chart &shownChart : m_charts) {
            if (shownChart.chart == chart && shown(shownChart) && area.width() > 1
                && m_columns.value(chart, 0) == 1)
                refreshChart(shownChart);
        }
    }, Qt::QueuedConnection);
}

void PlotPanel::addChart(Group group)
{
    Chart c = makeChart(groupTitle(group));
    c.group = group;
    const std::vector<int> members = channelsOf(group);
    for (size_t i = 0; i < members.size(); ++i) {
        auto *series = new QLineSeries;
        series->setName(QString::fromLatin1(channels()[members[i]].column));
        c.chart->addSeries(series);
        // One pixel wide: wider lines are stroked as outlines, at many times the cost.
        series->setPen(QPen(seriesColour(static_cast<int>(i)), 1));
        m_series[members[i]] = series;
    }
    for (int channel : members) {
        auto *ghost = new QLineSeries;
        c.chart->addSeries(ghost);
        QPen pen(m_series[channel]->pen());
        QColor colour = m_series[channel]->color();
        colour.setAlpha(120);
        pen.setColor(colour);
        pen.setStyle(Qt::DashLine);
        ghost->setPen(pen);
        m_ghost[channel] = ghost;
    }
    finishChart(c, members.size() > 1);
    m_chartLayout->addWidget(c.view);
    m_charts.push_back(c);
}

void PlotPanel::setLogs(const std::vector<LogSeries> *logs,
                        const std::vector<LogSeries> *ghostLogs)
{
    m_logs = logs;
    m_ghostLogs = ghostLogs;
    QStringList names;
    for (size_t i = 0; logs && i < logs->size(); ++i)
        names << logs->at(i).name;
    if (names == m_logNames)
        return; // the same charts: a followed record read again
    m_logNames = names;
    for (auto chart = m_charts.begin(); chart != m_charts.end();) {
        if (chart->log < 0) {
            ++chart;
            continue;
        }
        delete chart->view; // and its chart
        chart = m_charts.erase(chart);
    }
    const int count = logs ? static_cast<int>(logs->size()) : 0;
    for (int i = 0; i < count; ++i) {
        // The program's own values first, above the readings.
        Chart c = makeChart(tr("Logged: %1").arg(logs->at(i).name));
        c.log = i;
        c.logSeries = new QLineSeries;
        c.logSeries->setName(logs->at(i).name);
        c.logSeries->setPen(QPen(seriesColour(0), 1)); // not the cursor's red
        c.chart->addSeries(c.logSeries);
        c.logGhost = new QLineSeries;
        QColor colour = seriesColour(0);
        colour.setAlpha(120);
        c.logGhost->setPen(QPen(colour, 1, Qt::DashLine));
        c.chart->addSeries(c.logGhost);
        finishChart(c, false);
        m_chartLayout->insertWidget(i, c.view);
        m_charts.push_back(c);
    }
}

QXYSeries *PlotPanel::logSeries(const QString &name) const
{
    for (const Chart &chart : m_charts) {
        if (chart.log >= 0 && m_logs->at(chart.log).name == name)
            return chart.logSeries;
    }
    return nullptr;
}

bool PlotPanel::shown(const Chart &chart) const
{
    return chart.log >= 0 || (m_groups & groupBit(chart.group));
}

void PlotPanel::setGroups(unsigned groups)
{
    m_groups = groups;
    for (const Chart &chart : m_charts)
        chart.view->setVisible(shown(chart));
    refresh();
}

void PlotPanel::setData(const SampleColumns *data, size_t begin, size_t end)
{
    m_data = data;
    m_begin = begin;
    m_end = end;
}

void PlotPanel::setGhost(const SampleColumns *ghost, const QString &name)
{
    m_ghostData = ghost;
    m_ghostName = name;
}

void PlotPanel::setTimeLimits(double from, double to)
{
    m_lowest = from;
    m_highest = to;
}

void PlotPanel::setTimeRange(double from, double to)
{
    if (to <= from)
        to = from + 1;
    if (m_lowest < m_highest) {
        const double span = std::min(to - from, m_highest - m_lowest);
        from = std::clamp(from, m_lowest, m_highest - span);
        to = from + span;
    }
    m_from = from;
    m_to = to;
    applyTimeRange();
}

void PlotPanel::applyTimeRange()
{
    m_settingRange = true;
    for (const Chart &chart : m_charts)
        chart.timeAxis->setRange(m_from, m_to);
    m_settingRange = false;
}

void PlotPanel::onAxisRange(qreal from, qreal to)
{
    if (m_settingRange || (from == m_from && to == m_to))
        return;
    setTimeRange(from, to);
    refresh();
    emit userZoomed();
}

void PlotPanel::onWheel(double time, double factor)
{
    setTimeRange(time - (time - m_from) * factor, time + (m_to - time) * factor);
    refresh();
    emit userZoomed();
}

void PlotPanel::refresh()
{
    for (const Chart &chart : m_charts) {
        if (shown(chart))
            refreshChart(chart);
    }
    updateValues();
}

void PlotPanel::refreshChart(const Chart &chart)
{
    const int columns = std::max(1, static_cast<int>(chart.chart->plotArea().width()));
    m_columns[chart.chart] = columns;
    double low = INFINITY;
    double high = -INFINITY;
    auto plot = [&](QLineSeries *series, const double *time, const float *value,
                    size_t count) {
        const QVector<QPointF> points = reduceToColumns(time, value, count, m_from, m_to,
                                                        columns);
        for (const QPointF &point : points) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
        series->replace(points);
    };
    auto fill = [&](QLineSeries *series, const SampleColumns *data, size_t begin, size_t end,
                    int channel) {
        if (!data || end <= begin)
            return series->clear();
        plot(series, data->time.data() + begin, data->values[channel].data() + begin,
             end - begin);
    };
    auto fillLog = [&](QLineSeries *series, const std::vector<LogSeries> *logs) {
        series->clear();
        for (size_t i = 0; logs && i < logs->size(); ++i) {
            const LogSeries &log = logs->at(i);
            if (log.name == m_logs->at(chart.log).name)
                plot(series, log.time.data(), log.value.data(), log.time.size());
        }
    };
    if (chart.log >= 0) {
        fillLog(chart.logSeries, m_logs);
        fillLog(chart.logGhost, m_ghostLogs);
    }
    for (int channel : chart.log >= 0 ? std::vector<int>() : channelsOf(chart.group)) {
        fill(m_series[channel], m_data, m_begin, m_end, channel);
        // A real robot's record has only the readings its program asked for: the ghost
        // is drawn beside those.
        const auto read = [&](const std::vector<float> &values) {
            return std::any_of(values.begin() + long(m_begin), values.begin() + long(m_end),
                               [](float value) { return !std::isnan(value); });
        };
        const size_t ghostEnd =
            m_ghostData && (!m_data || read(m_data->values[channel])) ? m_ghostData->size() : 0;
        fill(m_ghost[channel], m_ghostData, 0, ghostEnd, channel);
    }
    if (!std::isfinite(low)) {
        low = 0;
        high = 1;
    }
    const double margin = std::max(0.5, (high - low) * 0.05);
    chart.valueAxis->setRange(low - margin, high + margin);
    placeCursor(chart);
}

void PlotPanel::setCursorTime(double time)
{
    m_cursor = time;
    for (const Chart &chart : m_charts) {
        if (shown(chart))
            placeCursor(chart);
    }
    updateValues();
}

void PlotPanel::placeCursor(const Chart &chart)
{
    chart.cursor->replace(QVector<QPointF>{QPointF(m_cursor, chart.valueAxis->min()),
                                           QPointF(m_cursor, chart.valueAxis->max())});
}

QString PlotPanel::valuesText() const
{
    QString text = tr("t = %1 s").arg(m_cursor, 0, 'f', 2);
    text += valuesOf(m_data, m_begin, m_end, m_logs);
    if (m_ghostData) {
        const QString ghost = valuesOf(m_ghostData, 0, m_ghostData->size(), m_ghostLogs);
        if (!ghost.isEmpty())
            text += tr("\nghost %1:%2").arg(m_ghostName, ghost);
    }
    return text;
}

QString PlotPanel::valuesOf(const SampleColumns *data, size_t begin, size_t end,
                            const std::vector<LogSeries> *logs) const
{
    QString text;
    if (logs) {
        for (const LogSeries &log : *logs) {
            const size_t at = sampleAt(log.time, 0, log.time.size(), m_cursor);
            if (!log.time.empty() && log.time[at] <= m_cursor)
                text += QStringLiteral("   %1 %2").arg(log.name).arg(double(log.value[at]));
        }
    }
    if (!data || end <= begin)
        return text;
    const size_t at = sampleAt(data->time, begin, end, m_cursor);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (!(m_groups & groupBit(channels()[channel].group)))
            continue;
        // A record of a real robot has each reading at its own time: take the latest.
        size_t i = at;
        while (i > begin && std::isnan(data->values[channel][i]) && at - i < 1000)
            --i;
        const float value = data->values[channel][i];
        if (!std::isnan(value))
            text += QStringLiteral("   %1 %2").arg(QLatin1String(channels()[channel].column))
                        .arg(static_cast<double>(value));
    }
    return text;
}

void PlotPanel::updateValues()
{
    m_values->setText(valuesText());
}

} // namespace Scope
