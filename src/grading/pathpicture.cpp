// SPDX-License-Identifier: GPL-3.0-or-later
// Both pictures come from one list of strokes in floor centimetres, worked out once: the
// path is cut into runs of one colour step, and points closer than a pixel to the last
// one kept are dropped, so that a long run stays a small picture, quick to draw.
#include "rovanta/grading/pathpicture.h"

#include "rovanta/grading/savefile.h"

#include <QBuffer>
#include <QLocale>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using RobotSim::Point;
using RobotSim::WorldMap;

namespace Grading {

namespace {

constexpr int ColourSteps = 10;
constexpr double FarFromLine = 10;   // cm, the end of the distance scale
constexpr double Margin = 4;         // cm round the floor
constexpr double PathWidth = 1.2;    // cm
constexpr double LegendFont = 4.5;   // cm, the legend's largest text
constexpr double CharWidth = 0.6;    // a character's width at most, in font sizes
constexpr int LegendRows = 3;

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
    bool crashed = false; // the end row says the program failed or was killed
    Point start, end;
};

// What the legend's third row shows: a mark and what it means.
enum class MarkKind { Start, End, Crash, Lap };

struct LegendMark
{
    MarkKind kind;
    QString label;
};

// The legend below the floor, in floor centimetres: the run, the colour scale, the
// marks. Its text is made small enough for its longest row to fit the picture's width.
struct Legend
{
    QString title;
    QString scale;
    QVector<LegendMark> marks;
    double font = LegendFont;
    double depth = 0;

    double rowHeight() const { return font * 1.6; }
    double swatch() const { return font * 1.3; }
    // The baseline of row 0..2, below the floor's top edge at y 0 (SVG's way down).
    double baseline(double floorDepth, int row) const
    {
        return floorDepth + Margin + rowHeight() * (row + 1) - font * 0.35;
    }
    double markWidth(const LegendMark &mark) const
    {
        return font * (2 + CharWidth * mark.label.size() + 1.5);
    }
};

// Green through yellow to red.
QColor stepColour(int step)
{
    const double t = double(step) / (ColourSteps - 1);
    return QColor::fromHsvF((1 - t) * 0.33, 0.9, 0.85);
}

// The robot's top speed in cm/s, the red end of the speed colours.
double topSpeed(const RecordData &record)
{
    const RobotSim::WheelSpeeds fastest = RobotSim::fastestWheels(record.profile);
    return std::max(fastest.left, fastest.right);
}

int colourStep(const WorldMap &world, const Sample &s, Colouring colouring, double top)
{
    const double t = colouring == Colouring::Speed
                         ? std::abs(s.speed) / top
                         : world.distanceToLine(s.x, s.y) / FarFromLine;
    return qBound(0, int(t * ColourSteps), ColourSteps - 1);
}

Scene buildScene(const WorldMap &world, const RecordData &record,
                 const PictureSettings &settings)
{
    Scene scene;
    for (const RobotSim::LineShape &line : world.lines) {
        const std::vector<Point> traced = line.trace(1);
        QVector<Point> points(traced.begin(), traced.end());
        const bool loop = line.kind == RobotSim::LineShape::Kind::Arc
                              ? std::abs(line.sweep) >= 360
                              : line.closed;
        if (loop && !points.isEmpty())
            points << points.constFirst();
        scene.lines << points;
        scene.lineWidths << line.width;
    }
    const std::vector<RobotSim::Segment> solids = world.solidSegments();
    scene.walls = QVector<RobotSim::Segment>(world.walls.begin(), world.walls.end());
    for (int b = 0; b < int(world.boxes.size()); ++b) {
        const int first = int(world.walls.size()) + 4 * b;
        scene.boxes << QVector<Point>{solids[first].from, solids[first + 1].from,
                                      solids[first + 2].from, solids[first + 3].from};
    }
    const std::vector<Sample> &samples = record.samples;
    if (samples.empty())
        return scene;
    scene.hasPath = true;
    scene.start = {samples.front().x, samples.front().y};
    scene.end = {samples.back().x, samples.back().y};
    const double minStep = 1 / settings.pixelsPerCm;
    Stroke stroke;
    const double top = topSpeed(record);
    stroke.colour = colourStep(world, samples.front(), settings.colouring, top);
    stroke.points << scene.start;
    for (int i = 1; i < int(samples.size()); ++i) {
        const Sample &s = samples[i];
        const int colour = colourStep(world, s, settings.colouring, top);
        const Point &kept = stroke.points.constLast();
        const bool last = i == int(samples.size()) - 1;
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
        if (end >= 0 && end < int(samples.size()))
            scene.laps << Point{samples[end].x, samples[end].y};
    }
    scene.crashed = record.end
                    && (record.end->how == "signal"
                        || (record.end->how == "exit"
                            && record.end->value != "0"));
    return scene;
}

QString scaleText(Colouring colouring, double top)
{
    return colouring == Colouring::Speed
               ? QStringLiteral("path coloured by speed: 0 (green) to %1 cm/s (red)")
                     .arg(top, 0, 'g', 3)
               : QStringLiteral("path coloured by distance from the line: 0 (green) to "
                                "10 cm or more (red)");
}

// A JSON value as text, as a QVariant of it reads: a whole number within 64 bits in
// full, any other number in its shortest form.
QString jsonText(const nlohmann::json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer() && !value.is_number_unsigned())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned() && value.get<quint64>() < (quint64(1) << 63))
        return QString::number(value.get<quint64>());
    const double number = value.is_number() ? value.get<double>() : 0;
    if (value.is_number() && number == std::floor(number) && number >= -9223372036854775808.0
        && number < 9223372036854775808.0)
        return QString::number(qint64(number));
    if (value.is_number())
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// How the run ended, as the end row says.
QString endingText(const RecordData &record)
{
    if (!record.end)
        return QStringLiteral("no end row: stopped from outside");
    const RunEnd &end = *record.end;
    if (end.how == "exit")
        return QStringLiteral("exit ") + QString::fromStdString(end.value);
    if (end.how == "signal")
        return QStringLiteral("killed by ") + QString::fromStdString(end.value);
    return QString::fromStdString(end.how + ' ' + end.value) + QStringLiteral(" s");
}

