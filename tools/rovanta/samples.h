// SPDX-License-Identifier: GPL-3.0-or-later
// What the rovanta command reads and how it prints it: each sensor gives a short list
// of named values, printed as text for people, or as JSON or CSV for programs.
#ifndef ROVANTA_SAMPLES_H
#define ROVANTA_SAMPLES_H

#include <rovanta/robot.h>

#include <optional>
#include <string>
#include <vector>

namespace RovantaCli {

enum class Format { Text, Json, Csv };

// One named value of a sensor: a number with its unit, or a yes/no flag. A value the
// robot sent is printed exactly, with at least `decimals` decimals; a value worked out
// from it (an analog input's volts) is rounded to `decimals`.
struct Field
{
    std::string name;
    double value = 0.0;
    int decimals = 0;
    std::string unit;
    bool flag = false;
    bool rounded = false;
};

// A sensor as named on the command line; analog carries its channel.
struct Sensor
{
    enum Kind { Battery, Obstacles, Button, Compass, Sonar, Lines, Analog };
    Kind kind = Battery;
    int channel = 0;
};

// The sensor a name stands for ("battery", "obstacles", ..., "analog" with its
// channel), or nothing for an unknown name.
[[nodiscard]] std::optional<Sensor> sensorNamed(const std::string &name, int channel = 0);
// Every sensor, for "read all": the six analog channels included.
[[nodiscard]] std::vector<Sensor> allSensors();

// Asks the robot for the sensor's values.
[[nodiscard]] std::vector<Field> readSensor(rovanta::Robot &robot, const Sensor &sensor);

// The value alone as text ("8.20", "yes") and as JSON ("8.20", "true").
[[nodiscard]] std::string valueText(const Field &field);
[[nodiscard]] std::string jsonValue(const Field &field);
[[nodiscard]] std::string jsonString(const std::string &text);

// "read": one "name: value unit" line per field, or one JSON object.
[[nodiscard]] std::string readingText(const std::vector<Field> &fields, Format format);

// "watch": the CSV header, and one line per sample, with its time in seconds.
[[nodiscard]] std::string csvHeader(const std::vector<Field> &fields);
[[nodiscard]] std::string sampleLine(double seconds, const std::vector<Field> &fields,
                                     Format format);

} // namespace RovantaCli

#endif // ROVANTA_SAMPLES_H
