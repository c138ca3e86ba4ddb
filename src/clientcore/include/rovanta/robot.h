// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta::Robot, the robot on a serial port as a C++ object: one call per command of
// the robot, each one blocking until the robot has answered or the call's timeout has
// passed. It needs no Qt application object and no event loop, so it works from a
// plain main() and from Python. One Robot may be shared by threads: each call has the
// Robot from start to end, so calls from several threads run one after the other, each
// with its whole request and reply, in the order they asked; sleep() on a serial port
// does not hold it. In lockstep the order is fixed by simulated time instead
// (docs/run-record.md, "Threads in lockstep").
//
// How a reply is read. The robot answers a read command with a short text, a tag and
// a value ("BV8.20", "SN142"), with or without a line end, and a USB serial adapter
// may hand it over in two or three pieces. A value returned is only ever the robot's
// whole answer to this request:
//   1. Before the request, what an earlier request left behind is dropped. After a
//      call that timed out, its late answer is first awaited, until twice the longer
//      of the timeout and the slowest answer seen since opening have passed since that
//      request, and dropped once the line has stayed quiet for the quiet gap; after a
//      bad reply (or a call ended by the interrupt check) the line must stay quiet for
//      the quiet gap, and where replies end with a line end, bytes cut from a reply
//      must have come with their line end (awaited for up to one timeout). Then the
//      19-byte command frame is sent.
//   2. Where the robot ends its replies with a line end (setLineEnd(Lf or CrLf), or
//      Auto once a reply came with LF or CR LF), a reply is complete only at its
//      line end, however long the pauses inside it. Without line ends (None, or Auto
//      before any line end was seen), a reply is complete once it is a well-formed
//      reply to this command and the line has stayed quiet for the quiet gap. The
//      reply must have come within the timeout, which counts from just before the
//      frame is sent.
//   3. The text is read strictly: exactly the command's tag, then only digits, a '-'
//      where the value may be negative (the compass's roll and pitch), one decimal
//      point where it has decimals (the battery), fields separated by single commas,
//      and nothing else: no spaces, no control bytes, no '+', no exponent. Anything
//      else is a BadReply error whose message quotes the bytes. Whole numbers on the
//      robot (sonar cm, compass degrees, line sensors, analog readings, buttons,
//      obstacles) come back exact.
// What cannot be told apart: without line ends, a reply cut by a pause longer than
// the gap whose first part is itself a well-formed value ("SN14" of "SN142") is taken
// as that value; with line ends a piece is never a reply, so use them where the
// firmware allows. And with or without them, an answer so late that it comes after
// the next call's settling (later than twice the longer of the timeout and the
// slowest answer seen) is taken as the answer to the next request of the same
// command.
// The quiet gap defaults to four character times at the port's speed plus the
// adapter's latency (read from the adapter's latency timer where the system tells it,
// else 2 ms), rounded up to whole milliseconds; setQuietGap() changes it. Without
// line ends every read costs one gap more; lengthen the gap for slow adapters rather
// than shorten it.
//
// Opening checks that the robot answers (one battery read; the first one also waits
// 20 ms more for a line end, so that Auto learns it) and switches the IR emitters on,
// as the panel does; OpenOptions skips either. The destructor brakes only a robot
// whose motors were driven since the port was opened (hasDriven()).
//
// The program's end. While a Robot is open, SIGTERM and SIGHUP (unless the program has
// set its own handler for them before opening) and an uncaught exception (a terminate
// handler that then calls the one before it) brake every open robot that has driven,
// whichever thread opened it, and close it; then the process ends as it would have (by
// the signal, or abort()). A thread that is in a call meanwhile ends it and waits for
// the end. Under "rovanta run" the time limit sends the program SIGTERM before any call
// meets the end of the run, whose error is LinkLost ("the simulated run has ended"): a
// program with its own SIGTERM handler finds its flag set when that call fails, and may
// take it as the stop it asked for, as the examples do.
//
// Errors are thrown as rovanta::Error (see error.h) and never passed over in silence:
// values out of range are refused before anything is sent, never clamped or wrapped.
#ifndef ROVANTA_ROBOT_H
#define ROVANTA_ROBOT_H

