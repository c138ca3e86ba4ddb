// SPDX-License-Identifier: GPL-3.0-or-later
// File writers for the artwork: palette conversion with alpha, the .ico layout and
// plain file output.
#include "imagefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <map>

namespace ImageFiles {

namespace {

// Running totals for one bucket. A bucket is created when its first pixel is added, so count is at
// least 1 by the time meanColour() divides by it.
struct ColourSum
{
    quint64 a = 0, r = 0, g = 0, b = 0, count = 0;
};

// Buckets colours by dropping `shift` low bits of every channel; every fully
// transparent pixel shares one bucket, whatever its colour bits.
quint64 bucketOf(QRgb pixel, int shift)
{
    if (qAlpha(pixel) == 0)
        return 0;
    // At shift 0 the key holds blue in bits 1 to 8, green from 9, red from 17 and alpha from 25 to
    // 32. That makes 33 bits with the marker, hence the 64-bit type.
    const auto cut = [shift](int channel) { return quint64(channel >> shift); };
    // The low bit keeps opaque black apart from the transparent bucket.
    return (cut(qAlpha(pixel)) << 25) | (cut(qRed(pixel)) << 17) | (cut(qGreen(pixel)) << 9)
           | (cut(qBlue(pixel)) << 1) | 1u;
}

// The rows are read directly as QRgb, so the picture must already be in a 32-bit format;
// toIndexedWithAlpha() converts it first.
std::map<quint64, ColourSum> bucketColours(const QImage &picture, int shift)
{
    std::map<quint64, ColourSum> buckets;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            ColourSum &sum = buckets[bucketOf(line[x], shift)];
            sum.a += quint64(qAlpha(line[x]));
            sum.r += quint64(qRed(line[x]));
            sum.g += quint64(qGreen(line[x]));
            sum.b += quint64(qBlue(line[x]));
            ++sum.count;
        }
    }
    return buckets;
}

QRgb meanColour(quint64 bucket, const ColourSum &sum)
{
    // Transparent pixels may carry different colour bits, so their average is skipped and one
    // fixed value is used.
    if (bucket == 0)
        return qRgba(0, 0, 0, 0);
    // Adding half the count rounds to nearest: a total of 5 over 2 pixels gives (5 + 1) / 2 = 3.
    const auto mean = [&sum](quint64 total) { return int((total + sum.count / 2) / sum.count); };
    return qRgba(mean(sum.r), mean(sum.g), mean(sum.b), mean(sum.a));
}

void appendLe16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char(value >> 8));
}

// The low half goes first, so 0x00010020 is written as 20 00 01 00.
void appendLe32(QByteArray &bytes, quint32 value)
{
    appendLe16(bytes, quint16(value & 0xffff));
    appendLe16(bytes, quint16(value >> 16));
}

// One icon image: BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up,
// then the 1-bit AND mask, also bottom-up, rows padded to 32 bits.
QByteArray icoImage(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Only the width is read and it serves as the height too, so the source has to be square.
    const int size = image.width();
    // Rows of one bit per pixel, rounded up to whole 32-bit words: 48 pixels need 8 bytes, 16
    // pixels need 4.
    const int maskStride = ((size + 31) / 32) * 4;

    QByteArray bytes;
    appendLe32(bytes, 40);
    appendLe32(bytes, quint32(size));
    appendLe32(bytes, quint32(2 * size));
    appendLe16(bytes, 1);  // planes
    appendLe16(bytes, 32); // bits per pixel
    appendLe32(bytes, 0);  // BI_RGB
    // Pixels plus mask, without the header: for size 16 that is 1024 + 64 = 1088 bytes.
    appendLe32(bytes, quint32(size * size * 4 + maskStride * size));
    // These 16 bytes bring the header to the 40 announced in its first field.
    for (int i = 0; i < 4; ++i)
        appendLe32(bytes, 0); // resolution and palette fields, unused

    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            bytes.append(char(qBlue(pixel)));
            bytes.append(char(qGreen(pixel)));
            bytes.append(char(qRed(pixel)));
            bytes.append(char(qAlpha(pixel)));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < size; ++x) {
            // A set bit marks a fully transparent pixel, with the leftmost pixel in the highest
            // bit: x = 10 sets 0x20 in byte 1. Partly transparent pixels stay 0 and rely on their
            // alpha.
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row.at(x / 8) | (0x80 >> (x % 8)));
        }
        bytes.append(row);
    }
    return bytes;
}

} // namespace

QImage toIndexedWithAlpha(const QImage &picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    std::map<quint64, ColourSum> buckets;
    int shift = 0;
    // A picture with at most 256 distinct buckets passes at shift 0 and keeps its exact colours.
    // The loop is sure to end, because at shift 8 all channels drop to 0 and two buckets at most
    // remain.
    for (;; ++shift) {
        buckets = bucketColours(argb, shift);
        if (buckets.size() <= 256)
            break;
    }

    QVector<QRgb> palette;
    std::map<quint64, int> indexOf;
    // The map is walked in key order, so the result is repeatable and the transparent bucket, if
    // present, gets index 0. At most 256 entries means an index fits the uchar written below.
    for (const auto &[bucket, sum] : buckets) {
        indexOf[bucket] = palette.size();
        palette.append(meanColour(bucket, sum));
    }

    QImage indexed(argb.size(), QImage::Format_Indexed8);
    indexed.setColorTable(palette);
    // This pass must use the shift the loop stopped at, or the keys would not be found in indexOf.
    // Rows are fetched one by one because an indexed row is padded to four bytes: 415 pixels take
    // 416.
    for (int y = 0; y < argb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *out = indexed.scanLine(y);
        for (int x = 0; x < argb.width(); ++x)
            out[x] = uchar(indexOf[bucketOf(in[x], shift)]);
    }
    return indexed;
}

QByteArray icoFile(const QVector<QImage> &images)
{
    QByteArray header;
    appendLe16(header, 0); // reserved
    appendLe16(header, 1); // type: icon
    appendLe16(header, quint16(images.size()));

    QByteArray data;
    // Image data starts after the 6-byte header and one 16-byte entry per image, at byte 86 for
    // five images. The entries and the data are collected apart because all entries precede the
    // first image.
    quint32 offset = quint32(6 + 16 * images.size());
    for (const QImage &image : images) {
        const QByteArray dib = icoImage(image);
        const int size = image.width();
        header.append(char(size >= 256 ? 0 : size)); // width, 0 stands for 256
        header.append(char(size >= 256 ? 0 : size)); // height
        header.append('\0'); // no palette
        header.append('\0'); // reserved
        appendLe16(header, 1);  // planes
        appendLe16(header, 32); // bits per pixel
        appendLe32(header, quint32(dib.size()));
        appendLe32(header, offset);
        offset += quint32(dib.size());
        data.append(dib);
    }
    return header + data;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // The write is tried only once the file is open, and a short count is treated as a failure
    // just like an error.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make-artwork: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

bool writePng(const QString &path, const QImage &image)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The format is named explicitly, so the file's suffix plays no part. save() returns just a
    // bool, which is why the message gives no reason.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "make-artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace ImageFiles
