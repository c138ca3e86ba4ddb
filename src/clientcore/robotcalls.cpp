// SPDX-License-Identifier: GPL-3.0-or-later
// The Robot's calls: values checked before anything is sent, the command frames from
// the panel's own builders, the replies read strictly by the request engine.
#include "rovanta/clientcore/robotcalls.h"

#include "rovanta/protocol/frames.h"
#include "rovanta/protocol/utf8text.h"
#include "rovanta/protocol/wheelrule.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace rovanta {

namespace {

using detail::shortest;

std::string rangeText(int min, int max)
{
    return std::to_string(min) + ".." + std::to_string(max);
}

void checkRange(const std::string &what, const std::string &name, int value, int min, int max)
{
    if (value < min || value > max)
        throw Error(Error::Kind::OutOfRange,
                    '"' + what + "\": " + name + ' ' + std::to_string(value)
                        + " is out of range " + rangeText(min, max));
}

// A time in seconds, checked, as nanoseconds.
std::int64_t checkedSeconds(const std::string &what, const std::string &name, double seconds,
                            double min, double max)
{
    if (!(seconds >= min && seconds <= max))
        throw Error(Error::Kind::OutOfRange,
                    '"' + what + "\": " + name + ' ' + shortest(seconds) + " s is out of range "
                        + shortest(min) + ".." + shortest(max) + " s");
    return std::int64_t(std::llround(seconds * 1e9));
}

// In the order of rovanta::Direction.
const char *const DirectionNames[] = {"forward", "forward-right", "right", "back-right",
                                      "back", "back-left", "left", "forward-left"};

// The pad's state for each direction, in the order of rovanta::Direction.
constexpr std::pair<Direction, DrivePad::State> PadStates[] = {
    {Direction::Forward, DrivePad::Forward},     {Direction::ForwardRight, DrivePad::ForwardRight},
    {Direction::Right, DrivePad::Right},         {Direction::BackRight, DrivePad::BackRight},
    {Direction::Back, DrivePad::Back},           {Direction::BackLeft, DrivePad::BackLeft},
    {Direction::Left, DrivePad::Left},           {Direction::ForwardLeft, DrivePad::ForwardLeft},
};

constexpr bool inDirectionOrder()
{
    for (size_t i = 0; i < std::size(PadStates); ++i) {
        if (size_t(PadStates[i].first) != i || PadStates[i].second == DrivePad::Stop)
            return false;
        for (size_t j = 0; j < i; ++j) {
            if (PadStates[j].second == PadStates[i].second)
                return false;
        }
    }
    return std::size(PadStates) == std::size(DirectionNames);
}
static_assert(inDirectionOrder(), "every Direction in order, each to its own drive state");

DrivePad::State padState(Direction direction)
{
    return PadStates[size_t(direction)].second;
}

unsigned char servoCode(Servo servo)
{
    switch (servo) {
    case Servo::Pan:
        return Frames::PanServo;
    case Servo::Tilt:
        return Frames::TiltServo;
    case Servo::Lift:
        return Frames::LiftServo;
    case Servo::Grip:
        return Frames::GripServo;
    }
    return Frames::PanServo;
}

const char *servoName(Servo servo)
{
    switch (servo) {
    case Servo::Pan:
        return "pan servo";
    case Servo::Tilt:
        return "tilt servo";
    case Servo::Lift:
        return "lift servo";
    case Servo::Grip:
        return "grip servo";
    }
    return "servo";
}

// A code point as UTF-8; one beyond the 16-bit range stands as '?', as half of it did.
std::string utf8Of(char32_t c)
{
    if (c < 0x800)
        return {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    if (c < 0x10000)
        return {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    return "?";
}

} // namespace

std::string directionName(Direction direction)
{
    return DirectionNames[size_t(direction)];
}

std::optional<Direction> directionFromName(const std::string &name)
{
    for (size_t i = 0; i < std::size(DirectionNames); ++i) {
        if (name == DirectionNames[i])
            return Direction(i);
    }
    return std::nullopt;
}

void checkLcdText(const std::string &text)
{
    detail::checkLcdLine("LCD line", text);
}

namespace detail {

// The LCD takes Latin-1 bytes, 16 to a line. The text is counted in UTF-16 units, a
// byte that is no UTF-8 as U+FFFD and a byte order mark at the start as nothing, as the
// panel's text boxes count it.
void checkLcdLine(const std::string &what, const std::string &utf8)
{
    const std::string text = Utf8::decoded(utf8);
    int units = 0;
    char32_t wide = 0; // the first character beyond Latin-1
    Utf8::forEachCodePoint(text, [&](char32_t c) {
        units += c > 0xFFFF ? 2 : 1;
        if (c > 0xFF && wide == 0)
            wide = c;
    });
    if (units > Robot::LcdWidth)
        throw Error(Error::Kind::OutOfRange,
                    '"' + what + "\": text of " + std::to_string(units)
                        + " characters is longer than the display's "
                        + std::to_string(Robot::LcdWidth));
    if (wide != 0)
        throw Error(Error::Kind::OutOfRange,
                    '"' + what + "\": character \"" + utf8Of(wide)
                        + "\" is not Latin-1, which is all the display shows");
}

RobotCalls::RobotCalls()
{
    engine.sent = [this](const std::string &what, const std::string &frame) {
        if (m_record)
            m_record->command(sinceOpen(), what, frame);
    };
    engine.replied = [this](const std::string &what, const std::string &text) {
        if (m_record)
            m_record->reply(sinceOpen(), what, text);
    };
    engine.failing = [this](Error::Kind kind) {
        if (kind == Error::Kind::LinkLost)
            closeLink(false);
    };
}

RobotCalls::~RobotCalls()
{
    closeLink(true);
}

void RobotCalls::open(const std::string &port, int baud, const OpenOptions &options)
{
    closeLink(false);
    m_port = port;
    m_baud = baud;
    engine.where = " on " + m_port + " at " + std::to_string(baud) + " baud";
    m_driven = false;
    if (baud <= 0)
        throw Error(Error::Kind::OutOfRange, "cannot open " + m_port + " at "
                                                 + std::to_string(baud)
                                                 + " baud: the port does not take that speed");
    const double latency = adapterLatencyMs ? adapterLatencyMs(m_port) : FallbackAdapterLatencyMs;
    engine.gapNs = defaultQuietGap(baud, latency) * NsPerMs;
    m_link = makeLink(m_port, baud);
    engine.attach(m_link.get());
    if (linkChanged)
        linkChanged(true);
    m_openedAt = m_link->now();
    try {
        startRecord();
        if (options.checkAnswer)
            checkAnswer();
        if (options.irOn)
            engine.send("set IR", Frames::onOffFrame(Frames::SetIr, true));
    } catch (...) {
        closeLink(false); // a robot that was not opened whole is not open
        throw;
    }
}

void RobotCalls::closeLink(bool brakeIfDriven)
{
    if (!m_link)
        return;
    m_link->interruptCheck = nullptr;
    if (brakeIfDriven && m_driven) {
        try {
            m_link->send(Frames::dutyFrame(Frames::Brake, 100, 100));
        } catch (...) {
            // The robot is out of reach; there is nobody left to tell.
        }
    }
    endRecord();
    m_link->close();
    engine.attach(nullptr);
    m_link.reset();
    if (linkChanged)
        linkChanged(false);
}

// The record's end row, if it is still written.
void RobotCalls::endRecord()
{
    if (m_record && m_link) {
        try {
            m_record->end(sinceOpen());
        } catch (const Error &) {
            // Told by the row before, or at the program's end: nobody to tell.
        }
    }
    m_record.reset();
}

// Opens the record asked for, by record() or $ROVANTA_RECORD, for the port just opened.
void RobotCalls::startRecord()
{
    const char *variable = std::getenv("ROVANTA_RECORD");
    const std::string path = !m_recordPath.empty() ? m_recordPath : variable ? variable : "";
    if (!path.empty())
        m_record = std::make_unique<ClientRecord>(path, m_port, m_baud);
}

void RobotCalls::record(const std::string &path)
{
    m_recordPath = path;
    endRecord();
    if (m_link && !path.empty())
        m_record = std::make_unique<ClientRecord>(path, m_port, m_baud);
}

StrictReply RobotCalls::read(const std::string &what, unsigned char code, Expected expected,
                             std::int64_t extraQuiet)
{
    return engine.read(what, Frames::commandFrame(code), expected, extraQuiet);
}

void RobotCalls::checkAnswer()
{
    try {
        read("read battery", Frames::ReadBattery, {ReplyKind::Battery, 0}, LearningQuietNs);
    } catch (const Error &error) {
        if (error.kind() != Error::Kind::NoReply && error.kind() != Error::Kind::BadReply)
            throw;
        closeLink(false);
        std::string message =
            "no answer from the robot" + engine.where
            + ": the robot listens at 57600 unless its firmware was built otherwise; "
              "check the speed, the cable and the power, or run rovanta-port-doctor";
        if (error.kind() == Error::Kind::BadReply)
            message += " (" + std::string(error.what()) + ')';
        throw Error(Error::Kind::OpenFailed, message);
    }
}

void RobotCalls::setTimeout(double seconds)
{
    engine.timeoutNs = checkedSeconds("set timeout", "timeout", seconds, 1e-3, 3600);
}

void RobotCalls::setQuietGap(double seconds)
{
    engine.gapNs = checkedSeconds("set quiet gap", "gap", seconds, 0, 10);
}

double RobotCalls::battery()
{
    return read("read battery", Frames::ReadBattery, {ReplyKind::Battery, 0}).fields[0];
}

Obstacles RobotCalls::obstacles()
{
    const StrictReply reply =
        read("read obstacles", Frames::ReadObstacles, {ReplyKind::Obstacles, 0});
    const int bits = int(reply.fields[0]);
    return Obstacles{(bits & 1) != 0, (bits & 2) != 0};
}

int RobotCalls::button()
{
    return int(read("read buttons", Frames::ReadButtons, {ReplyKind::Buttons, 0}).fields[0]);
}

Compass RobotCalls::compass()
{
    const StrictReply reply = read("read compass", Frames::ReadCompass, {ReplyKind::Compass, 0});
    return Compass{int(reply.fields[0]), int(reply.fields[1]), int(reply.fields[2])};
}

int RobotCalls::sonar()
{
    return int(read("read sonar", Frames::ReadSonar, {ReplyKind::Sonar, 0}).fields[0]);
}

LineValues RobotCalls::lines()
{
    const StrictReply reply =
        read("read line sensors", Frames::ReadLineSensors, {ReplyKind::LineSensors, 0});
    LineValues values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int(reply.fields[i]);
    return values;
}

Analog RobotCalls::analog(int channel)
{
    checkRange("read analog", "channel", channel, 0, Robot::AnalogChannels - 1);
    const StrictReply reply = read("read analog " + std::to_string(channel),
                                   Frames::analogReadCode(channel), {ReplyKind::Analog, channel});
    const int raw = int(reply.fields[0]);
    return Analog{raw, raw * 5.0 / 1023.0};
}

void RobotCalls::lcd(int line, const std::string &text)
{
    checkRange("LCD", "line", line, 1, 2);
    const std::string what = "LCD line " + std::to_string(line);
    checkLcdLine(what, text);
    engine.send(what, Frames::textFrame(line == 1 ? Frames::LcdLine1 : Frames::LcdLine2, text));
}

void RobotCalls::led(bool on)
{
    engine.send("set LED", Frames::onOffFrame(Frames::SetLed, on));
}

void RobotCalls::ir(bool on)
{
    engine.send("set IR", Frames::onOffFrame(Frames::SetIr, on));
}

void RobotCalls::motors(int left, int right)
{
    checkRange("motor duty", "left duty", left, Robot::MinDuty, Robot::MaxDuty);
    checkRange("motor duty", "right duty", right, Robot::MinDuty, Robot::MaxDuty);
    requireOpen("motor duty");
    m_driven = true; // set first: a frame cut short may still have reached the robot
    engine.send("motor duty", Frames::dutyFrame(Frames::MotorDuty, left, right));
}

void RobotCalls::brake()
{
    // The brake holds both motors at full strength, 100 each.
    engine.send("brake", Frames::dutyFrame(Frames::Brake, 100, 100));
}

void RobotCalls::buzzer(int hertz)
{
    if (hertz != 0 && (hertz < Robot::MinBuzzerHz || hertz > Robot::MaxBuzzerHz))
        throw Error(Error::Kind::OutOfRange,
                    "\"buzzer\": frequency " + std::to_string(hertz) + " is out of range "
                        + rangeText(Robot::MinBuzzerHz, Robot::MaxBuzzerHz)
                        + " (0 stops the buzzer)");
    engine.send("buzzer", Frames::digitsFrame(Frames::Buzzer, hertz));
}

void RobotCalls::servo(Servo servo, int position)
{
    checkRange(servoName(servo), "position", position, Robot::MinServo, Robot::MaxServo);
    engine.send(servoName(servo), Frames::positionFrame(servoCode(servo), position));
}

void RobotCalls::drive(Direction direction, int speed)
{
    checkRange("drive", "speed", speed, Robot::MinSpeed, Robot::MaxSpeed);
    const DrivePad::WheelSpeeds wheels = DrivePad::wheelSpeeds(padState(direction), speed);
    motors(wheels.left, wheels.right);
}

std::int64_t RobotCalls::sleepLength(double seconds)
{
    if (!(seconds >= 0) || seconds > 1e9)
        throw Error(Error::Kind::OutOfRange,
                    "\"sleep\": " + std::to_string(seconds) + " s is not a time to wait");
    return std::int64_t(std::llround(seconds * 1e9));
}

void RobotCalls::sleepUntil(std::int64_t due)
{
    try {
        m_link->sleepUntil(due);
    } catch (const Error &error) {
        engine.linkFailed("sleep", error);
    }
}

void RobotCalls::sleep(double seconds)
{
    const std::int64_t length = sleepLength(seconds);
    requireOpen("sleep");
    sleepUntil(m_link->now() + length);
}

double RobotCalls::time() const
{
    requireOpen("time");
    return (m_link->now() - m_openedAt) / 1e9;
}

void RobotCalls::log(const std::string &name, const std::string &value)
{
    requireOpen("log");
    try {
        m_link->log(name, value);
    } catch (const Error &error) {
        engine.linkFailed("log", error);
    }
    if (m_record)
        m_record->log(sinceOpen(), name, value);
}

void RobotCalls::noteWallSleep()
{
    requireOpen("note a wall-clock sleep");
    try {
        m_link->noteWallSleep();
    } catch (const Error &error) {
        engine.linkFailed("note a wall-clock sleep", error);
    }
}

} // namespace detail

} // namespace rovanta
