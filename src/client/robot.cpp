// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta::Robot: its calls, each in its turn among the threads, over a Link: a serial
// port or the simulated robot's lockstep link. The requests and replies go through the
// request engine (requestengine.h); the command frames come from the panel's own
// builders.
#include "rovanta/robot.h"
#include "rovanta/ports.h"

#include "link.h"
#include "requestengine.h"
#include "clientrecord.h"
#include "serialport.h"
#include "simlink.h"

#include "rovanta/protocol/frames.h"
#include "rovanta/protocol/wheelrule.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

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
qint64 checkedSeconds(const std::string &what, const std::string &name, double seconds,
                      double min, double max)
{
    if (!(seconds >= min && seconds <= max))
        throw Error(Error::Kind::OutOfRange,
                    '"' + what + "\": " + name + ' ' + shortest(seconds) + " s is out of range "
                        + shortest(min) + ".." + shortest(max) + " s");
    return qint64(std::llround(seconds * 1e9));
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
    lcdText("LCD line", text);
}

namespace {

// The calling thread's number: the system's thread id where there is one, which the
// Python module passes for the threads a program starts.
qint64 currentThread()
{
#if defined(__linux__)
    thread_local const qint64 id = qint64(::syscall(SYS_gettid));
#else
    thread_local const qint64 id =
        qint64(std::hash<std::thread::id>()(std::this_thread::get_id()));
#endif
    return id;
}

// The Robot's turns. On the real clock a call waits for its turn, and waiting calls are
// served in the order they asked, so that a thread that calls again at once does not
// take the turn from one that has waited.
// On a simulated clock (lockstep) the order must not depend on the wall clock: every
// thread that uses the robot takes part, and a call is served only once all of them
// wait in a call, the one due first (a sleep at its end, any other call now), those due
// at the same time in the order the threads first took part. A thread takes part from
// its first call (or, started by a Python program, from its start) until it ends; one
// that makes no call for AwayNs of real time is left out until its next call, so that
// a thread that waits for the others to end (join()) does not hold them.
// The thread whose turn it is may call again within its call (a signal handler that
// brakes, run by the interrupt check).
class Turns : public std::enable_shared_from_this<Turns>
{
public:
    static constexpr qint64 AwayNs = 1000 * 1000 * 1000;

    class Turn
    {
    public:
        Turn(Turns &turns, qint64 due) : m_turns(&turns) { turns.take(due); }
        Turn(Turn &&other) noexcept : m_turns(std::exchange(other.m_turns, nullptr)) {}
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn() { release(); }
        bool held() const { return m_turns != nullptr; }
        // Whether the call waited for other threads' calls in lockstep.
        bool waited() const { return m_turns && m_turns->m_waited; }
        void release()
        {
            if (m_turns)
                std::exchange(m_turns, nullptr)->give();
        }

    private:
        Turns *m_turns;
    };

    // Lockstep or not, for the calls from now on; and the link's clock, read at the end
    // of each turn. Set by the thread whose turn it is.
    void setSimulated(bool simulated)
    {
        const std::lock_guard lock(m_mutex);
        m_simulated = simulated;
    }
    std::function<qint64()> clock;
    // The link's clock at the end of the last turn.
    qint64 lastClock()
    {
        const std::lock_guard lock(m_mutex);
        return m_clock;
    }

    // The thread takes part from now on (lockstep): the Python module's Thread.start.
    void addThread(qint64 thread)
    {
        const std::lock_guard lock(m_mutex);
        join(thread).idleSince = wallNs();
    }

    // For the program's end: the turn at once, if this thread has it (an exception
    // left uncaught in a call ends the program without unwinding), or nobody has it or
    // waits for it in line; never given back. Whether it was taken.
    bool tryTakeForGood()
    {
        const std::lock_guard lock(m_mutex);
        if (m_depth > 0 && m_owner == currentThread()) {
            ++m_depth;
            return true;
        }
        if (m_depth > 0 || (!m_simulated && m_next != m_serving))
            return false;
        m_owner = currentThread();
        m_depth = 1;
        return true;
    }

    // A thread ends: it no longer takes part.
    void leave(qint64 thread)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_threads.erase(thread);
        }
        m_changed.notify_all();
    }

