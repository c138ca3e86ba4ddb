// SPDX-License-Identifier: GPL-3.0-or-later
// The map of the floor and the robot on it.
#include "mapview.h"

#include "runrecord.h"

#include "rovanta/grading/pathpicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace Scope {

namespace {

constexpr double BodyRadius = 8;  // cm
constexpr double Margin = 10; // px around the floor
constexpr double PathStep = 0.5; // cm between kept points of a path

} // namespace

RobotSim::WorldLoad findWorld(const RunRecord &record)
{
    const QString name = record.world.isEmpty() ? QStringLiteral("circle") : record.world;
    if (RobotSim::isBuiltInWorld(name.toStdString()) || name.contains(QLatin1Char('/'))
        || name.endsWith(QLatin1String(".json")))
        return RobotSim::loadWorld(name.toStdString());
    const QString file = name + QStringLiteral(".json");
    for (const QString &folder : {QFileInfo(record.path).absolutePath(), QDir::currentPath()}) {
        const QString path = QDir(folder).filePath(file);
        if (QFileInfo::exists(path))
            return RobotSim::loadWorld(path.toStdString());
    }
    return RobotSim::WorldLoad::failure(
        QCoreApplication::translate(
            "MapView", "world \"%1\" not found: it is not built in, and there is no %2 "
                       "beside the record or in the current folder; the path is shown alone")
            .arg(name, file)
            .toStdString());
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
    // A followed record is set again as it grows: its world is looked up once.
    const QString key = record && record->hasPose
                            ? record->world + QLatin1Char('\n') + QFileInfo(record->path).absolutePath()
                            : QString();
    if (key != m_worldKey || key.isEmpty()) {
        m_worldKey = key;
        m_world.reset();
        m_worldProblem.clear();
        if (record && record->hasPose) {
            const RobotSim::WorldLoad load = findWorld(*record);
            if (load)
                m_world = *load;
            m_worldProblem = QString::fromStdString(load.error());
        }
    }
    if (m_world)
        m_floor = QRectF(0, 0, m_world->width, m_world->depth);
    else if (m_path.points.size() > 1)
        m_floor = m_path.points.boundingRect().adjusted(-20, -20, 20, 20);
    else
        m_floor = QRectF(0, 0, 300, 200);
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
    const double scale = std::min((width() - 2 * Margin) / m_floor.width(),
                                  (height() - 2 * Margin) / m_floor.height());
    const double left = (width() - scale * m_floor.width()) / 2 - scale * m_floor.left();
    const double top = (height() - scale * m_floor.height()) / 2;
    // y runs north on the floor and down on the screen.
    return QTransform(scale, 0, 0, -scale, left, top + scale * m_floor.bottom());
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
    if (m_world)
        Grading::drawWorld(painter, *m_world);
    drawRun(painter, m_ghost, m_ghostPath, ghostColour());
    drawRun(painter, m_record, m_path, robotColour());
    painter.restore();
    painter.setPen(palette().text().color());
    if (m_record && !m_record->hasPose)
        painter.drawText(rect(), Qt::AlignCenter,
                         tr("No pose: this record comes from a real robot,\n"
                            "whose position nobody measures."));
    else if (!m_worldProblem.isEmpty())
        painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignTop | Qt::TextWordWrap,
                         m_worldProblem);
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
