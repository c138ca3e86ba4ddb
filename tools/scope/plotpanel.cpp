// SPDX-License-Identifier: GPL-3.0-or-later
// The stacked charts of the scope.
#include "plotpanel.h"

#include "reduction.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QLegendMarker>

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
    if (steps == 0)
        return;
    emit wheeled(timeAt(event->position()), std::pow(0.8, steps));
    event->accept();
}

PlotPanel::PlotPanel(QWidget *parent) : QWidget(parent)
{
    auto *inner = new QWidget;
    auto *charts = new QVBoxLayout(inner);
    charts->setContentsMargins(0, 0, 0, 0);
    for (Group group : groupsInOrder())
        addChart(group, charts);
    auto *scroll = new QScrollArea;
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_values = new QLabel;
    m_values->setWordWrap(true);
    m_values->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll, 1);
    layout->addWidget(m_values);
}

void PlotPanel::addChart(Group group, QVBoxLayout *layout)
{
    Chart c{group, new QChart, nullptr, new QValueAxis, new QValueAxis, new QLineSeries};
    c.chart->setTitle(groupTitle(group));
    c.chart->setMargins(QMargins(2, 2, 2, 2));
    c.chart->addAxis(c.timeAxis, Qt::AlignBottom);
    c.chart->addAxis(c.valueAxis, Qt::AlignLeft);
    c.timeAxis->setLabelFormat(QStringLiteral("%.1f s"));
    c.valueAxis->setLabelFormat(QStringLiteral("%.4g"));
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
    c.chart->legend()->setVisible(members.size() > 1);
    c.chart->legend()->setAlignment(Qt::AlignTop);
    c.view = new ChartView(c.chart, this);
    connect(c.timeAxis, &QValueAxis::rangeChanged, this, &PlotPanel::onAxisRange);
    connect(c.view, &ChartView::hovered, this, &PlotPanel::hovered);
    connect(c.view, &ChartView::wheeled, this, &PlotPanel::onWheel);
    layout->addWidget(c.view);
    m_charts.push_back(c);
}

void PlotPanel::setGroups(unsigned groups)
{
    m_groups = groups;
    for (const Chart &chart : m_charts)
        chart.view->setVisible(groups & groupBit(chart.group));
    refresh();
}

void PlotPanel::setData(const SampleColumns *data, size_t begin, size_t end)
{
    m_data = data;
    m_begin = begin;
    m_end = end;
}

void PlotPanel::setGhost(const SampleColumns *ghost)
{
    m_ghostData = ghost;
}

void PlotPanel::setTimeRange(double from, double to)
{
    m_from = from;
    m_to = to > from ? to : from + 1;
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
        if (m_groups & groupBit(chart.group))
            refreshChart(chart);
    }
    updateValues();
}

void PlotPanel::refreshChart(const Chart &chart)
{
    const int columns = std::max(1, static_cast<int>(chart.chart->plotArea().width()));
    double low = INFINITY;
    double high = -INFINITY;
    auto fill = [&](QLineSeries *series, const SampleColumns *data, size_t begin, size_t end,
                    int channel) {
        QVector<QPointF> points;
        if (data && end > begin)
            points = reduceToColumns(data->time.data() + begin,
                                     data->values[channel].data() + begin, end - begin,
                                     m_from, m_to, columns);
        for (const QPointF &point : points) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
        series->replace(points);
    };
    for (int channel : channelsOf(chart.group)) {
        fill(m_series[channel], m_data, m_begin, m_end, channel);
        fill(m_ghost[channel], m_ghostData, 0, m_ghostData ? m_ghostData->size() : 0, channel);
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
        if (m_groups & groupBit(chart.group))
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
    if (!m_data || m_end <= m_begin)
        return text;
    const size_t at = sampleAt(m_data->time, m_begin, m_end, m_cursor);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        if (!(m_groups & groupBit(channels()[channel].group)))
            continue;
        // A record of a real robot has each reading at its own time: take the latest.
        size_t i = at;
        while (i > m_begin && std::isnan(m_data->values[channel][i]) && at - i < 1000)
            --i;
        const float value = m_data->values[channel][i];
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
