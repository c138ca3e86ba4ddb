// SPDX-License-Identifier: GPL-3.0-or-later
// The byte layout of every command frame the panel sends.
#include "frames.h"

#include <QtGlobal>

namespace Frames {

QByteArray commandFrame(unsigned char code)
{
    QByteArray frame(FrameSize, '\0');
    frame[0] = char(0xAA);
    frame[1] = char(0xFF);
    frame[2] = char(code);
    return frame;
}

QByteArray onOffFrame(unsigned char code, bool on)
{
    QByteArray frame = commandFrame(code);
    frame[ParameterStart] = on ? 1 : 0;
    return frame;
}

QByteArray dutyFrame(unsigned char code, int left, int right)
{
    QByteArray frame = commandFrame(code);
    frame[ParameterStart] = char(left & 0xFF);
    frame[ParameterStart + 1] = char(right & 0xFF);
    return frame;
}

QByteArray positionFrame(unsigned char code, int position)
{
    QByteArray frame = commandFrame(code);
    frame[ParameterStart] = char(qBound(0, position, 0xFF));
    return frame;
}

QByteArray digitsFrame(unsigned char code, int number)
{
    QByteArray frame = commandFrame(code);
    const QByteArray digits = QByteArray::number(number).left(ParameterSize);
    frame.replace(ParameterStart, digits.size(), digits);
    return frame;
}

QByteArray textFrame(unsigned char code, const QString &text)
{
    QByteArray frame = commandFrame(code);
    const int length = qMin(text.size(), ParameterSize);
    for (int i = 0; i < length; ++i) {
        const ushort unicode = text.at(i).unicode();
        frame[ParameterStart + i] = unicode <= 0xFF ? char(unicode) : '\0';
    }
    return frame;
}

unsigned char analogReadCode(int channel)
{
    return static_cast<unsigned char>(ReadAnalog0 - channel);
}

} // namespace Frames