#include "rovanta/error.h"
#include "rovanta/export.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rovanta {

// The two obstacle sensors at the robot's front: true where something is near.
struct Obstacles
{
    bool left = false;
    bool right = false;
};

// The compass in whole degrees: bearing (0 north, 90 east), roll and pitch.
struct Compass
{
    int bearing = 0;
    int roll = 0;
    int pitch = 0;
};

// One analog input: the raw 10-bit reading 0..1023 and the same as volts, 0..5.
struct Analog
{
    int raw = 0;
    double volts = 0.0;
};

enum class Servo { Pan, Tilt, Lift, Grip };

// The eight ways the drive pad drives, clockwise from straight ahead.
enum class Direction {
    Forward,
    ForwardRight,
    Right,
    BackRight,
    Back,
    BackLeft,
    Left,
    ForwardLeft,
};

// What ends the robot's replies. Auto: no line end until a reply comes with one, then
// the line end it came with.
enum class LineEnd { Auto, None, Lf, CrLf };

// What open() does once the port is open.
struct OpenOptions
{
    // Read the battery once to check that the robot answers; opening fails if not.
    bool checkAnswer = true;
    // Switch the IR emitters on, as the panel does, so that obstacles are seen.
    bool irOn = true;
};

constexpr int LineSensorCount = 8;
using LineValues = std::array<int, LineSensorCount>;

class ROVANTA_EXPORT Robot
{
public:
    static constexpr int DefaultBaud = 57600;
    static constexpr double DefaultTimeout = 0.25; // seconds
    static constexpr int LcdWidth = 16;
    static constexpr int MinDuty = -100;
    static constexpr int MaxDuty = 100;
    static constexpr int MinServo = 0;
    static constexpr int MaxServo = 255;
    static constexpr int MinBuzzerHz = 31;
    static constexpr int MaxBuzzerHz = 12000;
    static constexpr int AnalogChannels = 6;
    static constexpr int MinSpeed = 0;
    static constexpr int MaxSpeed = 100;

    // A robot with no port open yet.
    Robot();
    // Opens the port at once, as open() does; an empty port name finds the port.
    explicit Robot(const std::string &port, int baud = DefaultBaud,
                   const OpenOptions &options = OpenOptions());
    // Brakes the motors if they were driven since the port was opened and the port is
    // still open (errors ignored), then closes it.
    ~Robot();
    // A moved-from Robot throws an OpenFailed error from every call but isOpen() and
    // close().
    Robot(Robot &&other) noexcept;
    Robot &operator=(Robot &&other) noexcept;
    Robot(const Robot &) = delete;
    Robot &operator=(const Robot &) = delete;

    // Opens the serial port (for example "/dev/ttyUSB0"; empty: findPort() in ports.h
    // picks it) at this speed, 8N1, no flow
    // control, and takes its lock in /var/lock (a port locked by a running program is
    // busy; without rights on the lock folder the port is opened unlocked). A
    // permission or lock problem says to run rovanta-port-doctor. Then, unless the
    // options say otherwise, it reads the battery once to check that the robot answers
    // (no answer within the timeout: OpenFailed, naming the robot's usual 57600 baud),
    // and switches the IR emitters on. A speed that is not positive is OutOfRange on
    // every port, the simulated robot's too.
    void open(const std::string &port, int baud = DefaultBaud,
              const OpenOptions &options = OpenOptions());
    // Closes the port without sending anything.
    void close();
    bool isOpen() const;
    std::string port() const;
    int baud() const;

    // How long each call may take, in seconds, from sending its frame to the end of the
    // reply: more than 0, at most an hour.
    void setTimeout(double seconds);
    double timeout() const;
    // The quiet time in seconds (0..10) after which a well-formed reply without a line
    // end is complete.
    void setQuietGap(double seconds);
    double quietGap() const;
    // What ends the robot's replies (Auto by default; see the top of this file).
    void setLineEnd(LineEnd lineEnd);
    LineEnd lineEnd() const;
    // Called at least every 50 ms while a call waits for the robot; it may throw to end
    // the call (Ctrl+C). The call's request may then still be answered; the next call
    // drops that late answer. Empty: nothing is called.
    void setInterruptCheck(std::function<void()> check);
    // Whether motors() was called since the port was opened: only then does the
    // destructor brake.
    bool hasDriven() const;

