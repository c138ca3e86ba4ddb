// SPDX-License-Identifier: GPL-3.0-or-later
// The floor seen from above at one moment of a run: the world's walls and line, the
// path driven so far and the robot as a circle with a heading mark, and a second
// run's path and robot faded over it as a ghost. North is up.
#ifndef SCOPE_MAPVIEW_H
#define SCOPE_MAPVIEW_H

#include <QPolygonF>
#include <QWidget>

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

    static QColor robotColour();
    static QColor ghostColour();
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
                 const QColor &colour) const;
    QTransform floorTransform() const;

    const RunRecord *m_record = nullptr;
    const RunRecord *m_ghost = nullptr;
    Path m_path;
    Path m_ghostPath;
    double m_time = 0;
};

// Draws a world's floor, walls and lines in floor coordinates (cm, y north); the
// size of the floor comes back in `size`. Unknown worlds are drawn as a bare floor.
void drawWorld(QPainter &painter, const QString &world, QSizeF &size);

} // namespace Scope

#endif // SCOPE_MAPVIEW_H
