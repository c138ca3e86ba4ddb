// SPDX-License-Identifier: GPL-3.0-or-later
// The run records of the scope's tests, written as docs/run-record.md lays them out.
#include "recordfixture.h"

#include <QFile>

#include <cmath>

namespace ScopeFixture {

namespace {

constexpr double CentreX = 150;
constexpr double CentreY = 100;
constexpr double Radius = 60;

QByteArray fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

double angle(const CircleRun &run, double seconds)
{
    return (run.startAngle + 360 * seconds / run.lapSeconds) * M_PI / 180;
}

// time_s to over_line, the sensors, then empty name and value.
QByteArray sampleRow(const CircleRun &run, double t)
{
    const QPointF position = circlePosition(run, t);
    QByteArray row = fixed(t, 6) + ",sample," + fixed(position.x(), 2) + ','
                     + fixed(position.y(), 2) + ',' + fixed(circleBearing(run, t), 2)
                     + ",18.85,60,64,0,1,";
    row += fixed(8.2 - t / 1000, 2) + ",0," + QByteArray(t > 5 ? "1" : "0") + ",0,";
    row += QByteArray::number(qRound(circleBearing(run, t)) % 360) + ",1,-2,";
    row += QByteArray::number(circleSonar(t)) + ',';
    for (int i = 0; i < 8; ++i)
        row += QByteArray::number(i == 3 || i == 4 ? 900 : 100) + ',';
    for (int i = 0; i < 6; ++i)
        row += QByteArray::number((int(t * 10) + 100 * i) % 1024) + ',';
    return row + ",\n";
}

QByteArray eventRow(double t, const char *event, const QByteArray &name,
                    const QByteArray &value)
{
    return fixed(t, 6) + ',' + event + QByteArray(30, ',') + ',' + name + ',' + value + '\n';
}

} // namespace

QPointF circlePosition(const CircleRun &run, double seconds)
{
    const double a = angle(run, seconds);
    return QPointF(CentreX + Radius * std::sin(a), CentreY - Radius * std::cos(a));
}

double circleBearing(const CircleRun &run, double seconds)
{
    const double a = angle(run, seconds);
    double bearing = std::atan2(std::cos(a), std::sin(a)) * 180 / M_PI;
    return bearing < 0 ? bearing + 360 : bearing;
}

int circleSonar(double seconds)
{
    return 50 + (int(seconds * 7) % 150);
}

double circleError(double seconds)
{
    return std::round(std::sin(seconds) * 100) / 100;
}

QByteArray recordHead(const QByteArray &json)
{
    return "# " + json + "\n"
           "time_s,event,x_cm,y_cm,bearing_deg,speed_cm_s,left_duty,right_duty,wall,"
           "over_line,battery_v,obstacle_left,obstacle_right,button,compass_bearing,"
           "compass_roll,compass_pitch,sonar_cm,line0,line1,line2,line3,line4,line5,line6,"
           "line7,analog0,analog1,analog2,analog3,analog4,analog5,name,value\n";
}

QByteArray circleRecord(const CircleRun &run)
{
    QByteArray text = recordHead(
        "{\"format\":\"rovanta-record\",\"version\":1,\"source\":\"robot-sim\","
        "\"world\":\"" + run.world + "\",\"seed\":7,\"sample_step_s\":" + QByteArray::number(run.step)
        + ",\"port\":\"/dev/pts/9\",\"baud\":57600}");
    const int rows = qRound(run.seconds / run.step);
    text.reserve(rows * 150);
    text += eventRow(0, "command", "motor duty 60 64", "AA FF F6 3C 40 00");
    if (run.logStep > 0)
        text += eventRow(0, "log", "state", "starting");
    const int logEvery = run.logStep > 0 ? qRound(run.logStep / run.step) : 0;
    for (int i = 0; i <= rows; ++i) {
        text += sampleRow(run, i * run.step);
        if (logEvery > 0 && i % logEvery == 0)
            text += eventRow(i * run.step, "log", "error",
                             QByteArray::number(circleError(i * run.step)));
    }
    text += eventRow(run.seconds / 2, "reply", "read compass", "\"CP90,1,-2\\r\\n\"");
    text += eventRow(run.seconds, "end", "exit", "0");
    return text;
}

QByteArray robotRecord(int count)
{
    QByteArray text = recordHead("{\"format\":\"rovanta-record\",\"version\":1,"
                                 "\"source\":\"robot\",\"port\":\"/dev/ttyUSB0\",\"baud\":57600}");
    for (int i = 0; i < count; ++i) {
        const double t = i * 0.05;
        text += eventRow(t, "command", "read sonar", "AA FF D5 00");
        text += eventRow(t + 0.001, "reply", "read sonar",
                         "SN" + QByteArray::number(circleSonar(t)) + "\\r\\n");
        text += eventRow(t + 0.01, "reply", "read compass",
                         "\"CP" + QByteArray::number(i % 360) + ",1,-2\\r\\n\"");
        text += eventRow(t + 0.02, "reply", "read line sensors",
                         "\"AD100,100,900,900,100,100,100," + QByteArray::number(i) + "\"");
        text += eventRow(t + 0.03, "reply", "read battery", "BV8.1" + QByteArray::number(i % 10));
        text += eventRow(t + 0.04, "log", "error", "0.25");
    }
    text += eventRow(count * 0.05, "end", "closed", "");
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

} // namespace ScopeFixture
