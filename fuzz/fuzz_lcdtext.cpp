// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the LCD text field of the display frames with any text a user could type or
// paste, lone surrogates and zero characters included. The first input byte picks the
// display line and how the rest is read: as UTF-8 bytes, handed over as they are, or as
// raw UTF-16 code units, handed over as the panel does. The frame is always 19 bytes with
// its header, and each of its sixteen text bytes is the character in that place of the
// text as Qt decodes it when it fits one byte, else zero.
#include "rovanta/protocol/frames.h"
#include "fuzzcheck.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

QString utf16Text(const uint8_t *data, size_t size)
{
    // Copied unit by unit: the input has no alignment for ushort.
    QString text(int(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, text.size() * sizeof(QChar));
    return text;
}

// The panel's conversion for the frame: a character beyond Latin-1 keeps its place as
// U+FFFD.
std::string panelText(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() > 0xFF)
            c = QChar::ReplacementCharacter;
    }
    return text.toStdString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char code = (data[0] & 1) ? Frames::LcdLine2 : Frames::LcdLine1;
    const bool utf16 = (data[0] & 2) != 0;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const QString text = utf16 ? utf16Text(data + 1, size - 1)
                               : QString::fromUtf8(bytes, int(size - 1));

    const std::string frame = utf16 ? Frames::textFrame(code, panelText(text))
                                    : Frames::textFrame(code, {bytes, size - 1});
    FUZZ_CHECK(frame.size() == size_t(Frames::FrameSize));
    FUZZ_CHECK(uint8_t(frame[0]) == 0xAA && uint8_t(frame[1]) == 0xFF && uint8_t(frame[2]) == code);
    for (int i = 0; i < Frames::ParameterSize; ++i) {
        const ushort unicode = i < text.size() ? text.at(i).unicode() : 0;
        const uint8_t expected = unicode <= 0xFF ? uint8_t(unicode) : 0;
        FUZZ_CHECK(uint8_t(frame[size_t(Frames::ParameterStart + i)]) == expected);
    }
    return 0;
}
