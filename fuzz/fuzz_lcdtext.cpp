// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the LCD text field of the display frames with any text a user could type or
// paste, lone surrogates and zero characters included. The first input byte picks the
// display line and how the rest is read: as UTF-8 or as raw UTF-16 code units. The
// frame is always 19 bytes with its header, and each of its sixteen text bytes is the
// character in that place when it fits one byte, else zero.
#include "frames.h"
#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

QString textFrom(const uint8_t *data, size_t size, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    // Copied unit by unit: the input has no alignment for ushort.
    QString text(int(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, text.size() * sizeof(QChar));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char code = (data[0] & 1) ? Frames::LcdLine2 : Frames::LcdLine1;
    const QString text = textFrom(data + 1, size - 1, (data[0] & 2) != 0);

    const QByteArray frame = Frames::textFrame(code, text);
    FUZZ_CHECK(frame.size() == Frames::FrameSize);
    FUZZ_CHECK(uchar(frame[0]) == 0xAA && uchar(frame[1]) == 0xFF && uchar(frame[2]) == code);
    for (int i = 0; i < Frames::ParameterSize; ++i) {
        const ushort unicode = i < text.size() ? text.at(i).unicode() : 0;
        const uchar expected = unicode <= 0xFF ? uchar(unicode) : 0;
        FUZZ_CHECK(uchar(frame[Frames::ParameterStart + i]) == expected);
    }
    return 0;
}
