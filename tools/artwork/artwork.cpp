// SPDX-License-Identifier: GPL-3.0-or-later
// The drawings behind the panel's images. All of them share one blue for the brand, and
// the knobs share one shape so that swapping orange and green only changes the colour.
// The ring and knobs are shown shrunk with unsmoothed scaling (ring to 200 px, knobs to
// 50 px), so their strokes are kept several source pixels wide.
#include "artwork.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace Artwork {

namespace {

const QColor brandLight(0x3d, 0x8b, 0xf0);
const QColor brandBlue(0x1f, 0x5f, 0xc4);
const QColor brandDark(0x0c, 0x36, 0x7a);
const QColor accentOrange(0xf5, 0x8a, 0x1f);
const QColor taglineGrey(0x4a, 0x5a, 0x70);

// Qt quietly substitutes another font when this family is missing, which is why
// wordmarkFontFamily() compares the result with this name.
const char wordmarkFamily[] = "DejaVu Sans";

// The fill is needed because a new QImage holds uninitialised memory. Whatever a drawing does not
// cover stays transparent.
QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The two positions are in the painter's coordinates, not relative to the shape, so callers pass
// the top and bottom of what they fill. Beyond them the end colours continue.
QLinearGradient verticalGradient(qreal top, qreal bottom, const QColor &from, const QColor &to)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// A size in pixels keeps the lettering independent of the screen's DPI, and without hinting the
// outlines are not bent to the pixel grid.
QFont wordmarkFont(int pixelSize)
{
    QFont font(QString::fromLatin1(wordmarkFamily));
    font.setBold(true);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A small wheel standing in for the "o" of the wordmark: tyre, hub and six spokes.
void drawWheel(QPainter &painter, const QPointF &centre, qreal radius, qreal tyre)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentOrange);
    // A painter path fills by the odd-even rule, so the second, smaller ellipse cuts a hole and
    // leaves a tyre of the given thickness.
    QPainterPath tyrePath;
    tyrePath.addEllipse(centre, radius, radius);
    tyrePath.addEllipse(centre, radius - tyre, radius - tyre);
    painter.drawPath(tyrePath);

    // The spokes end 0.8 of a tyre width inside the outer radius, already within the tyre band.
    // The round caps add 0.2, so they join the tyre without poking out of it.
    painter.setPen(QPen(accentOrange, tyre * 0.4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        // The y axis points down, so -90 degrees sends the first spoke straight up; the others
        // follow at 60-degree steps.
        const qreal angle = (i * 60.0 - 90.0) * M_PI / 180.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre, centre + direction * (radius - tyre * 0.8));
    }
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(centre, tyre * 0.7, tyre * 0.7);
}

