// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 text read the way the panel's widgets read it, so that what the panel shows and
// sends stays the same whether text passes through them or not.
#ifndef UTF8TEXT_H
#define UTF8TEXT_H

#include <string>
#include <string_view>

namespace Utf8 {

// The bytes as well-formed UTF-8: a byte order mark at the start is dropped, and each
// byte that is not part of a well-formed sequence becomes U+FFFD.
[[nodiscard]] std::string decoded(std::string_view bytes);

// Calls `take` with each code point of well-formed UTF-8 text.
template <typename Take>
void forEachCodePoint(std::string_view text, Take take);

// The text without the blanks at either end: tab, line feed, vertical tab, form
// feed, carriage return, U+0085, and the Unicode space, line and paragraph separators.
// A malformed sequence counts as no blank.
[[nodiscard]] std::string_view trimmed(std::string_view text);

// The length of the well-formed sequence at the start of `bytes`, 0 when there is none.
[[nodiscard]] size_t sequenceLength(std::string_view bytes);

template <typename Take>
void forEachCodePoint(std::string_view text, Take take)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = sequenceLength(text.substr(i));
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        take(point);
        i += length > 0 ? length : 1;
    }
}

} // namespace Utf8

#endif // UTF8TEXT_H
