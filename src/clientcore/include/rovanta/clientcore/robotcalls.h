// SPDX-License-Identifier: GPL-3.0-or-later
// The calls of rovanta::Robot on one thread: their checks, frames, requests, replies,
// errors and record rows, over a Link that the caller's `makeLink` makes. rovanta::Robot
// (src/client) adds the turns among threads, the program's end and the serial port;
// a program in the same process as the simulator (corerun, the browser edition) uses
// these calls as they are, over an InProcessLink.
#ifndef ROVANTA_ROBOTCALLS_H
#define ROVANTA_ROBOTCALLS_H

#include "rovanta/clientcore/clientrecord.h"
#include "rovanta/clientcore/link.h"
#include "rovanta/clientcore/requestengine.h"

#include "rovanta/robot.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rovanta::detail {

// Throws OutOfRange unless the UTF-8 text fits a line of the display; `what` names the
// call in the message.
void checkLcdLine(const std::string &what, const std::string &utf8);

class RobotCalls
{
public:
    using LinkMaker = std::function<std::unique_ptr<Link>(const std::string &port, int baud)>;

    RobotCalls();
    ~RobotCalls();
    RobotCalls(const RobotCalls &) = delete;
    RobotCalls &operator=(const RobotCalls &) = delete;

    // Makes the link of a port; must be set before open().
    LinkMaker makeLink;
    // The latency of the adapter behind a port, in ms; empty: FallbackAdapterLatencyMs.
    std::function<double(const std::string &port)> adapterLatencyMs;
    // Called once a new link is attached (true) and once it is closed (false).
    std::function<void(bool open)> linkChanged;
    // The requests and replies over the link; its hooks may be set anew, its timing too.
    RequestEngine engine;

    // Robot::open() on a port named in full: closes the link first, checks the speed,
    // makes the link, starts the record asked for, checks the answer and switches IR on.
    void open(const std::string &port, int baud, const OpenOptions &options);
    // Brakes first if asked and driven since opening, ends the record and closes.
    void closeLink(bool brakeIfDriven);

    [[nodiscard]] Link *link() const { return m_link.get(); }
    [[nodiscard]] const std::string &port() const { return m_port; }
    [[nodiscard]] int baud() const { return m_baud; }
    [[nodiscard]] bool driven() const { return m_driven; }
    void requireOpen(const std::string &what) const { engine.requireLink(what); }

    // As Robot's.
    void close() { closeLink(false); }
    void setTimeout(double seconds);
    void setQuietGap(double seconds);
    void setLineEnd(LineEnd lineEnd) { engine.lineEnd = lineEnd; }

    double battery();
    Obstacles obstacles();
    int button();
    Compass compass();
    int sonar();
    LineValues lines();
    Analog analog(int channel);

    void lcd(int line, const std::string &text);
    void led(bool on);
    void ir(bool on);
    void motors(int left, int right);
    void brake();
    void buzzer(int hertz);
    void servo(Servo servo, int position);
    void drive(Direction direction, int speed);

    // A sleep's length in ns; throws OutOfRange for a time that is no time to wait.
    [[nodiscard]] static std::int64_t sleepLength(double seconds);
    // Sleeps on a simulated clock until `due`, on the link's clock.
    void sleepUntil(std::int64_t due);
    // Robot::sleep() on a simulated clock, for a caller on one thread.
    void sleep(double seconds);
    [[nodiscard]] double time() const;
    void log(const std::string &name, const std::string &value);
    void noteWallSleep();
    void record(const std::string &path);

private:
    StrictReply read(const std::string &what, unsigned char code, Expected expected,
                     std::int64_t extraQuiet = 0);
    void checkAnswer();
    void startRecord();
    void endRecord();
    [[nodiscard]] std::int64_t sinceOpen() const { return m_link->now() - m_openedAt; }

    std::unique_ptr<Link> m_link;
    std::string m_port;
    int m_baud = Robot::DefaultBaud;
    bool m_driven = false;
    std::int64_t m_openedAt = 0; // on the link's clock
    std::string m_recordPath;    // record(), else $ROVANTA_RECORD at open
    std::unique_ptr<ClientRecord> m_record;
};

} // namespace rovanta::detail

#endif // ROVANTA_ROBOTCALLS_H
