// SPDX-License-Identifier: GPL-3.0-or-later
// The byte layout of every command frame the panel sends.
#include "rovanta/protocol/frames.h"
#include "rovanta/protocol/utf8text.h"

#include <algorithm>

namespace Frames {

std::string commandFrame(unsigned char code)
{
    std::string frame(FrameSize, '\0');
    frame[0] = char(0xAA);
    frame[1] = char(0xFF);
    frame[2] = char(code);
    return frame;
}

std::string onOffFrame(unsigned char code, bool on)
{
    std::string frame = commandFrame(code);
    frame[ParameterStart] = on ? 1 : 0;
    return frame;
}

std::string dutyFrame(unsigned char code, int left, int right)
{
    std::string frame = commandFrame(code);
    frame[ParameterStart] = char(left & 0xFF);
    frame[ParameterStart + 1] = char(right & 0xFF);
    return frame;
}

std::string positionFrame(unsigned char code, int position)
{
    std::string frame = commandFrame(code);
    frame[ParameterStart] = char(std::clamp(position, 0, 0xFF));
    return frame;
}

std::string digitsFrame(unsigned char code, int number)
{
    std::string frame = commandFrame(code);
    const std::string digits = std::to_string(number).substr(0, ParameterSize);
    frame.replace(ParameterStart, digits.size(), digits);
    return frame;
}

std::string textFrame(unsigned char code, std::string_view utf8)
{
    std::string frame = commandFrame(code);
    int place = ParameterStart;
    Utf8::forEachCodePoint(Utf8::decoded(utf8), [&](char32_t c) {
        for (int units = c > 0xFFFF ? 2 : 1; units > 0 && place < FrameSize; --units)
            frame[size_t(place++)] = c <= 0xFF ? char(c) : '\0';
    });
    return frame;
}

unsigned char analogReadCode(int channel)
{
    return static_cast<unsigned char>(ReadAnalog0 - channel);
}

} // namespace Frames
