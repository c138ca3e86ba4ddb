// SPDX-License-Identifier: GPL-3.0-or-later
// A Robot call named in a line of text, "motors 50 50", "sonar", "sleep 0.02", made on
// a rovanta::Robot or on RobotCalls alike, and what it returned, or its error, as a line:
// corerun's "call" lines, and a test program that makes the same calls through the
// library's socket link.
//
//   battery  obstacles  button  compass  sonar  lines  analog CHANNEL  time
//   lcd LINE TEXT  led on|off  ir on|off  motors LEFT RIGHT  brake  buzzer HZ
//   servo pan|tilt|lift|grip POSITION  drive DIRECTION SPEED  sleep SECONDS
//   log NAME VALUE  wallsleep  timeout SECONDS  gap SECONDS  lineend auto|none|lf|crlf
//   close
//
// A value read is written as the call returned it: numbers in full, the battery, the
// volts and the time in their shortest form; a call without a value writes "ok", a
// failed one "error KIND: MESSAGE". A line that names no call, or a wrong argument
// word, writes "bad call: ..." and calls nothing.
#ifndef ROVANTA_CALLSCRIPT_H
#define ROVANTA_CALLSCRIPT_H

#include "rovanta/clientcore/requestengine.h"

#include "rovanta/error.h"
#include "rovanta/robot.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rovanta::detail {

[[nodiscard]] std::string kindName(Error::Kind kind);
// "error KIND: MESSAGE"
[[nodiscard]] std::string errorLine(const Error &error);

// A call's line split into its words; the last word of lcd and log runs to the end.
struct CallLine
{
    explicit CallLine(std::string_view line);
    [[nodiscard]] bool number(std::size_t at, int &value) const;
    [[nodiscard]] bool seconds(std::size_t at, double &value) const;
    [[nodiscard]] bool onOff(std::size_t at, bool &on) const;
    [[nodiscard]] bool servo(std::size_t at, Servo &servo) const;
    [[nodiscard]] bool lineEnd(std::size_t at, LineEnd &end) const;

    std::string name;
    std::vector<std::string> words; // the arguments
};

// The call's result as a line, without its line end.
template <typename R>
std::string runCall(R &robot, std::string_view text)
{
    const CallLine call(text);
    const std::string &name = call.name;
    const std::size_t count = call.words.size();
    const auto join = [](const auto &values) {
        std::string line;
        for (const int value : values)
            line += (line.empty() ? "" : " ") + std::to_string(value);
        return line;
    };
    int a = 0;
    int b = 0;
    double seconds = 0;
    bool on = false;
    Servo servo = Servo::Pan;
    LineEnd lineEnd = LineEnd::Auto;
    std::optional<Direction> direction;
    try {
        if (count == 0) {
            if (name == "battery")
                return shortest(robot.battery());
            if (name == "obstacles") {
                const Obstacles seen = robot.obstacles();
                return join(std::vector<int>{seen.left, seen.right});
            }
            if (name == "button")
                return std::to_string(robot.button());
            if (name == "compass") {
                const Compass compass = robot.compass();
                return join(std::vector<int>{compass.bearing, compass.roll, compass.pitch});
            }
            if (name == "sonar")
                return std::to_string(robot.sonar());
            if (name == "lines")
                return join(robot.lines());
            if (name == "time")
                return shortest(robot.time());
            if (name == "brake")
                return robot.brake(), "ok";
            if (name == "wallsleep")
                return robot.noteWallSleep(), "ok";
            if (name == "close")
                return robot.close(), "ok";
        } else if (count == 1) {
            if (name == "analog" && call.number(0, a)) {
                const Analog analog = robot.analog(a);
                return std::to_string(analog.raw) + ' ' + shortest(analog.volts);
            }
            if (name == "led" && call.onOff(0, on))
                return robot.led(on), "ok";
            if (name == "ir" && call.onOff(0, on))
                return robot.ir(on), "ok";
            if (name == "buzzer" && call.number(0, a))
                return robot.buzzer(a), "ok";
            if (name == "sleep" && call.seconds(0, seconds))
                return robot.sleep(seconds), "ok";
            if (name == "timeout" && call.seconds(0, seconds))
                return robot.setTimeout(seconds), "ok";
            if (name == "gap" && call.seconds(0, seconds))
                return robot.setQuietGap(seconds), "ok";
            if (name == "lineend" && call.lineEnd(0, lineEnd))
                return robot.setLineEnd(lineEnd), "ok";
        } else if (count == 2) {
            if (name == "lcd" && call.number(0, a))
                return robot.lcd(a, call.words[1]), "ok";
            if (name == "log")
                return robot.log(call.words[0], call.words[1]), "ok";
            if (name == "motors" && call.number(0, a) && call.number(1, b))
                return robot.motors(a, b), "ok";
            if (name == "servo" && call.servo(0, servo) && call.number(1, a))
                return robot.servo(servo, a), "ok";
            direction = directionFromName(call.words[0]);
            if (name == "drive" && direction && call.number(1, a))
                return robot.drive(*direction, a), "ok";
        }
    } catch (const Error &error) {
        return errorLine(error);
    }
    return "bad call: " + std::string(text);
}

} // namespace rovanta::detail

#endif // ROVANTA_CALLSCRIPT_H
