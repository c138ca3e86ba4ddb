// SPDX-License-Identifier: GPL-3.0-or-later
// The path picture of a run: the world (floor, walls, boxes, lines) with the robot's
// path over it, coloured by its speed or by its distance from the line, a mark at the
// start, at the end (a cross where the program crashed or failed, as the record's end
// row tells) and where each lap was completed, and below it a legend: the world, the
// program and the run's time, the colour scale, and what each mark shown means. As SVG
// text for the report and as a PNG image for documents. Drawn from the run record, the
// world and the settings only.
#ifndef GRADING_PATHPICTURE_H
#define GRADING_PATHPICTURE_H

#include "rovanta/scoring/recordfile.h"

#include "rovanta/sim/worldmap.h"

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
    std::vector<int> lapEnds; // samples at which laps were completed
    double pixelsPerCm = 3;
    QString program; // named in the legend when not empty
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
// Whether `path` names a picture that writePathPicture writes: .svg or .png, in any case.
[[nodiscard]] bool isPictureName(const QString &path);
// Writes the picture to `path`, SVG or PNG by its ending, whole or not at all
// (saveFile); another ending is an error that names the two.
bool writePathPicture(const QString &path, const RobotSim::WorldMap &world,
                      const RecordData &record, const PictureSettings &settings,
                      QString &error);

} // namespace Grading

#endif // GRADING_PATHPICTURE_H
