// SPDX-License-Identifier: GPL-3.0-or-later
#include "rovanta/record/recordformat.h"

namespace RecordFormat {

const char ColumnNames[] =
    "time_s,event,x_cm,y_cm,bearing_deg,speed_cm_s,left_duty,right_duty,wall,over_line,"
    "battery_v,obstacle_left,obstacle_right,button,compass_bearing,compass_roll,"
    "compass_pitch,sonar_cm,line0,line1,line2,line3,line4,line5,line6,line7,analog0,analog1,"
    "analog2,analog3,analog4,analog5,name,value";

std::string csvField(std::string_view text)
{
    if (text.find_first_of(",\"\n\r") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

std::string visibleText(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r')
            text += "\\r";
        else if (byte == '\n')
            text += "\\n";
        else if (byte == '\\')
            text += "\\\\";
        else if (byte >= 0x20 && byte <= 0x7E)
            text += c;
        else
            text += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
    }
    return text;
}

} // namespace RecordFormat