// A circuit trace under the wordmark: a line that steps down once, ending in two pads.
void drawTrace(QPainter &painter, qreal left, qreal right, qreal y)
{
    const qreal step = 4;
    // The bend lies 62 percent of the way along: a trace from 0 to 100 steps down between x = 62
    // and x = 66. Using the same step for x and y makes the slope 45 degrees.
    const qreal bend = left + (right - left) * 0.62;
    QPainterPath trace;
    trace.moveTo(left, y);
    trace.lineTo(bend, y);
    trace.lineTo(bend + step, y + step);
    trace.lineTo(right, y + step);
    painter.setPen(QPen(brandBlue, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With a brush set, drawPath() would close the open line and fill the area between its ends.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(trace);

    // The pads are painted after the line so that their white centres cover its ends.
    painter.setPen(QPen(brandBlue, 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(left, y), 3, 3);
    painter.drawEllipse(QPointF(right, y + step), 3, 3);
}

// The robot face as a stack of filled rounded rectangles (circles and pills included),
// back to front, so that the painter and the SVG writer draw exactly the same parts.
// Small sizes leave out the details that would only blur.
struct EmblemPart
{
    QRectF box;
    // Half the shorter side gives fully rounded ends, and on a square box a circle.
    qreal corner = 0;
    QColor fill;               // ignored when the part carries the face gradient
    bool faceGradient = false;
};

QRectF circleBox(const QPointF &centre, qreal radius)
{
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

// The corner radius equals half the box, which turns the rounded rectangle into a circle.
EmblemPart disc(const QPointF &centre, qreal radius, const QColor &fill)
{
    return {circleBox(centre, radius), radius, fill, false};
}

// The corner is half the shorter side: a 30 x 8 pill gets a corner of 4 and semicircular ends.
EmblemPart pill(const QPointF &centre, qreal width, qreal height, const QColor &fill)
{
    const QRectF box(centre.x() - width / 2, centre.y() - height / 2, width, height);
    return {box, std::min(width, height) / 2, fill, false};
}

// All measures are fractions of size, measured from the centre, so one list serves both the pixel
// icons and the 128-unit SVG. The order of the list is the painting order, so a part must come
// after whatever it covers.
QVector<EmblemPart> emblemParts(qreal size)
{
    const QPointF c(size / 2, size / 2);
    // The dark edge keeps the white rim visible on light panels.
    const qreal edge = std::max<qreal>(1.0, size / 64);
    // The lower limits take over at small sizes: at 16 the rim would be 1.12 and is held at 1.5.
    // At 128 it is 8.96 and the edge is 2.
    const qreal rim = std::max<qreal>(1.5, size * 0.07);
    const QColor eyeGlow(0xdc, 0xf2, 0xff);

    QVector<EmblemPart> parts;
    // Concentric discs cover one another, so what remains visible of the outer two is a ring. At
    // 128 the radii are 64, 62 and 53.04 for edge, rim and face.
    parts << disc(c, size / 2, brandDark) << disc(c, size / 2 - edge, Qt::white);
    // The colour is left invalid on purpose: drawEmblem() and emblemSvg() both test faceGradient
    // before they look at fill.
    EmblemPart face = disc(c, size / 2 - edge - rim, QColor());
    face.faceGradient = true;
    parts << face;
    // The stalk comes first so that the orange ball covers its upper end. This limit differs from
    // the one for tiny below: a size of 22 or 23 has a mouth but no antenna.
    if (size >= 24) {
        parts << pill(c - QPointF(0, size * 0.22), size * 0.05, size * 0.16, Qt::white);
        parts << disc(c - QPointF(0, size * 0.31), size * 0.06, accentOrange);
    }
    // Without antenna and mouth the tiny icons give the visor the whole face.
    const bool tiny = size < 22;
    const QPointF visor = tiny ? c : c - QPointF(0, size * 0.02);
    const qreal visorHeight = size * (tiny ? 0.34 : 0.27);
    parts << pill(visor, size * (tiny ? 0.66 : 0.6), visorHeight, brandDark);
    // The eyes mirror each other about the visor's centre and take their radius from its height:
    // at 128 the visor is 34.56 high and an eye has a radius of 9.68.
    for (qreal side : {-1.0, 1.0}) {
        parts << disc(visor + QPointF(side * size * (tiny ? 0.15 : 0.14), 0),
                      visorHeight * 0.28, eyeGlow);
    }
    if (!tiny) {
        const QPointF mouth = c + QPointF(0, size * 0.23);
        parts << pill(mouth, size * 0.3, size * 0.08, Qt::white);
        // Two bars centred at 0.05 of the size on either side split the mouth, 0.3 wide, into
        // three equal parts. At 48 a bar is 0.96 pixels wide; at 32 it would be only 0.64.
        if (size >= 48) {
            for (qreal side : {-1.0, 1.0})
                parts << pill(mouth + QPointF(side * size * 0.05, 0), size * 0.02, size * 0.08,
                              brandBlue);
        }
    }
    return parts;
}

// Both ends of the face gradient are defined once here, so that the painted icon and the SVG
// cannot drift apart.
QColor faceTop() { return brandLight; }
QColor faceBottom() { return brandBlue.darker(115); }

} // namespace

// The values are given by position and must follow the field order of KnobColours: top, bottom,
// rim.
KnobColours orangeKnob()
{
    return {QColor(0xff, 0xbe, 0x5c), QColor(0xef, 0x74, 0x0e), QColor(0xb9, 0x55, 0x08)};
}

KnobColours greenKnob()
{
    return {QColor(0x8e, 0xe0, 0x72), QColor(0x2f, 0xa3, 0x3b), QColor(0x1f, 0x74, 0x29)};
}

QString wordmarkFontFamily()
{
    // QFontInfo describes the font that was really matched, not the one asked for. A substitute
    // family or a missing bold face therefore yields the empty string.
    const QFontInfo info(wordmarkFont(40));
    return info.family() == QLatin1String(wordmarkFamily) && info.bold() ? info.family()
                                                                           : QString();
}

QImage drawLogo()
{
    QImage image = blankImage(200, 100);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QFont font = wordmarkFont(39);
    const QFontMetricsF metrics(font);
    // The word is set in two pieces with a gap as wide as an "o" between them, and the wheel is
    // drawn into that gap.
    const QString head = QStringLiteral("R");
    const QString tail = QStringLiteral("vanta");
    const qreal headWidth = metrics.horizontalAdvance(head);
    const qreal wheelWidth = metrics.horizontalAdvance(QStringLiteral("o"));
    const qreal width = headWidth + wheelWidth + metrics.horizontalAdvance(tail);
    const qreal left = (image.width() - width) / 2;
    const qreal baseline = 52;

    // As outlines in one path, the letters share a single gradient that runs from cap height to
    // baseline. The y passed to addText() is the baseline, not the top of the text.
    QPainterPath letters;
    letters.addText(left, baseline, font, head);
    letters.addText(left + headWidth + wheelWidth, baseline, font, tail);
    painter.setPen(Qt::NoPen);
    painter.setBrush(verticalGradient(baseline - metrics.capHeight(), baseline, brandLight,
                                      brandDark));
    painter.drawPath(letters);

    // The extra pixel lets the wheel overshoot the lower-case letters slightly above and below,
    // while its centre sits at half their height.
    const qreal wheelRadius = metrics.xHeight() / 2 + 1;
    const QPointF wheelCentre(left + headWidth + wheelWidth / 2,
                              baseline - metrics.xHeight() / 2);
    drawWheel(painter, wheelCentre, wheelRadius, metrics.xHeight() * 0.24);

    drawTrace(painter, left + 4, left + width - 4, baseline + 9);

    QFont taglineFont = wordmarkFont(10);
    // The spacing has to be set before the text is measured, or the tagline would be centred by
    // too small a width.
    taglineFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    QPainterPath tagline;
    const QString taglineText = QStringLiteral("EDUCATIONAL ROBOTICS");
    const qreal taglineWidth = QFontMetricsF(taglineFont).horizontalAdvance(taglineText);
    tagline.addText((image.width() - taglineWidth) / 2, baseline + 31, taglineFont,
                    taglineText);
    painter.setPen(Qt::NoPen);
    painter.setBrush(taglineGrey);
    painter.drawPath(tagline);
    return image;
}

QImage drawRing()
{
    QImage image = blankImage(415, 416);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The QRectF centre is exact, (207.5, 208). QRect::center() would round to whole pixels and
    // shift the ring off the middle.
    const QPointF centre = QRectF(image.rect()).center();
    // With half of the 5-pixel pen the ring reaches 205.5 from the centre, just inside the 207.5
    // available, so the outline is not clipped.
    const qreal outer = 203;
    const qreal inner = 118;
    // The middle of the band is at 160.5. The arrows run from 139.5 to 187.5 from the centre,
    // clear of both edges at 118 and 203.
    const qreal middle = (outer + inner) / 2;

    QPainterPath ring;
    // The inner ellipse becomes a hole under the odd-even rule, so the middle stays transparent
    // and the pen outlines both circles.
    ring.addEllipse(centre, outer, outer);
    ring.addEllipse(centre, inner, inner);
    painter.setPen(QPen(brandDark, 5));
    painter.setBrush(verticalGradient(centre.y() - outer, centre.y() + outer, brandLight,
                                      brandBlue.darker(110)));
    painter.drawPath(ring);

    // One arrow pointing up, turned clockwise in 45-degree steps.
    const QPolygonF arrow({QPointF(0, -(middle + 27)), QPointF(30, -(middle - 21)),
                           QPointF(-30, -(middle - 21))});
    painter.setPen(QPen(QColor(0xe4, 0xef, 0xff), 4, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(Qt::white);
    for (int step = 0; step < 8; ++step) {
        // QTransform applies the call made last first: the arrow, defined around the origin, is
        // turned there and then moved to the centre. Swapping the calls would swing the arrows
        // around the image corner. A fresh transform per pass keeps the angles from adding up.
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(step * 45.0);
        painter.drawPolygon(turn.map(arrow));
    }
    return image;
}

QImage drawKnob(const KnobColours &colours)
{
    QImage image = blankImage(374, 374);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QPointF centre = QRectF(image.rect()).center();
    const qreal radius = 182;
    const qreal rimWidth = 10;

    painter.setPen(QPen(colours.rim, rimWidth));
    painter.setBrush(verticalGradient(centre.y() - radius, centre.y() + radius, colours.top,
                                      colours.bottom));
    // A pen straddles its path, so the ellipse is drawn at 177 to make the 10-pixel rim end
    // exactly at the radius of 182.
    painter.drawEllipse(centre, radius - rimWidth / 2, radius - rimWidth / 2);

    // A soft sheen on the upper half: a radial glow squashed into an ellipse.
    const QPointF glowCentre(centre.x(), centre.y() - radius * 0.5);
    QRadialGradient glow(glowCentre, radius * 0.75);
    glow.setColorAt(0, QColor(255, 255, 255, 140));
    glow.setColorAt(0.55, QColor(255, 255, 255, 50));
    // The last stop is fully transparent because its colour continues beyond the gradient's
    // radius; any alpha left here would tint the rest of the knob.
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    QBrush sheen(glow);
    // Moving to the glow's centre and back makes the scaling act around that point, so the glow is
    // flattened to 62 percent without sliding upwards.
    sheen.setTransform(QTransform()
                           .translate(glowCentre.x(), glowCentre.y())
                           .scale(1, 0.62)
                           .translate(-glowCentre.x(), -glowCentre.y()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sheen);
    // At 172 the sheen ends where the rim begins and leaves the rim colour untouched.
    painter.drawEllipse(centre, radius - rimWidth, radius - rimWidth);
    return image;
}

QImage drawEmblem(int size)
{
    QImage image = blankImage(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen a part fills exactly its box, as the unstroked SVG rectangles do.
    painter.setPen(Qt::NoPen);
    for (const EmblemPart &part : emblemParts(size)) {
        if (part.faceGradient)
            painter.setBrush(verticalGradient(part.box.top(), part.box.bottom(), faceTop(),
                                              faceBottom()));
        else
            painter.setBrush(part.fill);
        painter.drawRoundedRect(part.box, part.corner, part.corner);
    }
    return image;
}

QByteArray emblemSvg()
{
    // QString::number() writes a decimal point whatever the locale, as SVG requires, and six
    // significant digits hide floating-point noise.
    const auto number = [](qreal value) { return QString::number(value, 'g', 6); };
    QString svg = QStringLiteral(
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
                      "viewBox=\"0 0 128 128\">\n"
                      "  <defs>\n"
                      "    <linearGradient id=\"face\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
                      "      <stop offset=\"0\" stop-color=\"%1\"/>\n"
                      "      <stop offset=\"1\" stop-color=\"%2\"/>\n"
                      "    </linearGradient>\n"
                      "  </defs>\n")
                      .arg(faceTop().name(), faceBottom().name());
    // The size must equal the viewBox, since the parts come back in these units. At 128 no detail
    // is left out.
    for (const EmblemPart &part : emblemParts(128)) {
        const QString fill =
            part.faceGradient ? QStringLiteral("url(#face)") : part.fill.name();
        // Only rx is written because SVG uses it for ry as well. The face gradient runs from 0 to
        // 1 of the rectangle's own box, which matches the box top and bottom used in drawEmblem().
        svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                              "rx=\"%5\" fill=\"%6\"/>\n")
                   .arg(number(part.box.x()), number(part.box.y()), number(part.box.width()),
                        number(part.box.height()), number(part.corner), fill);
    }
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

} // namespace Artwork
