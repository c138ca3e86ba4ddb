// SPDX-License-Identifier: GPL-3.0-or-later
// Both pictures come from one list of strokes in floor centimetres, worked out once: the
// path is cut into runs of one colour step, and points closer than a pixel to the last
// one kept are dropped, so that a long run stays a small picture, quick to draw.
#include "pathpicture.h"

#include "savefile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using RobotSim::Point;
using RobotSim::WorldMap;

namespace Grading {

namespace {

constexpr int ColourSteps = 10;
constexpr double TopSpeed = 30;      // cm/s, the simulated robot's
constexpr double FarFromLine = 10;   // cm, the end of the distance scale
constexpr double Margin = 4;         // cm round the floor
constexpr double LegendDepth = 14;   // cm below the floor for the legend
constexpr double PathWidth = 1.2;    // cm

struct Stroke
{
    QVector<Point> points;
    int colour = 0; // 0..ColourSteps-1
};

struct Scene
{
    QVector<QVector<Point>> lines; // each with its width in lineWidths
    QVector<double> lineWidths;
    QVector<QVector<Point>> boxes;
    QVector<RobotSim::Segment> walls;
    QVector<Stroke> path;
    QVector<Point> laps;
    bool hasPath = false;
    Point start, end;
};

// Green through yellow to red.
QColor stepColour(int step)
{
    const double t = double(step) / (ColourSteps - 1);
    return QColor::fromHsvF((1 - t) * 0.33, 0.9, 0.85);
}

int colourStep(const WorldMap &world, const Sample &s, Colouring colouring)
{
    const double t = colouring == Colouring::Speed
                         ? std::abs(s.speed) / TopSpeed
                         : world.distanceToLine(s.x, s.y) / FarFromLine;
    return qBound(0, int(t * ColourSteps), ColourSteps - 1);
}

Scene buildScene(const WorldMap &world, const RecordData &record,
                 const PictureSettings &settings)
{
    Scene scene;
    for (const RobotSim::LineShape &line : world.lines) {
        QVector<Point> points = line.trace(1);
        const bool loop = line.kind == RobotSim::LineShape::Kind::Arc
                              ? std::abs(line.sweep) >= 360
                              : line.closed;
        if (loop && !points.isEmpty())
            points << points.constFirst();
        scene.lines << points;
        scene.lineWidths << line.width;
    }
    const QVector<RobotSim::Segment> solids = world.solidSegments();
    scene.walls = world.walls;
    for (int b = 0; b < world.boxes.size(); ++b) {
        const int first = world.walls.size() + 4 * b;
        scene.boxes << QVector<Point>{solids[first].from, solids[first + 1].from,
                                      solids[first + 2].from, solids[first + 3].from};
    }
    const QVector<Sample> &samples = record.samples;
    if (samples.isEmpty())
        return scene;
    scene.hasPath = true;
    scene.start = {samples.constFirst().x, samples.constFirst().y};
    scene.end = {samples.constLast().x, samples.constLast().y};
    const double minStep = 1 / settings.pixelsPerCm;
    Stroke stroke;
    stroke.colour = colourStep(world, samples.constFirst(), settings.colouring);
    stroke.points << scene.start;
    for (int i = 1; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        const int colour = colourStep(world, s, settings.colouring);
        const Point &kept = stroke.points.constLast();
        const bool last = i == samples.size() - 1;
        if (colour == stroke.colour && !last && std::hypot(s.x - kept.x, s.y - kept.y) < minStep)
            continue;
        stroke.points << Point{s.x, s.y};
        if (colour != stroke.colour || last) {
            scene.path << stroke;
            stroke.points = {Point{s.x, s.y}};
            stroke.colour = colour;
        }
    }
    for (int end : settings.lapEnds) {
        if (end >= 0 && end < samples.size())
            scene.laps << Point{samples[end].x, samples[end].y};
    }
    return scene;
}

QString legendText(Colouring colouring)
{
    return colouring == Colouring::Speed
               ? QStringLiteral("path coloured by speed: 0 (green) to 30 cm/s (red)")
               : QStringLiteral("path coloured by distance from the line: 0 (green) to "
                                "10 cm or more (red)");
}

// SVG numbers: at most two decimals, no trailing zeros.
QByteArray num(double value)
{
    QByteArray text = QByteArray::number(std::round(value * 100) / 100, 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? "0" : text;
}

QByteArray svgPoints(const QVector<Point> &points, double depth)
{
    QByteArray text;
    text.reserve(points.size() * 12);
    for (const Point &p : points) {
        if (!text.isEmpty())
            text += ' ';
        text += num(p.x) + ',' + num(depth - p.y);
    }
    return text;
}

QPolygonF polyline(const QVector<Point> &points)
{
    QPolygonF polygon;
    polygon.reserve(points.size());
    for (const Point &p : points)
        polygon << QPointF(p.x, p.y);
    return polygon;
}

} // namespace

Colouring defaultColouring(const WorldMap &world)
{
    return world.lines.isEmpty() ? Colouring::Speed : Colouring::LineDistance;
}

QByteArray pathSvg(const WorldMap &world, const RecordData &record,
                   const PictureSettings &settings)
{
    const Scene scene = buildScene(world, record, settings);
    const double w = world.width, d = world.depth;
    const double scale = settings.pixelsPerCm;
    QByteArray svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"path-picture\" viewBox=\""
           + num(-Margin) + ' ' + num(-Margin) + ' ' + num(w + 2 * Margin) + ' '
           + num(d + 2 * Margin + LegendDepth) + "\" width=\"" + num((w + 2 * Margin) * scale)
           + "\" height=\"" + num((d + 2 * Margin + LegendDepth) * scale) + "\">\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + num(w) + "\" height=\"" + num(d)
           + "\" fill=\"#f4f1ea\" stroke=\"#444\" stroke-width=\"1.5\"/>\n";
    for (int i = 0; i < scene.lines.size(); ++i) {
        svg += "<polyline class=\"line\" fill=\"none\" stroke=\"#222\" stroke-width=\""
               + num(scene.lineWidths[i]) + "\" points=\"" + svgPoints(scene.lines[i], d)
               + "\"/>\n";
    }
    for (const RobotSim::Segment &wall : scene.walls) {
        svg += "<line class=\"wall\" stroke=\"#555\" stroke-width=\"2\" x1=\"" + num(wall.from.x)
               + "\" y1=\"" + num(d - wall.from.y) + "\" x2=\"" + num(wall.to.x) + "\" y2=\""
               + num(d - wall.to.y) + "\"/>\n";
    }
    for (const QVector<Point> &box : scene.boxes) {
        svg += "<polygon class=\"box\" fill=\"#8a7a66\" stroke=\"#555\" stroke-width=\"0.5\" "
               "points=\"" + svgPoints(box, d) + "\"/>\n";
    }
    for (const Stroke &stroke : scene.path) {
        svg += "<polyline fill=\"none\" stroke=\"" + stepColour(stroke.colour).name().toLatin1()
               + "\" stroke-width=\"" + num(PathWidth)
               + "\" stroke-linejoin=\"round\" stroke-linecap=\"round\" points=\""
               + svgPoints(stroke.points, d) + "\"/>\n";
    }
    if (scene.hasPath) {
        svg += "<circle class=\"start\" cx=\"" + num(scene.start.x) + "\" cy=\""
               + num(d - scene.start.y) + "\" r=\"3\" fill=\"none\" stroke=\"#1565c0\" "
               "stroke-width=\"1.2\"><title>start</title></circle>\n";
        svg += "<rect class=\"end\" x=\"" + num(scene.end.x - 2.5) + "\" y=\""
               + num(d - scene.end.y - 2.5) + "\" width=\"5\" height=\"5\" fill=\"#1565c0\">"
               "<title>end</title></rect>\n";
    }
    for (int i = 0; i < scene.laps.size(); ++i) {
        const Point &p = scene.laps[i];
        svg += "<g class=\"lap\"><circle cx=\"" + num(p.x) + "\" cy=\"" + num(d - p.y)
               + "\" r=\"3.5\" fill=\"#fff\" stroke=\"#6a1b9a\" stroke-width=\"0.8\"/>"
               "<text x=\"" + num(p.x) + "\" y=\"" + num(d - p.y + 1.6)
               + "\" font-size=\"4.5\" text-anchor=\"middle\" fill=\"#6a1b9a\">"
               + QByteArray::number(i + 1) + "</text></g>\n";
    }
    // The legend: the colour scale and what it means.
    for (int step = 0; step < ColourSteps; ++step) {
        svg += "<rect x=\"" + num(step * 6) + "\" y=\"" + num(d + Margin + 1)
               + "\" width=\"6\" height=\"3\" fill=\"" + stepColour(step).name().toLatin1()
               + "\"/>";
    }
    svg += "\n<text x=\"" + num(ColourSteps * 6 + 3) + "\" y=\"" + num(d + Margin + 4)
           + "\" font-size=\"4.5\" fill=\"#333\">" + legendText(settings.colouring).toUtf8()
           + "; circle start, square end, numbered laps</text>\n";
    svg += "</svg>\n";
    return svg;
}

void drawWorld(QPainter &painter, const WorldMap &world)
{
    const Scene scene = buildScene(world, RecordData(), PictureSettings());
    painter.save();
    painter.setPen(QPen(QColor("#444"), 1.5));
    painter.setBrush(QColor("#f4f1ea"));
    painter.drawRect(QRectF(0, 0, world.width, world.depth));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < scene.lines.size(); ++i) {
        painter.setPen(QPen(QColor("#222"), scene.lineWidths[i], Qt::SolidLine, Qt::FlatCap));
        painter.drawPolyline(polyline(scene.lines[i]));
    }
    painter.setPen(QPen(QColor("#555"), 2));
    for (const RobotSim::Segment &wall : scene.walls)
        painter.drawLine(QPointF(wall.from.x, wall.from.y), QPointF(wall.to.x, wall.to.y));
    painter.setPen(QPen(QColor("#555"), 0.5));
    painter.setBrush(QColor("#8a7a66"));
    for (const QVector<Point> &box : scene.boxes)
        painter.drawPolygon(polyline(box));
    painter.restore();
}

QImage pathImage(const WorldMap &world, const RecordData &record,
                 const PictureSettings &settings)
{
    const Scene scene = buildScene(world, record, settings);
    const double w = world.width, d = world.depth;
    const double scale = settings.pixelsPerCm;
    QImage image(int(std::ceil((w + 2 * Margin) * scale)),
                 int(std::ceil((d + 2 * Margin + LegendDepth) * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Floor centimetres, y up, the floor's south-west corner at the margin.
    painter.translate(Margin * scale, (Margin + d) * scale);
    painter.scale(scale, -scale);
    drawWorld(painter, world);
    painter.setBrush(Qt::NoBrush);
    for (const Stroke &stroke : scene.path) {
        painter.setPen(QPen(stepColour(stroke.colour), PathWidth, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.drawPolyline(polyline(stroke.points));
    }
    if (scene.hasPath) {
        painter.setPen(QPen(QColor("#1565c0"), 1.2));
        painter.drawEllipse(QPointF(scene.start.x, scene.start.y), 3, 3);
        painter.fillRect(QRectF(scene.end.x - 2.5, scene.end.y - 2.5, 5, 5), QColor("#1565c0"));
    }
    painter.setPen(QPen(QColor("#6a1b9a"), 0.8));
    painter.setBrush(Qt::white);
    for (const Point &p : scene.laps)
        painter.drawEllipse(QPointF(p.x, p.y), 3.5, 3.5);
    painter.setBrush(Qt::NoBrush);
    for (int step = 0; step < ColourSteps; ++step)
        painter.fillRect(QRectF(step * 6, -Margin - 4, 6, 3), stepColour(step));
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        painter.resetTransform();
        QFont font = painter.font();
        font.setPixelSize(int(4.5 * scale));
        painter.setFont(font);
        painter.setPen(QColor("#333"));
        painter.drawText(QPointF((Margin + ColourSteps * 6 + 3) * scale,
                                 (Margin + d + Margin + 4) * scale),
                         legendText(settings.colouring));
        painter.setPen(QColor("#6a1b9a"));
        for (int i = 0; i < scene.laps.size(); ++i) {
            const QPointF centre((Margin + scene.laps[i].x) * scale,
                                 (Margin + d - scene.laps[i].y) * scale);
            painter.drawText(QRectF(centre - QPointF(10, 10), QSizeF(20, 20)), Qt::AlignCenter,
                             QString::number(i + 1));
        }
    }
    painter.end();
    return image;
}

QByteArray pathPng(const WorldMap &world, const RecordData &record,
                   const PictureSettings &settings)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A middling compression: the file is a little larger, and written several times
    // faster than at the default.
    pathImage(world, record, settings).save(&buffer, "PNG", 60);
    return png;
}

bool writePathPicture(const QString &path, const WorldMap &world, const RecordData &record,
                      const PictureSettings &settings, QString &error)
{
    const bool svg = path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    const QByteArray bytes =
        svg ? pathSvg(world, record, settings) : pathPng(world, record, settings);
    return saveFile(path, bytes, error);
}

} // namespace Grading
