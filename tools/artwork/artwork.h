// SPDX-License-Identifier: GPL-3.0-or-later
// The drawings behind every image the panel carries: the wordmark, the drive pad's ring
// and knobs, and the robot-face emblem used for the window and desktop icons. Each
// function paints one picture into a fresh ARGB image of the size the panel expects;
// turning the pictures into files is left to imagefiles.h.
#ifndef ARTWORK_H
#define ARTWORK_H

#include <QColor>
#include <QImage>
#include <QString>

namespace Artwork {

struct KnobColours
{
    QColor top;
    QColor bottom;
    QColor rim;
};

[[nodiscard]] KnobColours orangeKnob();
[[nodiscard]] KnobColours greenKnob();

// The font the wordmark is set in; empty when this machine does not have it.
[[nodiscard]] QString wordmarkFontFamily();

[[nodiscard]] QImage drawLogo();             // 200 x 100
[[nodiscard]] QImage drawRing();             // 415 x 416
[[nodiscard]] QImage drawKnob(const KnobColours &colours); // 374 x 374
[[nodiscard]] QImage drawEmblem(int size);   // size x size

// The emblem as an SVG document, drawn on a 128-unit canvas with the same shapes.
[[nodiscard]] QByteArray emblemSvg();

} // namespace Artwork

#endif // ARTWORK_H
