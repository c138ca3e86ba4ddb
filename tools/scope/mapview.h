// SPDX-License-Identifier: GPL-3.0-or-later
// The floor seen from above at one moment of a run: the world's walls and line, the
// path driven so far and the robot as a circle with a heading mark, and a second
// run's path (dashed) and robot faded over it as a ghost, with a legend naming the two
// files. North is up. The world is the one the record names (the ghost's, for a record
// without a pose), drawn as the simulator reads it and the path pictures draw it.
#ifndef SCOPE_MAPVIEW_H
#define SCOPE_MAPVIEW_H

#include "rovanta/sim/worldmap.h"

#include <QPolygonF>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace Scope {

struct RunRecord;

class MapView : public QWidget
{
    Q_OBJECT

public:
    explicit MapView(QWidget *parent = nullptr);

    // The record (null for none) whose run is shown, and the ghost laid over it.
    void setRecord(const RunRecord *record);
    void setGhost(const RunRecord *ghost);
    void setTime(double seconds);

    // The world drawn, if the record's was found, and why it was not.
    const std::optional<RobotSim::WorldMap> &world() const { return m_world; }
    QString worldProblem() const { return m_worldProblem; }

    static QColor robotColour();
    static QColor ghostColour();
    // The legend's lines, the record's first, while a ghost is shown; empty otherwise.
    QStringList legend() const;
    // The points of the ghost's path drawn at the present time.
    int ghostPointsShown() const;
    // Where a floor point (cm) is drawn in the widget.
    QPointF toWidget(QPointF floor) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // A run's path, thinned to points a few millimetres apart, with each point's sample.
    struct Path
    {
        QPolygonF points;
        std::vector<size_t> sample;
    };

    static Path pathOf(const RunRecord *record);
    void drawRun(QPainter &painter, const RunRecord *record, const Path &path,
                 const QColor &colour, Qt::PenStyle style) const;
    void drawLegend(QPainter &painter) const;
    void lookUpWorld();
    // How many of the path's points are driven by the present time.
    int pointsShown(const RunRecord *record, const Path &path) const;
    // The record whose pose and world the map is laid out by.
    const RunRecord *posed() const;
    QTransform floorTransform() const;

    std::optional<RobotSim::WorldMap> m_world;
    QString m_worldProblem;
    QString m_worldKey; // the world's name and the record's folder it was looked up for
    QRectF m_floor{0, 0, 300, 200};
    const RunRecord *m_record = nullptr;
    const RunRecord *m_ghost = nullptr;
    Path m_path;
    Path m_ghostPath;
    double m_time = 0;
};

// The world a record names: a built-in one, a world file the name gives, or NAME.json
// beside the record or in the current folder; the circle for a record that names none.
RobotSim::WorldLoad findWorld(const RunRecord &record);

} // namespace Scope

#endif // SCOPE_MAPVIEW_H
