// SPDX-License-Identifier: GPL-3.0-or-later
// The map of the floor and the robot on it.
#include "mapview.h"

#include "runrecord.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Scope {

namespace {

constexpr double BodyRadius = 8;  // cm
constexpr double FloorWidth = 300; // cm, the default world's
constexpr double FloorDepth = 200;
constexpr double Margin = 10; // px around the floor
constexpr double PathStep = 0.5; // cm between kept points of a path

} // namespace

void drawWorld(QPainter &painter, const QString &world, QSizeF &size)
{
    size = QSizeF(FloorWidth, FloorDepth);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 232, 220));
    painter.drawRect(QRectF(QPointF(0, 0), size));
    if (world.isEmpty() || world == QLatin1String("circle")) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(30, 30, 30), 2)); // the line is 2 cm wide
        painter.drawEllipse(QPointF(150, 100), 60, 60);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(90, 70, 50), 3));
    painter.drawRect(QRectF(QPointF(0, 0), size));
}

MapView::MapView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(300, 200);
}

QColor MapView::robotColour()
{
    return QColor(0, 110, 230);
}

QColor MapView::ghostColour()
{
    return QColor(230, 120, 0, 110);
}

void MapView::setRecord(const RunRecord *record)
{
    m_record = record;
    m_path = pathOf(record);
    update();
}

void MapView::setGhost(const RunRecord *ghost)
{
    m_ghost = ghost;
    m_ghostPath = pathOf(ghost);
    update();
}

void MapView::setTime(double seconds)
{
    m_time = seconds;
    update();
}

MapView::Path MapView::pathOf(const RunRecord *record)
{
    Path path;
    if (!record || !record->hasPose)
        return path;
    for (size_t i = 0; i < record->x.size(); ++i) {
        const QPointF point(record->x[i], record->y[i]);
        if (!path.points.isEmpty()) {
            const QPointF step = point - path.points.last();
            if (std::hypot(step.x(), step.y()) < PathStep)
                continue;
        }
        path.points.append(point);
        path.sample.push_back(i);
    }
    return path;
}

QTransform MapView::floorTransform() const
{
    const double scale = std::min((width() - 2 * Margin) / FloorWidth,
                                  (height() - 2 * Margin) / FloorDepth);
    const double left = (width() - scale * FloorWidth) / 2;
    const double top = (height() - scale * FloorDepth) / 2;
    // y runs north on the floor and down on the screen.
    return QTransform(scale, 0, 0, -scale, left, top + scale * FloorDepth);
}

QPointF MapView::toWidget(QPointF floor) const
{
    return floorTransform().map(floor);
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    painter.setTransform(floorTransform());
    QSizeF size;
    drawWorld(painter, m_record ? m_record->world : QString(), size);
    drawRun(painter, m_ghost, m_ghostPath, ghostColour());
    drawRun(painter, m_record, m_path, robotColour());
    painter.restore();
    if (m_record && !m_record->hasPose) {
        painter.setPen(palette().text().color());
        painter.drawText(rect(), Qt::AlignCenter,
                         tr("No pose: this record comes from a real robot,\n"
                            "whose position nobody measures."));
    }
}

void MapView::drawRun(QPainter &painter, const RunRecord *record, const Path &path,
                      const QColor &colour) const
{
    if (!record || !record->hasPose || record->x.empty())
        return;
    const size_t at = sampleAt(record->readings.time, 0, record->readings.size(), m_time);
    const auto shown = std::upper_bound(path.sample.begin(), path.sample.end(), at)
                       - path.sample.begin();
    QColor pathColour = colour;
    pathColour.setAlpha(colour.alpha() / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(pathColour, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(path.points.constData(), static_cast<int>(shown));
    const QPointF centre(record->x[at], record->y[at]);
    const double bearing = record->bearing[at] * M_PI / 180;
    const QPointF ahead(std::sin(bearing), std::cos(bearing)); // clockwise from north
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, BodyRadius, BodyRadius);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + ahead * (BodyRadius - 1));
}

} // namespace Scope