Legend makeLegend(const WorldMap &world, const RecordData &record,
                  const PictureSettings &settings, const Scene &scene)
{
    Legend legend;
    legend.title = QStringLiteral("world %1").arg(QString::fromStdString(world.name));
    const auto seed = record.header.find("seed");
    if (seed != record.header.end())
        legend.title += QStringLiteral(", seed %1").arg(jsonText(*seed));
    if (record.profile != RobotSim::RobotProfile())
        legend.title += QStringLiteral("  \u00b7  robot ")
                        + QString::fromStdString(record.profile.name);
    if (!settings.program.isEmpty())
        legend.title += QStringLiteral("  \u00b7  program ") + settings.program;
    if (scene.hasPath)
        legend.title += QStringLiteral("  \u00b7  %1 s").arg(record.lastTime, 0, 'f', 2);
    legend.scale = scaleText(settings.colouring, topSpeed(record));
    if (scene.hasPath) {
        legend.marks << LegendMark{MarkKind::Start, QStringLiteral("start")};
        if (scene.crashed)
            legend.marks << LegendMark{MarkKind::Crash, QStringLiteral("crashed here: ")
                                                            + endingText(record)};
        else
            legend.marks << LegendMark{MarkKind::End, QStringLiteral("end: ")
                                                          + endingText(record)};
        if (!scene.laps.isEmpty())
            legend.marks << LegendMark{MarkKind::Lap, QStringLiteral("lap completed, numbered")};
    }
    // The widest row, in font sizes, against the picture's width.
    double marks = 0;
    for (const LegendMark &mark : legend.marks)
        marks += legend.markWidth(mark) / legend.font;
    const double widest =
        std::max({CharWidth * legend.title.size(),
                  1.3 * ColourSteps + 1 + CharWidth * legend.scale.size(), marks});
    legend.font = std::min(LegendFont, (world.width + 2 * Margin - 2) / widest);
    legend.depth = legend.rowHeight() * LegendRows + 1;
    return legend;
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

// A mark of the picture at (x, y) in SVG's floor units (y down), `size` 1 on the floor.
QByteArray svgMark(MarkKind kind, double x, double y, double size)
{
    switch (kind) {
    case MarkKind::Start:
        return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(3 * size)
               + "\" fill=\"none\" stroke=\"#1565c0\" stroke-width=\"" + num(1.2 * size) + "\"/>";
    case MarkKind::End:
        return "<rect x=\"" + num(x - 2.5 * size) + "\" y=\"" + num(y - 2.5 * size)
               + "\" width=\"" + num(5 * size) + "\" height=\"" + num(5 * size)
               + "\" fill=\"#1565c0\"/>";
    case MarkKind::Crash: {
        const QByteArray a = num(3.5 * size);
        return "<path d=\"M" + num(x) + ' ' + num(y) + "m-" + a + " -" + a + "l" + num(7 * size)
               + ' ' + num(7 * size) + "m0 -" + num(7 * size) + "l-" + num(7 * size) + ' '
               + num(7 * size) + "\" stroke=\"#c62828\" stroke-width=\"" + num(1.6 * size)
               + "\" stroke-linecap=\"round\"/>";
    }
    case MarkKind::Lap:
        return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(3.5 * size)
               + "\" fill=\"#fff\" stroke=\"#6a1b9a\" stroke-width=\"" + num(0.8 * size) + "\"/>";
    }
    return {};
}

// The same mark painted, in floor centimetres with y up.
void paintMark(QPainter &painter, MarkKind kind, double x, double y, double size)
{
    painter.save();
    switch (kind) {
    case MarkKind::Start:
        painter.setPen(QPen(QColor("#1565c0"), 1.2 * size));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(x, y), 3 * size, 3 * size);
        break;
    case MarkKind::End:
        painter.fillRect(QRectF(x - 2.5 * size, y - 2.5 * size, 5 * size, 5 * size),
                         QColor("#1565c0"));
        break;
    case MarkKind::Crash:
        painter.setPen(QPen(QColor("#c62828"), 1.6 * size, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x - 3.5 * size, y - 3.5 * size),
                         QPointF(x + 3.5 * size, y + 3.5 * size));
        painter.drawLine(QPointF(x - 3.5 * size, y + 3.5 * size),
                         QPointF(x + 3.5 * size, y - 3.5 * size));
        break;
    case MarkKind::Lap:
        painter.setPen(QPen(QColor("#6a1b9a"), 0.8 * size));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(x, y), 3.5 * size, 3.5 * size);
        break;
    }
    painter.restore();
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
    return world.lines.empty() ? Colouring::Speed : Colouring::LineDistance;
}

