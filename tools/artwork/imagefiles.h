// SPDX-License-Identifier: GPL-3.0-or-later
// File writers for the artwork: an exact palette conversion for the drive pad's ring,
// which is stored as an indexed PNG whose palette carries alpha, and a Windows icon
// writer that stores each size as a 32-bit BMP with its AND mask, so that the layout of
// myappico.ico does not depend on any image plugin.
#ifndef IMAGEFILES_H
#define IMAGEFILES_H

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

namespace ImageFiles {

// Converts an ARGB picture to Format_Indexed8 with at most 256 palette entries that
// keep their alpha. Colours are merged only as far as needed to fit the palette.
[[nodiscard]] QImage toIndexedWithAlpha(const QImage &picture);

// The bytes of an .ico file holding the given square images, smallest first.
[[nodiscard]] QByteArray icoFile(const QVector<QImage> &images);

// Writes bytes or an image below the output folder, creating folders on the way.
// On failure they print the reason to stderr and return false.
bool writeBytes(const QString &path, const QByteArray &bytes);
bool writePng(const QString &path, const QImage &image);

} // namespace ImageFiles

#endif // IMAGEFILES_H
