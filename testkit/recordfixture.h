// SPDX-License-Identifier: GPL-3.0-or-later
// Run records written for the scope's tests and benchmark, line by line as
// docs/run-record.md lays them out, by code of their own rather than the scope's: a
// simulated run of the robot driving round the circle line (sample rows), and a real
// robot's run (reply rows only).
#ifndef SCOPE_RECORDFIXTURE_H
#define SCOPE_RECORDFIXTURE_H

#include <QByteArray>
#include <QPointF>
#include <QString>

namespace ScopeFixture {

struct CircleRun
{
    double seconds = 10;
    double step = 0.01;      // between sample rows
    double lapSeconds = 20;  // one lap of the circle line
    double startAngle = 0;   // degrees round the circle from its southern point
    double logStep = 0;      // between the program's "error" log rows; 0 for none
    QByteArray world = "circle";
};

// The pose of the circle run at a time: centre in cm, bearing in degrees.
QPointF circlePosition(const CircleRun &run, double seconds);
double circleBearing(const CircleRun &run, double seconds);
// What the run's sonar reads at a time (the record's value).
int circleSonar(double seconds);
// The "error" the run's program logs at a time.
double circleError(double seconds);

// The record of a robot-sim run round the circle, with a command, a reply and an end row,
// and with logStep a log row "error" that often and one "state" that is no number.
QByteArray circleRecord(const CircleRun &run);
// A real robot's record: reply rows to sonar, compass, line sensors and battery reads,
// `count` of each, 0.05 s apart.
QByteArray robotRecord(int count);
// The record's first line and its column names.
QByteArray recordHead(const QByteArray &json);

bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace ScopeFixture

#endif // SCOPE_RECORDFIXTURE_H
