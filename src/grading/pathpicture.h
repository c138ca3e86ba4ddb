// SPDX-License-Identifier: GPL-3.0-or-later
// The path picture of a run: the world (floor, walls, boxes, lines) with the robot's
// path over it, coloured by its speed or by its distance from the line, a mark at the
// start, at the end and where each lap was completed. As SVG text for the report and
// as a PNG image for documents. Drawn from the run record and the world only.
#ifndef GRADING_PATHPICTURE_H
#define GRADING_PATHPICTURE_H

#include "recordfile.h"

#include "worldmap.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

class QPainter;

namespace Grading {

enum class Colouring { Speed, LineDistance };

struct PictureSettings
{
    Colouring colouring = Colouring::LineDistance;
    QVector<int> lapEnds; // samples at which laps were completed
    double pixelsPerCm = 3;
};

// Distance from the line on a world with lines, speed on one without.
[[nodiscard]] Colouring defaultColouring(const RobotSim::WorldMap &world);

// A standalone SVG document (it can also be put inline in an HTML page).
[[nodiscard]] QByteArray pathSvg(const RobotSim::WorldMap &world, const RecordData &record,
                                 const PictureSettings &settings);
// The world alone (floor, lines, walls, boxes) in floor centimetres, y north, as the
// picture draws it; the scope's map draws its floor with it too.
void drawWorld(QPainter &painter, const RobotSim::WorldMap &world);
// The same picture as an image. Text (the legend's numbers and the lap numbers) is
// drawn only when a QGuiApplication runs, which fonts need.
[[nodiscard]] QImage pathImage(const RobotSim::WorldMap &world, const RecordData &record,
                               const PictureSettings &settings);
// The image as PNG bytes.
[[nodiscard]] QByteArray pathPng(const RobotSim::WorldMap &world, const RecordData &record,
                                 const PictureSettings &settings);
// Writes the picture to `path`, SVG for a name ending in .svg, PNG otherwise, whole or
// not at all (saveFile).
bool writePathPicture(const QString &path, const RobotSim::WorldMap &world,
                      const RecordData &record, const PictureSettings &settings,
                      QString &error);

} // namespace Grading

#endif // GRADING_PATHPICTURE_H
