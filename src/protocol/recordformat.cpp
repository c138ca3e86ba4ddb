// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordformat.h"

namespace RecordFormat {

const char ColumnNames[] =
    "time_s,event,x_cm,y_cm,bearing_deg,speed_cm_s,left_duty,right_duty,wall,over_line,"
    "battery_v,obstacle_left,obstacle_right,button,compass_bearing,compass_roll,"
    "compass_pitch,sonar_cm,line0,line1,line2,line3,line4,line5,line6,line7,analog0,analog1,"
    "analog2,analog3,analog4,analog5,name,value";

QByteArray csvField(const QByteArray &text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n')
        && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

} // namespace RecordFormat