    // The robot's clock: the real one on a serial port; on the simulated robot of
    // "rovanta run" (ports named "sim:PATH") simulated time, which moves only through
    // this Robot's calls. A program that waits with sleep() and reads time() runs the
    // same on both.
    // Waits `seconds` (0 or more) on the robot's clock.
    void sleep(double seconds);
    // Seconds on the robot's clock since the port was opened.
    double time() const;
    // A value of the program's own for the run record: the simulated robot records it
    // (name and value of at most 32000 bytes together, else OutOfRange); on a serial
    // port it goes to the record the client writes, if one is open.
    void log(const std::string &name, double value);
    void log(const std::string &name, const std::string &value);
    // Tells the simulated robot of "rovanta run" that the program is about to wait on
    // the wall clock, during which the robot does not move: its run record notes each
    // such wait, and its summary counts them. The Python module calls it for every
    // time.sleep. Nothing on a serial port.
    void noteWallSleep();
    // In lockstep, counts the thread (the system's id, as Python's
    // threading.get_native_id()) among those that use this Robot from now on, as if it
    // had made a call, until it ends: the simulated clock then waits for its calls
    // too. The Python module calls it for each thread the program starts. Nothing on
    // a serial port.
    void expectThread(long long threadId);
    // Writes a run record (docs/run-record.md) to `path`: every frame sent and reply
    // read, with its time since the port was opened, and the logged values. It starts
    // now if the port is open, else when it opens, and ends with an "end" row "closed"
    // when the port closes; an empty path stops it. Without a call, $ROVANTA_RECORD
    // names the file, if set. A record that cannot be written (a full disk) is an
    // OpenFailed error, with the system's reason in osError(), from the call whose row
    // it was; the record stops there.
    void record(const std::string &path);

    // Read commands.
    double battery();             // volts
    Obstacles obstacles();
    int button();                 // the push button held, 1..3, or 0 for none
    Compass compass();
    int sonar();                  // whole cm to what is ahead
    LineValues lines();           // left to right, higher over a dark line
    Analog analog(int channel);   // channel 0..5

    // Commands without a reply. Each returns once its frame can have crossed the wire
    // (its 19 bytes and one character more at the line's speed, 3.5 ms at 57600 baud,
    // after the frame before it), so that frames never queue on the way: a brake after
    // any number of motors() calls reaches the robot within its own time on the wire.
    void lcd(int line, const std::string &text); // line 1 or 2; UTF-8 text, Latin-1 only
    void led(bool on);
    void ir(bool on);
    void motors(int left, int right);            // duty -100..100, negative for reverse
    void brake();
    // Sounds the buzzer at 31..12000 Hz; 0 stops it.
    void buzzer(int hertz);
    void servo(Servo servo, int position);       // 0..255
    // Drives as the panel's drive pad does: both wheels at `speed` (0..100) forward,
    // back or turning on the spot, and on the diagonals the inner wheel at half speed,
    // rounded down. Counts as driving, as motors() does.
    void drive(Direction direction, int speed);

private:
    class Private;
    ROVANTA_NO_EXPORT Private &live() const;
    std::unique_ptr<Private> d;
};

// Throws an OutOfRange error unless the UTF-8 text fits a line of the display: at most
// 16 characters, all of them Latin-1.
ROVANTA_EXPORT void checkLcdText(const std::string &text);

// The command's words for the directions: "forward", "forward-right", "right",
// "back-right", "back", "back-left", "left", "forward-left".
ROVANTA_EXPORT std::string directionName(Direction direction);
// The direction with this name, or none.
ROVANTA_EXPORT std::optional<Direction> directionFromName(const std::string &name);

} // namespace rovanta

#endif // ROVANTA_ROBOT_H
