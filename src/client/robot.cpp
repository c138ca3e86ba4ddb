// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta::Robot over a QSerialPort used only through its blocking calls
// (waitForBytesWritten, waitForReadyRead), which poll the port themselves and need no
// event loop. The command frames come from the panel's own builders.
#include "rovanta/robot.h"

#include "replyreading.h"

#include "frames.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QThread>

#include <cmath>
#include <mutex>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

namespace rovanta {

namespace {

constexpr double FallbackAdapterLatencyMs = 2.0;
constexpr int QuietCharacters = 4;
constexpr int BitsPerCharacter = 10; // start bit, 8 data bits, stop bit

// Without an application object QSerialPort's socket notifiers cannot register with
// an event dispatcher and say so on every call; the blocking calls poll the port
// themselves, so that warning is dropped while no application object exists.
QtMessageHandler previousHandler = nullptr;

void dropNotifierWarning(QtMsgType type, const QMessageLogContext &context,
                         const QString &message)
{
    if (!QCoreApplication::instance()
        && message.startsWith(QLatin1String("QSocketNotifier: Can only be used with threads")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        qt_message_output(type, context, message); // never reached: Qt's own handler
}

void installWarningFilter()
{
    static std::once_flag once;
    std::call_once(once, [] { previousHandler = qInstallMessageHandler(dropNotifierWarning); });
}

// FTDI adapters hold received bytes for their latency timer (16 ms unless lowered),
// and Linux shows it in sysfs; other adapters pass bytes on within a USB frame or two.
double adapterLatencyMs(const QString &port)
{
    const QString device = QFileInfo(QFileInfo(port).canonicalFilePath()).fileName();
    QFile timer(QStringLiteral("/sys/class/tty/%1/device/latency_timer").arg(device));
    if (device.isEmpty() || !timer.open(QIODevice::ReadOnly))
        return FallbackAdapterLatencyMs;
    bool ok = false;
    const int latency = timer.readAll().trimmed().toInt(&ok);
    return ok && latency >= 0 ? latency : FallbackAdapterLatencyMs;
}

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

// The LCD takes Latin-1 bytes, 16 to a line.
QString lcdText(const std::string &what, const std::string &utf8)
{
    const QString text = QString::fromStdString(utf8);
    if (text.size() > Robot::LcdWidth)
        throw Error(Error::Kind::OutOfRange,
                    '"' + what + "\": text of " + std::to_string(text.size())
                        + " characters is longer than the display's "
                        + std::to_string(Robot::LcdWidth));
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            throw Error(Error::Kind::OutOfRange,
                        '"' + what + "\": character \"" + QString(c).toStdString()
                            + "\" is not Latin-1, which is all the display shows");
    }
    return text;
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

} // namespace

void checkLcdText(const std::string &text)
{
    lcdText("LCD line", text);
}

int defaultQuietGap(int baud, double adapterLatencyMs)
{
    const double characterMs = 1000.0 * BitsPerCharacter / std::max(baud, 1);
    return int(std::ceil(QuietCharacters * characterMs + adapterLatencyMs));
}

class Robot::Private
{
public:
    QSerialPort port;
    std::string portName;
    int baud = DefaultBaud;
    int timeoutMs = DefaultTimeoutMs;
    int gapMs = 0;
    QDeadlineTimer lastFrameOnWire; // when the last frame sent has crossed the wire

    std::string where() const
    {
        return " on " + portName + " at " + std::to_string(baud) + " baud";
    }

    [[noreturn]] void fail(Error::Kind kind, const std::string &message)
    {
        if (kind == Error::Kind::LinkLost)
            port.close();
        throw Error(kind, message);
    }

    // The last frame must be on the robot's side before the port closes: closing puts
    // the line's old speed back, and bytes still on their way would reach the robot
    // at the wrong speed. The system drains its own buffer; an adapter may still hold
    // the bytes for their time on the wire, so that time passes too.
    void closePort()
    {
        if (!port.isOpen())
            return;
#ifdef Q_OS_UNIX
        ::tcdrain(port.handle());
#endif
        if (const qint64 left = lastFrameOnWire.remainingTime(); left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
        port.close();
    }

    void requireOpen(const std::string &what)
    {
        if (!port.isOpen())
            throw Error(Error::Kind::OpenFailed, '"' + what + "\": no port is open");
    }

    // A port error other than a timeout means the link is gone (unplugged, hung up).
    bool portFailed() const
    {
        return port.error() != QSerialPort::NoError && port.error() != QSerialPort::TimeoutError;
    }

    [[noreturn]] void linkLost(const std::string &what)
    {
        fail(Error::Kind::LinkLost, "link lost during \"" + what + '"' + where() + ": "
                                        + port.errorString().toStdString());
    }

    void send(const std::string &what, const QByteArray &frame)
    {
        requireOpen(what);
        port.clearError();
        if (port.write(frame) != frame.size() || !port.waitForBytesWritten(timeoutMs)) {
            if (portFailed())
                linkLost(what);
            fail(Error::Kind::NoReply, "could not send \"" + what + "\" within "
                                           + std::to_string(timeoutMs) + " ms" + where());
        }
        const double wireMs = 1000.0 * BitsPerCharacter * frame.size() / std::max(baud, 1);
        lastFrameOnWire.setRemainingTime(qint64(std::ceil(wireMs)) + 1);
    }

    // What is left on the port belongs to an earlier reply.
    void discardLeftovers()
    {
        port.clearError();
        port.clear(QSerialPort::Input);
        if (port.bytesAvailable() > 0)
            port.readAll();
    }

    // Sends a read command and returns its reply's text once complete; `wellFormed`
    // tells whether a text is a whole reply to this command.
    template <typename Check>
    QByteArray ask(const std::string &what, const QByteArray &frame, Check wellFormed)
    {
        requireOpen(what);
        discardLeftovers();
        const QDeadlineTimer deadline(timeoutMs);
        send(what, frame);
        QByteArray received;
        // Once something has come, every wait is at most one quiet gap long, and the
        // text is judged only when the line has been quiet that long: most replies
        // arrive a byte or two per wake-up, and a line end makes them whole at once.
        for (;;) {
            if (const auto line = detail::firstLine(received))
                return *line;
            const qint64 left = deadline.remainingTime();
            const int wait = int(received.isEmpty() ? left : std::min<qint64>(left, gapMs));
            if (!port.waitForReadyRead(wait)) {
                if (portFailed())
                    linkLost(what);
                if (!received.isEmpty() && wellFormed(received))
                    return received;
                if (deadline.hasExpired())
                    noReply(what, received);
                continue;
            }
            received += port.readAll();
            if (deadline.hasExpired() && !detail::firstLine(received))
                noReply(what, received); // a line that never falls quiet
        }
    }

    [[noreturn]] void noReply(const std::string &what, const QByteArray &received)
    {
        if (received.isEmpty())
            fail(Error::Kind::NoReply, "no reply to \"" + what + "\" within "
                                           + std::to_string(timeoutMs) + " ms" + where());
        fail(Error::Kind::BadReply, "incomplete or wrong reply " + detail::quoted(received)
                                        + " to \"" + what + '"' + where());
    }

    // The value of a complete reply, or the error that says why there is none.
    template <typename Value>
    Value valueOf(const std::string &what, const QByteArray &reply, detail::Expected expected,
                  const std::optional<Value> &value)
    {
        if (!detail::hasExpectedTag(reply, expected))
            fail(Error::Kind::BadReply, "wrong reply " + detail::quoted(reply) + " to \"" + what
                                            + '"' + where());
        if (!value)
            fail(Error::Kind::BadReply, "reply " + detail::quoted(reply) + " to \"" + what + '"'
                                            + where() + " does not parse");
        return *value;
    }

    // One read command: its frame, the tag it expects and the parser of its value.
    template <typename Parse>
    auto read(const std::string &what, unsigned char code, detail::Expected expected,
              Parse parse)
    {
        const QByteArray reply = ask(what, Frames::commandFrame(code), [&](const QByteArray &r) {
            return parse(r).has_value();
        });
        return valueOf(what, reply, expected, parse(reply));
    }
};

Robot::Robot() : d(std::make_unique<Private>())
{
    installWarningFilter();
}

Robot::Robot(const std::string &port, int baud) : Robot()
{
    open(port, baud);
}

Robot::~Robot()
{
    if (!d || !d->port.isOpen())
        return;
    try {
        stop();
    } catch (const Error &) {
        // The robot is out of reach; there is nobody left to tell.
    }
    d->closePort();
}

Robot::Robot(Robot &&other) noexcept = default;
Robot &Robot::operator=(Robot &&other) noexcept = default;

void Robot::open(const std::string &port, int baud)
{
    d->closePort();
    d->portName = port;
    d->baud = baud;
    d->gapMs = defaultQuietGap(baud, adapterLatencyMs(QString::fromStdString(port)));
    d->port.setPortName(QString::fromStdString(port));
    if (baud <= 0 || !d->port.setBaudRate(baud))
        throw Error(Error::Kind::OutOfRange, "cannot open " + port + " at " + std::to_string(baud)
                                                 + " baud: the port does not take that speed");
    if (!d->port.open(QIODevice::ReadWrite)) {
        std::string message = "cannot open " + port + " at " + std::to_string(baud)
                              + " baud: " + d->port.errorString().toStdString();
        if (d->port.error() == QSerialPort::PermissionError)
            message += " (run rovanta-port-doctor to find out why)";
        throw Error(Error::Kind::OpenFailed, message);
    }
    // QSerialPort sets the speed on open as well, but says nothing when the driver
    // ignores it; asking again makes an unsupported speed an error.
    if (!d->port.setBaudRate(baud)) {
        d->port.close();
        throw Error(Error::Kind::OutOfRange, "cannot open " + port + " at " + std::to_string(baud)
                                                 + " baud: the port does not take that speed");
    }
}

void Robot::close()
{
    d->closePort();
}

bool Robot::isOpen() const
{
    return d->port.isOpen();
}

std::string Robot::port() const
{
    return d->portName;
}

int Robot::baud() const
{
    return d->baud;
}

void Robot::setTimeout(int milliseconds)
{
    checkRange("set timeout", "timeout", milliseconds, 1, 3600 * 1000);
    d->timeoutMs = milliseconds;
}

int Robot::timeout() const
{
    return d->timeoutMs;
}

void Robot::setQuietGap(int milliseconds)
{
    checkRange("set quiet gap", "gap", milliseconds, 0, 10000);
    d->gapMs = milliseconds;
}

int Robot::quietGap() const
{
    return d->gapMs;
}

double Robot::battery()
{
    const detail::Expected expected{Replies::Target::Battery, 0};
    return d->read("read battery", Frames::ReadBattery, expected,
                   [&](const QByteArray &r) { return detail::numberValue(r, expected); });
}

Obstacles Robot::obstacles()
{
    const detail::Expected expected{Replies::Target::Obstacles, 0};
    const int bits = d->read("read obstacles", Frames::ReadObstacles, expected,
                             [&](const QByteArray &r) { return detail::smallValue(r, expected); });
    return Obstacles{(bits & 1) != 0, (bits & 2) != 0};
}

int Robot::button()
{
    const detail::Expected expected{Replies::Target::Buttons, 0};
    return d->read("read buttons", Frames::ReadButtons, expected,
                   [&](const QByteArray &r) { return detail::smallValue(r, expected); });
}

Compass Robot::compass()
{
    return d->read("read compass", Frames::ReadCompass, {Replies::Target::Compass, 0},
                   detail::compassValue);
}

double Robot::sonar()
{
    const detail::Expected expected{Replies::Target::Sonar, 0};
    return d->read("read sonar", Frames::ReadSonar, expected,
                   [&](const QByteArray &r) { return detail::numberValue(r, expected); });
}

LineValues Robot::lines()
{
    return d->read("read line sensors", Frames::ReadLineSensors,
                   {Replies::Target::LineSensors, 0}, detail::lineValues);
}

Analog Robot::analog(int channel)
{
    checkRange("read analog", "channel", channel, 0, AnalogChannels - 1);
    return d->read("read analog " + std::to_string(channel), Frames::analogReadCode(channel),
                   {Replies::Target::Analog, channel},
                   [&](const QByteArray &r) { return detail::analogValue(r, channel); });
}

void Robot::lcd(int line, const std::string &text)
{
    checkRange("LCD", "line", line, 1, 2);
    const std::string what = "LCD line " + std::to_string(line);
    const QString checked = lcdText(what, text);
    d->send(what, Frames::textFrame(line == 1 ? Frames::LcdLine1 : Frames::LcdLine2, checked));
}

void Robot::led(bool on)
{
    d->send("set LED", Frames::onOffFrame(Frames::SetLed, on));
}

void Robot::ir(bool on)
{
    d->send("set IR", Frames::onOffFrame(Frames::SetIr, on));
}

void Robot::motors(int left, int right)
{
    checkRange("motor duty", "left duty", left, MinDuty, MaxDuty);
    checkRange("motor duty", "right duty", right, MinDuty, MaxDuty);
    d->send("motor duty", Frames::dutyFrame(Frames::MotorDuty, left, right));
}

void Robot::brake()
{
    // The brake holds both motors at full strength, 100 each.
    d->send("brake", Frames::dutyFrame(Frames::Brake, 100, 100));
}

void Robot::buzzer(int hertz)
{
    checkRange("buzzer", "frequency", hertz, MinBuzzerHz, MaxBuzzerHz);
    d->send("buzzer", Frames::digitsFrame(Frames::Buzzer, hertz));
}

void Robot::servo(Servo servo, int position)
{
    checkRange(servoName(servo), "position", position, MinServo, MaxServo);
    d->send(servoName(servo), Frames::positionFrame(servoCode(servo), position));
}

void Robot::stop()
{
    brake();
}

} // namespace rovanta