QByteArray pathSvg(const WorldMap &world, const RecordData &record,
                   const PictureSettings &settings)
{
    const Scene scene = buildScene(world, record, settings);
    const Legend legend = makeLegend(world, record, settings, scene);
    const double w = world.width, d = world.depth;
    const double scale = settings.pixelsPerCm;
    QByteArray svg;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"path-picture\" viewBox=\""
           + num(-Margin) + ' ' + num(-Margin) + ' ' + num(w + 2 * Margin) + ' '
           + num(d + 2 * Margin + legend.depth) + "\" width=\"" + num((w + 2 * Margin) * scale)
           + "\" height=\"" + num((d + 2 * Margin + legend.depth) * scale) + "\">\n";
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
        if (scene.crashed)
            svg += "<g class=\"crash\">" + svgMark(MarkKind::Crash, scene.end.x, d - scene.end.y, 1)
                   + "<title>crashed</title></g>\n";
        else
            svg += "<rect class=\"end\" x=\"" + num(scene.end.x - 2.5) + "\" y=\""
                   + num(d - scene.end.y - 2.5)
                   + "\" width=\"5\" height=\"5\" fill=\"#1565c0\"><title>end</title></rect>\n";
    }
    for (int i = 0; i < scene.laps.size(); ++i) {
        const Point &p = scene.laps[i];
        svg += "<g class=\"lap\"><circle cx=\"" + num(p.x) + "\" cy=\"" + num(d - p.y)
               + "\" r=\"3.5\" fill=\"#fff\" stroke=\"#6a1b9a\" stroke-width=\"0.8\"/>"
               "<text x=\"" + num(p.x) + "\" y=\"" + num(d - p.y + 1.6)
               + "\" font-size=\"4.5\" text-anchor=\"middle\" fill=\"#6a1b9a\">"
               + QByteArray::number(i + 1) + "</text></g>\n";
    }
    // The legend: the run, the colour scale, the marks.
    const QByteArray font = num(legend.font);
    const auto text = [&](double x, int row, const QString &words, const char *extra) {
        return "<text x=\"" + num(x) + "\" y=\"" + num(legend.baseline(d, row))
               + "\" font-size=\"" + font + "\" font-family=\"sans-serif\" fill=\"#333\""
               + extra + '>' + words.toHtmlEscaped().toUtf8() + "</text>";
    };
    svg += "<g class=\"legend\">" + text(0, 0, legend.title, " font-weight=\"bold\"") + '\n';
    const double swatchTop = legend.baseline(d, 1) - legend.font * 0.8;
    for (int step = 0; step < ColourSteps; ++step) {
        svg += "<rect x=\"" + num(step * legend.swatch()) + "\" y=\"" + num(swatchTop)
               + "\" width=\"" + num(legend.swatch()) + "\" height=\"" + num(legend.font * 0.8)
               + "\" fill=\"" + stepColour(step).name().toLatin1() + "\"/>";
    }
    svg += text(ColourSteps * legend.swatch() + legend.font, 1, legend.scale, "") + '\n';
    double x = 0;
    const double markY = legend.baseline(d, 2) - legend.font * 0.35;
    for (const LegendMark &mark : legend.marks) {
        svg += svgMark(mark.kind, x + legend.font * 0.6, markY, legend.font / 8)
               + text(x + legend.font * 1.6, 2, mark.label, "");
        x += legend.markWidth(mark);
    }
    svg += "</g>\n</svg>\n";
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
    const Legend legend = makeLegend(world, record, settings, scene);
    const double w = world.width, d = world.depth;
    const double scale = settings.pixelsPerCm;
    QImage image(int(std::ceil((w + 2 * Margin) * scale)),
                 int(std::ceil((d + 2 * Margin + legend.depth) * scale)), QImage::Format_RGB32);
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
        paintMark(painter, MarkKind::Start, scene.start.x, scene.start.y, 1);
        paintMark(painter, scene.crashed ? MarkKind::Crash : MarkKind::End, scene.end.x,
                  scene.end.y, 1);
    }
    for (const Point &p : scene.laps)
        paintMark(painter, MarkKind::Lap, p.x, p.y, 1);
    // The legend, in SVG's units (y down from the floor's top edge) turned to these.
    const auto down = [d](double y) { return d - y; };
    const double swatchTop = legend.baseline(d, 1) - legend.font * 0.8;
    for (int step = 0; step < ColourSteps; ++step)
        painter.fillRect(QRectF(step * legend.swatch(), down(swatchTop + legend.font * 0.8),
                                legend.swatch(), legend.font * 0.8),
                         stepColour(step));
    double markX = 0;
    for (const LegendMark &mark : legend.marks) {
        paintMark(painter, mark.kind, markX + legend.font * 0.6,
                  down(legend.baseline(d, 2) - legend.font * 0.35), legend.font / 8);
        markX += legend.markWidth(mark);
    }
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        painter.resetTransform();
        QFont font = painter.font();
        font.setPixelSize(std::max(1, int(legend.font * scale)));
        const auto write = [&](double x, int row, const QString &words) {
            painter.drawText(QPointF((Margin + x) * scale,
                                     (Margin + legend.baseline(d, row)) * scale),
                             words);
        };
        painter.setPen(QColor("#333"));
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        write(0, 0, legend.title);
        painter.setFont(font);
        write(ColourSteps * legend.swatch() + legend.font, 1, legend.scale);
        markX = 0;
        for (const LegendMark &mark : legend.marks) {
            write(markX + legend.font * 1.6, 2, mark.label);
            markX += legend.markWidth(mark);
        }
        font.setPixelSize(int(4.5 * scale));
        painter.setFont(font);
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

bool isPictureName(const QString &path)
{
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

bool writePathPicture(const QString &path, const WorldMap &world, const RecordData &record,
                      const PictureSettings &settings, QString &error)
{
    if (!isPictureName(path)) {
        error = path + QStringLiteral(": a picture is SVG or PNG: name it .svg or .png");
        return false;
    }
    const bool svg = path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    const QByteArray bytes =
        svg ? pathSvg(world, record, settings) : pathPng(world, record, settings);
    return saveFile(path, bytes, error);
}

} // namespace Grading
