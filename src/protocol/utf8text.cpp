// SPDX-License-Identifier: GPL-3.0-or-later
#include "rovanta/protocol/utf8text.h"

namespace Utf8 {

namespace {

bool isSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
           || c == 0x205F || c == 0x3000;
}

// Where the code point that ends at `end` starts, if the text is well-formed there.
size_t lastStart(std::string_view text, size_t end)
{
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

char32_t pointAt(std::string_view text, size_t start)
{
    char32_t point = 0;
    Utf8::forEachCodePoint(text.substr(start, sequenceLength(text.substr(start))),
                           [&point](char32_t c) { point = c; });
    return point;
}

} // namespace

size_t sequenceLength(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    const auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80; // the bounds of the second byte, which rule out overlong
    unsigned char high = 0xBF; // forms, surrogates and code points beyond U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

std::string decoded(std::string_view bytes)
{
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    if (bytes.substr(0, ByteOrderMark.size()) == ByteOrderMark)
        bytes.remove_prefix(ByteOrderMark.size());
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = sequenceLength(bytes.substr(i));
        if (length == 0) {
            text += Replacement;
            ++i;
        } else {
            text += bytes.substr(i, length);
            i += length;
        }
    }
    return text;
}

std::string_view trimmed(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && isSpace(pointAt(text, start)))
        start += sequenceLength(text.substr(start));
    size_t end = text.size();
    while (end > start) {
        const size_t last = lastStart(text, end);
        if (sequenceLength(text.substr(last)) != end - last || !isSpace(pointAt(text, last)))
            break;
        end = last;
    }
    return text.substr(start, end - start);
}

} // namespace Utf8
