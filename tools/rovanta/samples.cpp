// SPDX-License-Identifier: GPL-3.0-or-later
// The sensors of the rovanta command and the three ways it prints them.
#include "samples.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace RovantaCli {

namespace {

std::string fixed(double value, int decimals)
{
    const int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(size_t(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(size_t(size));
    return text;
}

// The value in plain digits with at least `decimals` decimals, and as many more as it
// takes to give back the very same double: 8.2 with 2 is "8.20", 12.345 is "12.345",
// 142 with 0 is "142", however many digits the number has.
std::string exact(double value, int decimals)
{
    if (!std::isfinite(value))
        return fixed(value, 0);
    std::string text;
    for (int places = decimals; places <= 17 + 324; ++places) {
        text = fixed(value, places);
        if (std::strtod(text.c_str(), nullptr) == value)
            break;
    }
    return text;
}

std::string number(const Field &field)
{
    return field.rounded ? fixed(field.value, field.decimals) : exact(field.value, field.decimals);
}

Field whole(const std::string &name, int value, const std::string &unit = std::string())
{
    return Field{name, double(value), 0, unit};
}

Field flag(const std::string &name, bool on)
{
    Field field = whole(name, on ? 1 : 0);
    field.flag = true;
    return field;
}

std::string joined(const std::vector<Field> &fields, const std::string &separator,
                   std::string (*piece)(const Field &))
{
    std::string text;
    for (const Field &field : fields)
        text += (text.empty() ? "" : separator) + piece(field);
    return text;
}

std::string jsonMember(const Field &field)
{
    return jsonString(field.name) + ": " + jsonValue(field);
}

std::string textMember(const Field &field)
{
    return field.name + '=' + valueText(field);
}

std::string csvValue(const Field &field)
{
    return field.flag ? (field.value != 0.0 ? "1" : "0") : number(field);
}

std::string fieldName(const Field &field)
{
    return field.name;
}

} // namespace

std::optional<Sensor> sensorNamed(const std::string &name, int channel)
{
    const struct
    {
        const char *name;
        Sensor::Kind kind;
    } names[] = {{"battery", Sensor::Battery}, {"obstacles", Sensor::Obstacles},
                 {"button", Sensor::Button}, {"compass", Sensor::Compass},
                 {"sonar", Sensor::Sonar},     {"lines", Sensor::Lines},
                 {"analog", Sensor::Analog}};
    for (const auto &entry : names) {
        if (name == entry.name)
            return Sensor{entry.kind, entry.kind == Sensor::Analog ? channel : 0};
    }
    return std::nullopt;
}

std::vector<Sensor> allSensors()
{
    std::vector<Sensor> sensors{{Sensor::Battery}, {Sensor::Obstacles}, {Sensor::Button},
                                {Sensor::Compass}, {Sensor::Sonar},     {Sensor::Lines}};
    for (int channel = 0; channel < rovanta::Robot::AnalogChannels; ++channel)
        sensors.push_back({Sensor::Analog, channel});
    return sensors;
}

std::vector<Field> readSensor(rovanta::Robot &robot, const Sensor &sensor)
{
    switch (sensor.kind) {
    case Sensor::Battery:
        return {{"battery", robot.battery(), 2, "V"}};
    case Sensor::Obstacles: {
        const rovanta::Obstacles obstacles = robot.obstacles();
        return {flag("obstacle_left", obstacles.left), flag("obstacle_right", obstacles.right)};
    }
    case Sensor::Button:
        return {whole("button", robot.button())};
    case Sensor::Compass: {
        const rovanta::Compass compass = robot.compass();
        return {whole("bearing", compass.bearing, "deg"), whole("roll", compass.roll, "deg"),
                whole("pitch", compass.pitch, "deg")};
    }
    case Sensor::Sonar:
        return {whole("sonar", robot.sonar(), "cm")};
    case Sensor::Lines: {
        std::vector<Field> fields;
        const rovanta::LineValues values = robot.lines();
        for (size_t i = 0; i < values.size(); ++i)
            fields.push_back(whole("line" + std::to_string(i), values[i]));
        return fields;
    }
    case Sensor::Analog: {
        const rovanta::Analog analog = robot.analog(sensor.channel);
        const std::string name = "analog" + std::to_string(sensor.channel);
        return {whole(name, analog.raw), {name + "_volts", analog.volts, 2, "V", false, true}};
    }
    }
    return {};
}

std::string valueText(const Field &field)
{
    if (field.flag)
        return field.value != 0.0 ? "yes" : "no";
    return number(field);
}

std::string jsonValue(const Field &field)
{
    if (field.flag)
        return field.value != 0.0 ? "true" : "false";
    return number(field);
}

std::string jsonString(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20)
            quoted += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4])
                      + "0123456789abcdef"[c & 15];
        else
            quoted += c;
    }
    return quoted + '"';
}

std::string readingText(const std::vector<Field> &fields, Format format)
{
    if (format == Format::Json)
        return '{' + joined(fields, ", ", jsonMember) + "}\n";
    std::string text;
    for (const Field &field : fields)
        text += field.name + ": " + valueText(field) + (field.unit.empty() ? "" : " ")
                + field.unit + '\n';
    return text;
}

std::string csvHeader(const std::vector<Field> &fields)
{
    return "t," + joined(fields, ",", fieldName) + '\n';
}

std::string sampleLine(double seconds, const std::vector<Field> &fields, Format format)
{
    const std::string time = fixed(seconds, 3);
    switch (format) {
    case Format::Json:
        return "{\"t\": " + time + ", " + joined(fields, ", ", jsonMember) + "}\n";
    case Format::Csv:
        return time + ',' + joined(fields, ",", csvValue) + '\n';
    case Format::Text:
        break;
    }
    return "t=" + time + ' ' + joined(fields, " ", textMember) + '\n';
}

} // namespace RovantaCli