private:
    struct Member
    {
        quint64 rank = 0;
        bool waiting = false;
        bool away = false;
        qint64 due = -1; // -1: now
        qint64 idleSince = 0;
    };

    static qint64 wallNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    Member &join(qint64 thread);

    // Whether `self` may go: every member waits (or is away), and none is due before it.
    bool mayGo(qint64 self)
    {
        if (m_threads.size() == 1)
            return true;
        const qint64 wall = wallNs();
        const Member &me = m_threads.at(self);
        const auto key = [this](const Member &m) {
            return std::pair(m.due < 0 ? m_clock : m.due, m.rank);
        };
        for (auto &[thread, member] : m_threads) {
            if (!member.waiting && !member.away && wall - member.idleSince >= AwayNs)
                member.away = true;
            if (thread == self || member.away)
                continue;
            if (!member.waiting || key(member) < key(me))
                return false;
        }
        return true;
    }

    void take(qint64 due)
    {
        std::unique_lock lock(m_mutex);
        const qint64 self = currentThread();
        if (m_depth > 0 && m_owner == self) {
            ++m_depth;
            return;
        }
        if (m_simulated) {
            Member &me = join(self);
            me.waiting = true;
            me.away = false;
            me.due = due;
            m_changed.notify_all();
            m_waited = false;
            while (m_depth > 0 || !mayGo(self)) {
                m_waited = true;
                m_changed.wait_for(lock, std::chrono::milliseconds(50));
            }
            me.waiting = false;
        } else {
            const quint64 ticket = m_next++;
            m_changed.wait(lock, [&] { return m_serving == ticket; });
        }
        m_owner = self;
        m_depth = 1;
    }

    void give()
    {
        const qint64 now = m_depth == 1 && clock ? clock() : 0;
        {
            const std::lock_guard lock(m_mutex);
            if (--m_depth > 0)
                return;
            m_clock = now;
            // Alone, nobody asks since when it has made no call (join() sets it).
            const auto member = m_threads.size() > 1 ? m_threads.find(m_owner)
                                                     : m_threads.end();
            if (member != m_threads.end())
                member->second.idleSince = wallNs();
            m_owner = 0;
            ++m_serving;
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    quint64 m_next = 0;
    quint64 m_serving = 0;
    qint64 m_owner = 0;
    int m_depth = 0;
    bool m_simulated = false;
    bool m_waited = false; // by the thread whose turn it is
    qint64 m_clock = 0;
    std::map<qint64, Member> m_threads;
    quint64 m_ranks = 0;
};

// The Turns a thread takes part in, left when the thread ends.
struct ThreadMemberships
{
    std::vector<std::weak_ptr<Turns>> turns;
    ~ThreadMemberships()
    {
        const qint64 self = currentThread();
        for (const auto &weak : turns) {
            if (const auto shared = weak.lock())
                shared->leave(self);
        }
    }
};

thread_local ThreadMemberships memberships;

Turns::Member &Turns::join(qint64 thread)
{
    const auto found = m_threads.find(thread);
    if (found != m_threads.end())
        return found->second;
    if (thread == currentThread()) {
        auto &mine = memberships.turns;
        mine.erase(std::remove_if(mine.begin(), mine.end(),
                                  [](const std::weak_ptr<Turns> &w) { return w.expired(); }),
                   mine.end());
        mine.push_back(weak_from_this());
    }
    // The members so far count as idle from now on.
    const qint64 wall = wallNs();
    for (auto &other : m_threads)
        other.second.idleSince = wall;
    Member &member = m_threads[thread];
    member.rank = m_ranks++;
    member.idleSince = wall;
    return member;
}

using detail::Expected;
using detail::ReplyKind;
using detail::StrictReply;

// The link of a port name. The simulated robot's lockstep link joins here.
std::unique_ptr<detail::Link> makeLink(const std::string &port, int baud)
{
    const std::string sim = detail::SimLink::Prefix;
    if (port.compare(0, sim.size(), sim) == 0)
        return std::make_unique<detail::SimLink>(port.substr(sim.size()), baud);
    return std::make_unique<detail::SerialLink>(port, baud);
}

// The program's end while Robots are open: on SIGTERM or SIGHUP (where the program has
// not set its own handler) and on an uncaught exception, every open robot that has
// driven is braked and closed, whichever thread opened it, before the process ends as
// it would have. A thread that waits for a robot meanwhile ends its call (at the next
// interrupt check), brakes that robot itself and waits for the end; a thread that
// starts a call waits for the end.
class OpenRobot
{
public:
    virtual ~OpenRobot() = default;
    // Takes the robot's turn for good, if nobody has it or waits for it in line.
    virtual bool tryHoldForEnd() = 0;
    // Brakes if driven and closes; the caller holds the robot's turn.
    virtual void stopForEnd() = 0;
};

std::mutex openRobotsMutex;
std::set<OpenRobot *> openRobots;
// The stop signal that ends the program, -1 for an uncaught exception, 0 while it runs.
std::atomic<int> programEnding{0};
std::atomic<std::thread::id> endingThread{};

const int StopSignals[] = {SIGTERM, SIGHUP};
int wakePipe[2] = {-1, -1};
pid_t watcherPid = 0;
std::terminate_handler previousTerminate = nullptr;

bool endingElsewhere()
{
    return programEnding != 0 && endingThread.load() != std::this_thread::get_id();
}

[[noreturn]] void waitForTheEnd()
{
    for (;;)
        ::pause();
}

// Brakes and closes every open robot. One whose turn another thread has is tried
// again: that thread's call ends within an interrupt check period and brakes it.
// Each robot's turn stays taken, so that no call starts on it again.
void stopAll()
{
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        OpenRobot *chosen = nullptr;
        {
            const std::lock_guard guard(openRobotsMutex);
            if (openRobots.empty())
                return;
            for (OpenRobot *robot : openRobots) {
                if (robot->tryHoldForEnd()) {
                    chosen = robot;
                    break;
                }
            }
        }
        if (chosen) {
            chosen->stopForEnd();
            continue;
        }
        if (std::chrono::steady_clock::now() > giveUpAt)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void onStopSignal(int number)
{
    // A child forked since has no robot and no watcher: the signal does what it would.
    if (::getpid() != watcherPid) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

// The thread that the stop signals wake: a signal handler may not take locks.
void watchStopSignals()
{
    unsigned char number = 0;
    while (::read(wakePipe[0], &number, 1) != 1) {
    }
    int running = 0;
    if (!programEnding.compare_exchange_strong(running, number))
        waitForTheEnd(); // an uncaught exception is ending the program
    endingThread = std::this_thread::get_id();
    stopAll();
    std::signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(number);
    waitForTheEnd();
}

void onTerminate()
{
    int running = 0;
    if (programEnding.compare_exchange_strong(running, -1)) {
        endingThread = std::this_thread::get_id();
        stopAll();
    }
    (previousTerminate ? previousTerminate : std::abort)();
}

bool isOurHandler(const struct sigaction &action)
{
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == onStopSignal;
}

// Called with openRobotsMutex held, as the first robot opens.
void takeTheEnds()
{
    // Once a process: a child forked since starts its own.
    if (watcherPid != ::getpid()) {
        for (int &end : wakePipe) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
        watcherPid = 0;
        if (::pipe2(wakePipe, O_CLOEXEC) == 0) {
            watcherPid = ::getpid();
            std::thread(watchStopSignals).detach();
        }
    }
    if (watcherPid == ::getpid()) {
        for (const int number : StopSignals) {
            struct sigaction current = {};
            if (::sigaction(number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO)
                || current.sa_handler != SIG_DFL)
                continue; // the program's own handler, or SIG_IGN
            struct sigaction action = {};
            action.sa_handler = onStopSignal;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            ::sigaction(number, &action, nullptr);
        }
    }
    previousTerminate = std::set_terminate(onTerminate);
}

// Called with openRobotsMutex held, as the last robot closes: what the program set
// since stays.
void giveBackTheEnds()
{
    for (const int number : StopSignals) {
        struct sigaction current = {};
        if (::sigaction(number, nullptr, &current) == 0 && isOurHandler(current))
            std::signal(number, SIG_DFL);
    }
    if (std::get_terminate() == onTerminate)
        std::set_terminate(previousTerminate);
}

void rememberOpen(OpenRobot *robot)
{
    const std::lock_guard guard(openRobotsMutex);
    if (openRobots.empty())
        takeTheEnds();
    openRobots.insert(robot);
}

void forgetOpen(OpenRobot *robot)
{
    const std::lock_guard guard(openRobotsMutex);
    if (openRobots.erase(robot) && openRobots.empty())
        giveBackTheEnds();
}

} // namespace

class Robot::Private : public OpenRobot
{
public:
    Private()
    {
        turns->clock = [this] { return link ? link->now() : 0; };
        engine.sent = [this](const std::string &what, const QByteArray &frame) {
            if (record)
                record->command(sinceOpen(), what, frame);
        };
        engine.replied = [this](const std::string &what, const QByteArray &text) {
            if (record)
                record->reply(sinceOpen(), what, text);
        };
        engine.failing = [this](Error::Kind kind) {
            const bool ending = endingElsewhere();
            if (kind == Error::Kind::LinkLost || ending)
                closeLink(false); // at the program's end, with the brake
            if (ending)
                waitForTheEnd();
        };
    }
    ~Private() override
    {
        const Turns::Turn turn = lock();
        closeLink(true);
    }

    // A public call's hold on the robot: its turn, taken on a Robot not moved from,
    // kept until the call returns.
    class Call
    {
    public:
        explicit Call(Private &p) : m_p(p), m_turn(p.lock()) {}
        Private *operator->() const { return &m_p; }

    private:
        Private &m_p;
        const Turns::Turn m_turn;
    };
    Call call() { return Call(*this); }

    std::shared_ptr<Turns> turns = std::make_shared<Turns>();
    std::unique_ptr<detail::Link> link;
    detail::RequestEngine engine; // over `link`
    std::string portName;
    int baud = DefaultBaud;
    bool driven = false;
    qint64 openedAt = 0; // on the link's clock
    std::string recordPath; // Robot::record(), else $ROVANTA_RECORD at open
    std::unique_ptr<detail::ClientRecord> record;

    qint64 sinceOpen() const { return link->now() - openedAt; }
    std::function<void()> interruptCheck;

    // The turn of a call; `due` is the end of a sleep on the link's clock, -1 for now.
    Turns::Turn lock(qint64 due = -1)
    {
        if (endingElsewhere())
            waitForTheEnd();
        Turns::Turn turn(*turns, due);
        if (turn.waited() && link)
            link->resumed();
        return turn;
    }

    bool tryHoldForEnd() override { return turns->tryTakeForGood(); }
    void stopForEnd() override { closeLink(true); }

    // The link's interrupt check: the program's own, after the program's end.
    void checkInterrupt()
    {
        if (endingElsewhere())
            throw Error(Error::Kind::LinkLost, "the program is ending");
        if (interruptCheck)
            interruptCheck();
    }

    // A new link, known to the program's end.
    void startLink(const std::string &port, int baud)
    {
        link = makeLink(port, baud);
        engine.attach(link.get());
        turns->setSimulated(!link->realClock());
        link->interruptCheck = [this] { checkInterrupt(); };
        rememberOpen(this);
    }

    void closeLink(bool brakeIfDriven)
    {
        if (!link)
            return;
        link->interruptCheck = nullptr;
        if ((brakeIfDriven || programEnding != 0) && driven) {
            try {
                link->send(QByteArray::fromStdString(Frames::dutyFrame(Frames::Brake, 100, 100)));
            } catch (...) {
                // The robot is out of reach; there is nobody left to tell.
            }
        }
        endRecord();
        link->close();
        engine.attach(nullptr);
        link.reset();
        forgetOpen(this);
    }

    // The record's end row, if it is still written.
    void endRecord()
    {
        if (record && link) {
            try {
                record->end(sinceOpen());
            } catch (const Error &) {
                // Told by the row before, or at the program's end: nobody to tell.
            }
        }
        record.reset();
    }

    // Opens the record asked for, by record() or $ROVANTA_RECORD, for the port just opened.
    void startRecord()
    {
        const char *variable = std::getenv("ROVANTA_RECORD");
        const std::string path = !recordPath.empty() ? recordPath : variable ? variable : "";
        if (!path.empty())
            record = std::make_unique<detail::ClientRecord>(path, portName, baud);
    }

    void requireOpen(const std::string &what) { engine.requireLink(what); }

    // A read command of this code.
    StrictReply read(const std::string &what, unsigned char code, Expected expected,
                     qint64 extraQuiet = 0)
    {
        return engine.read(what, Frames::commandFrame(code), expected, extraQuiet);
    }

    void checkAnswer()
    {
        try {
            read("read battery", Frames::ReadBattery, {ReplyKind::Battery, 0},
                 detail::LearningQuietNs);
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
};

Robot::Robot() : d(std::make_unique<Private>()) {}

Robot::Robot(const std::string &port, int baud, const OpenOptions &options) : Robot()
{
    open(port, baud, options);
}

Robot::~Robot() = default;
Robot::Robot(Robot &&other) noexcept = default;
Robot &Robot::operator=(Robot &&other) noexcept = default;

Robot::Private &Robot::live() const
{
    if (!d)
        throw Error(Error::Kind::OpenFailed,
                    "this Robot was moved from: use the Robot it was moved to");
    return *d;
}

void Robot::open(const std::string &port, int baud, const OpenOptions &options)
{
    const auto p = live().call();
    p->closeLink(false);
    p->portName = port.empty() ? findPort() : port;
    p->baud = baud;
    p->engine.where = " on " + p->portName + " at " + std::to_string(baud) + " baud";
    p->driven = false;
    if (baud <= 0)
        throw Error(Error::Kind::OutOfRange, "cannot open " + p->portName + " at "
                                                 + std::to_string(baud)
                                                 + " baud: the port does not take that speed");
    p->engine.gapNs =
        detail::defaultQuietGap(baud, detail::adapterLatencyMs(p->portName)) * detail::NsPerMs;
    p->startLink(p->portName, baud);
    p->openedAt = p->link->now();
    try {
        p->startRecord();
        if (options.checkAnswer)
            p->checkAnswer();
        if (options.irOn)
            p->engine.send("set IR", Frames::onOffFrame(Frames::SetIr, true));
    } catch (...) {
        p->closeLink(false); // a robot that was not opened whole is not open
        throw;
    }
}

void Robot::close()
{
    if (!d)
        return;
    const auto p = d->call();
    p->closeLink(false);
}

bool Robot::isOpen() const
{
    if (!d)
        return false;
    const auto p = d->call();
    return p->link != nullptr;
}

std::string Robot::port() const
{
    const auto p = live().call();
    return p->portName;
}

int Robot::baud() const
{
    const auto p = live().call();
    return p->baud;
}

void Robot::setTimeout(double seconds)
{
    const auto p = live().call();
    p->engine.timeoutNs = checkedSeconds("set timeout", "timeout", seconds, 1e-3, 3600);
}

double Robot::timeout() const
{
    const auto p = live().call();
    return p->engine.timeoutNs / 1e9;
}

void Robot::setQuietGap(double seconds)
{
    const auto p = live().call();
    p->engine.gapNs = checkedSeconds("set quiet gap", "gap", seconds, 0, 10);
}

double Robot::quietGap() const
{
    const auto p = live().call();
    return p->engine.gapNs / 1e9;
}

void Robot::setLineEnd(LineEnd lineEnd)
{
    const auto p = live().call();
    p->engine.lineEnd = lineEnd;
}

LineEnd Robot::lineEnd() const
{
    const auto p = live().call();
    return p->engine.lineEnd;
}

void Robot::setInterruptCheck(std::function<void()> check)
{
    const auto p = live().call();
    p->interruptCheck = std::move(check);
}

bool Robot::hasDriven() const
{
    const auto p = live().call();
    return p->driven;
}

double Robot::battery()
{
    const auto p = live().call();
    return p->read("read battery", Frames::ReadBattery, {ReplyKind::Battery, 0}).fields[0];
}

Obstacles Robot::obstacles()
{
    const auto p = live().call();
    const StrictReply reply =
        p->read("read obstacles", Frames::ReadObstacles, {ReplyKind::Obstacles, 0});
    const int bits = int(reply.fields[0]);
    return Obstacles{(bits & 1) != 0, (bits & 2) != 0};
}

int Robot::button()
{
    const auto p = live().call();
    return int(p->read("read buttons", Frames::ReadButtons, {ReplyKind::Buttons, 0}).fields[0]);
}

Compass Robot::compass()
{
    const auto p = live().call();
    const StrictReply reply =
        p->read("read compass", Frames::ReadCompass, {ReplyKind::Compass, 0});
    return Compass{int(reply.fields[0]), int(reply.fields[1]), int(reply.fields[2])};
}

int Robot::sonar()
{
    const auto p = live().call();
    return int(p->read("read sonar", Frames::ReadSonar, {ReplyKind::Sonar, 0}).fields[0]);
}

LineValues Robot::lines()
{
    const auto p = live().call();
    const StrictReply reply =
        p->read("read line sensors", Frames::ReadLineSensors, {ReplyKind::LineSensors, 0});
    LineValues values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int(reply.fields[i]);
    return values;
}

Analog Robot::analog(int channel)
{
    const auto p = live().call();
    checkRange("read analog", "channel", channel, 0, AnalogChannels - 1);
    const StrictReply reply = p->read("read analog " + std::to_string(channel),
                                      Frames::analogReadCode(channel),
                                      {ReplyKind::Analog, channel});
    const int raw = int(reply.fields[0]);
    return Analog{raw, raw * 5.0 / 1023.0};
}

void Robot::lcd(int line, const std::string &text)
{
    const auto p = live().call();
    checkRange("LCD", "line", line, 1, 2);
    const std::string what = "LCD line " + std::to_string(line);
    lcdText(what, text);
    p->engine.send(what, Frames::textFrame(line == 1 ? Frames::LcdLine1 : Frames::LcdLine2, text));
}

void Robot::led(bool on)
{
    const auto p = live().call();
    p->engine.send("set LED", Frames::onOffFrame(Frames::SetLed, on));
}

void Robot::ir(bool on)
{
    const auto p = live().call();
    p->engine.send("set IR", Frames::onOffFrame(Frames::SetIr, on));
}

void Robot::motors(int left, int right)
{
    const auto p = live().call();
    checkRange("motor duty", "left duty", left, MinDuty, MaxDuty);
    checkRange("motor duty", "right duty", right, MinDuty, MaxDuty);
    p->requireOpen("motor duty");
    p->driven = true; // set first: a frame cut short may still have reached the robot
    p->engine.send("motor duty", Frames::dutyFrame(Frames::MotorDuty, left, right));
}

void Robot::brake()
{
    const auto p = live().call();
    // The brake holds both motors at full strength, 100 each.
    p->engine.send("brake", Frames::dutyFrame(Frames::Brake, 100, 100));
}

void Robot::buzzer(int hertz)
{
    const auto p = live().call();
    if (hertz != 0 && (hertz < MinBuzzerHz || hertz > MaxBuzzerHz))
        throw Error(Error::Kind::OutOfRange,
                    "\"buzzer\": frequency " + std::to_string(hertz) + " is out of range "
                        + rangeText(MinBuzzerHz, MaxBuzzerHz) + " (0 stops the buzzer)");
    p->engine.send("buzzer", Frames::digitsFrame(Frames::Buzzer, hertz));
}

void Robot::servo(Servo servo, int position)
{
    const auto p = live().call();
    checkRange(servoName(servo), "position", position, MinServo, MaxServo);
    p->engine.send(servoName(servo), Frames::positionFrame(servoCode(servo), position));
}

void Robot::drive(Direction direction, int speed)
{
    checkRange("drive", "speed", speed, MinSpeed, MaxSpeed);
    const DrivePad::WheelSpeeds wheels = DrivePad::wheelSpeeds(padState(direction), speed);
    motors(wheels.left, wheels.right);
}

void Robot::sleep(double seconds)
{
    Private &p = live();
    if (!(seconds >= 0) || seconds > 1e9)
        throw Error(Error::Kind::OutOfRange,
                    "\"sleep\": " + std::to_string(seconds) + " s is not a time to wait");
    const qint64 length = qint64(std::llround(seconds * 1e9));
    // In lockstep the sleep is due at its end, so that the other threads' calls due
    // before it are served first (Turns).
    const qint64 due = p.turns->lastClock() + length;
    auto lock = p.lock(due);
    p.requireOpen("sleep");
    try {
        // On the real clock the sleep needs no turn: the other threads' calls go on.
        if (p.link->realClock()) {
            const qint64 deadline = p.link->now() + length;
            const std::function<void()> check = p.interruptCheck;
            lock.release();
            detail::SerialLink::sleepOnClock(deadline, check);
            return;
        }
        p.link->sleepUntil(due);
    } catch (const Error &error) {
        if (lock.held())
            p.engine.linkFailed("sleep", error);
        throw;
    }
}

double Robot::time() const
{
    const auto p = live().call();
    p->requireOpen("time");
    return (p->link->now() - p->openedAt) / 1e9;
}

void Robot::log(const std::string &name, double value)
{
    log(name, shortest(value));
}

void Robot::log(const std::string &name, const std::string &value)
{
    const auto p = live().call();
    p->requireOpen("log");
    try {
        p->link->log(name, value);
    } catch (const Error &error) {
        p->engine.linkFailed("log", error);
    }
    if (p->record)
        p->record->log(p->sinceOpen(), name, value);
}

void Robot::noteWallSleep()
{
    const auto p = live().call();
    p->requireOpen("note a wall-clock sleep");
    try {
        p->link->noteWallSleep();
    } catch (const Error &error) {
        p->engine.linkFailed("note a wall-clock sleep", error);
    }
}

void Robot::expectThread(long long threadId)
{
    live().turns->addThread(qint64(threadId));
}

void Robot::record(const std::string &path)
{
    const auto p = live().call();
    p->recordPath = path;
    p->endRecord();
    if (p->link && !path.empty())
        p->record = std::make_unique<detail::ClientRecord>(path, p->portName, p->baud);
}

} // namespace rovanta
