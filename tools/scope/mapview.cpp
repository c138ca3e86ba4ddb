// SPDX-License-Identifier: GPL-3.0-or-later
// The map of the floor and the robot on it.
#include "mapview.h"

#include "runrecord.h"

#include "rovanta/grading/pathpicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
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
    lookUpWorld();
}

void MapView::setGhost(const RunRecord *ghost)
{
    m_ghost = ghost;
    m_ghostPath = pathOf(ghost);
    lookUpWorld();
}

const RunRecord *MapView::posed() const
{
    if (m_record && !m_record->hasPose && m_ghost && m_ghost->hasPose)
        return m_ghost;
    return m_record;
}

void MapView::lookUpWorld()
{
    const RunRecord *record = posed();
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
    const Path &path = record == m_record ? m_path : m_ghostPath;
    if (m_world)
        m_floor = QRectF(0, 0, m_world->width, m_world->depth);
    else if (path.points.size() > 1)
        m_floor = path.points.boundingRect().adjusted(-20, -20, 20, 20);
    else
        m_floor = QRectF(0, 0, 300, 200);
    update();
}

QStringList MapView::legend() const
{
    if (!m_ghost)
        return {};
    const QString name = m_record ? QFileInfo(m_record->path).fileName() : QString();
    QStringList lines;
    if (m_record)
        lines << (m_record->hasPose ? name : tr("%1: no pose (a real robot)").arg(name));
    lines << tr("%1 (ghost)").arg(QFileInfo(m_ghost->path).fileName());
    return lines;
}

int MapView::ghostPointsShown() const
{
    return pointsShown(m_ghost, m_ghostPath);
}

int MapView::pointsShown(const RunRecord *record, const Path &path) const
{
    if (!record || !record->hasPose || record->x.empty())
        return 0;
    const size_t at = sampleAt(record->readings.time, 0, record->readings.size(), m_time);
    return int(std::upper_bound(path.sample.begin(), path.sample.end(), at) - path.sample.begin());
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
    drawRun(painter, m_ghost, m_ghostPath, ghostColour(), Qt::DashLine);
    drawRun(painter, m_record, m_path, robotColour(), Qt::SolidLine);
    painter.restore();
    painter.setPen(palette().text().color());
    if (m_ghost)
        drawLegend(painter);
    else if (m_record && !m_record->hasPose)
        painter.drawText(rect(), Qt::AlignCenter,
                         tr("No pose: this record comes from a real robot,\n"
                            "whose position nobody measures."));
    else if (!m_worldProblem.isEmpty())
        painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignTop | Qt::TextWordWrap,
                         m_worldProblem);
}

void MapView::drawRun(QPainter &painter, const RunRecord *record, const Path &path,
                      const QColor &colour, Qt::PenStyle style) const
{
    if (!record || !record->hasPose || record->x.empty())
        return;
    const size_t at = sampleAt(record->readings.time, 0, record->readings.size(), m_time);
    const int shown = pointsShown(record, path);
    QColor pathColour = colour;
    pathColour.setAlpha(colour.alpha() / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(pathColour, 3.0, style, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(path.points.constData(), shown);
    const QPointF centre(record->x[at], record->y[at]);
    const double bearing = record->bearing[at] * M_PI / 180;
    const QPointF ahead(std::sin(bearing), std::cos(bearing)); // clockwise from north
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, BodyRadius, BodyRadius);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + ahead * (BodyRadius - 1));
}

// The two files in the top right corner, each beside a stroke of its path's colour and
// style, the world's problem (if any) below them.
void MapView::drawLegend(QPainter &painter) const
{
    const QStringList lines = legend();
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int stroke = 24;
    const int step = metrics.height() + 2;
    QRect box(0, 0, width + stroke + 16, step * lines.size() + 6);
    box.moveTopRight(rect().topRight() + QPoint(-6, 4));
    QColor back = palette().window().color();
    back.setAlpha(220);
    painter.fillRect(box, back);
    for (int i = 0; i < lines.size(); ++i) {
        const bool ghost = i == lines.size() - 1;
        const int y = box.top() + 3 + i * step + step / 2;
        QColor colour = ghost ? ghostColour() : robotColour();
        if (!ghost && m_record && !m_record->hasPose)
            colour = palette().text().color();
        painter.setPen(QPen(colour, 3.0, ghost ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(box.left() + 5, y, box.left() + 5 + stroke, y);
        painter.setPen(palette().text().color());
        painter.drawText(QRect(box.left() + stroke + 10, y - step / 2, width + 4, step),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
    if (!m_worldProblem.isEmpty())
        painter.drawText(rect().adjusted(6, box.bottom() + 4, -6, -4),
                         Qt::AlignTop | Qt::TextWordWrap, m_worldProblem);
}

} // namespace Scope
