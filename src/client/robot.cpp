// SPDX-License-Identifier: GPL-3.0-or-later
// rovanta::Robot: its calls, each in its turn among the threads, over a Link: a serial
// port or the simulated robot's lockstep link. What each call sends and reads is the
// portable core's (rovanta/clientcore/robotcalls.h); here are the turns, the program's
// end and the links of this system.
#include "rovanta/robot.h"
#include "rovanta/ports.h"

#include "rovanta/clientcore/robotcalls.h"
#include "serialport.h"
#include "simlink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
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

// The calling thread's number: the system's thread id where there is one, which the
// Python module passes for the threads a program starts.
std::int64_t currentThread()
{
#if defined(__linux__)
    thread_local const std::int64_t id = std::int64_t(::syscall(SYS_gettid));
#else
    thread_local const std::int64_t id =
        std::int64_t(std::hash<std::thread::id>()(std::this_thread::get_id()));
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
    static constexpr std::int64_t AwayNs = 1000 * 1000 * 1000;

    class Turn
    {
    public:
        Turn(Turns &turns, std::int64_t due) : m_turns(&turns) { turns.take(due); }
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
    std::function<std::int64_t()> clock;
    // The link's clock at the end of the last turn.
    std::int64_t lastClock()
    {
        const std::lock_guard lock(m_mutex);
        return m_clock;
    }

    // The thread takes part from now on (lockstep): the Python module's Thread.start.
    void addThread(std::int64_t thread)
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
    void leave(std::int64_t thread)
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
        std::uint64_t rank = 0;
        bool waiting = false;
        bool away = false;
        std::int64_t due = -1; // -1: now
        std::int64_t idleSince = 0;
    };

    static std::int64_t wallNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    Member &join(std::int64_t thread);

    // Whether `self` may go: every member waits (or is away), and none is due before it.
    bool mayGo(std::int64_t self)
    {
        if (m_threads.size() == 1)
            return true;
        const std::int64_t wall = wallNs();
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

    void take(std::int64_t due)
    {
        std::unique_lock lock(m_mutex);
        const std::int64_t self = currentThread();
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
            const std::uint64_t ticket = m_next++;
            m_changed.wait(lock, [&] { return m_serving == ticket; });
        }
        m_owner = self;
        m_depth = 1;
    }

    void give()
    {
        const std::int64_t now = m_depth == 1 && clock ? clock() : 0;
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
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
    std::int64_t m_owner = 0;
    int m_depth = 0;
    bool m_simulated = false;
    bool m_waited = false; // by the thread whose turn it is
    std::int64_t m_clock = 0;
    std::map<std::int64_t, Member> m_threads;
    std::uint64_t m_ranks = 0;
};

// The Turns a thread takes part in, left when the thread ends.
struct ThreadMemberships
{
    std::vector<std::weak_ptr<Turns>> turns;
    ~ThreadMemberships()
    {
        const std::int64_t self = currentThread();
        for (const auto &weak : turns) {
            if (const auto shared = weak.lock())
                shared->leave(self);
        }
    }
};

thread_local ThreadMemberships memberships;

Turns::Member &Turns::join(std::int64_t thread)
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
    const std::int64_t wall = wallNs();
    for (auto &other : m_threads)
        other.second.idleSince = wall;
    Member &member = m_threads[thread];
    member.rank = m_ranks++;
    member.idleSince = wall;
    return member;
}

// The link of a port name. The simulated robot's lockstep link joins here.
std::unique_ptr<detail::Link> makeLink(const std::string &port, int baud)
{
    const std::string sim = detail::LockstepLink::Prefix;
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
        turns->clock = [this] { return calls.link() ? calls.link()->now() : 0; };
        calls.makeLink = makeLink;
        calls.adapterLatencyMs = detail::adapterLatencyMs;
        calls.linkChanged = [this](bool open) {
            if (!open) {
                forgetOpen(this);
                return;
            }
            turns->setSimulated(!calls.link()->realClock());
            calls.link()->interruptCheck = [this] { checkInterrupt(); };
            rememberOpen(this);
        };
        calls.engine.failing = [this](Error::Kind kind) {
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
        detail::RobotCalls *operator->() const { return &m_p.calls; }

    private:
        Private &m_p;
        const Turns::Turn m_turn;
    };
    Call call() { return Call(*this); }

    std::shared_ptr<Turns> turns = std::make_shared<Turns>();
    detail::RobotCalls calls;
    std::function<void()> interruptCheck;

    // The turn of a call; `due` is the end of a sleep on the link's clock, -1 for now.
    Turns::Turn lock(std::int64_t due = -1)
    {
        if (endingElsewhere())
            waitForTheEnd();
        Turns::Turn turn(*turns, due);
        if (turn.waited() && calls.link())
            calls.link()->resumed();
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

    // At the program's end a driven robot is braked, whoever closes it.
    void closeLink(bool brakeIfDriven) { calls.closeLink(brakeIfDriven || programEnding != 0); }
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
    Private &p = live();
    const auto call = p.call();
    p.closeLink(false);
    call->open(port.empty() ? findPort() : port, baud, options);
}

void Robot::close()
{
    if (!d)
        return;
    const auto p = d->call();
    d->closeLink(false);
}

bool Robot::isOpen() const
{
    if (!d)
        return false;
    const auto p = d->call();
    return p->link() != nullptr;
}

std::string Robot::port() const
{
    const auto p = live().call();
    return p->port();
}

int Robot::baud() const
{
    const auto p = live().call();
    return p->baud();
}

void Robot::setTimeout(double seconds)
{
    const auto p = live().call();
    p->setTimeout(seconds);
}

double Robot::timeout() const
{
    const auto p = live().call();
    return p->engine.timeoutNs / 1e9;
}

void Robot::setQuietGap(double seconds)
{
    const auto p = live().call();
    p->setQuietGap(seconds);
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
    Private &p = live();
    const auto call = p.call();
    p.interruptCheck = std::move(check);
}

bool Robot::hasDriven() const
{
    const auto p = live().call();
    return p->driven();
}

double Robot::battery()
{
    return live().call()->battery();
}

Obstacles Robot::obstacles()
{
    return live().call()->obstacles();
}

int Robot::button()
{
    return live().call()->button();
}

Compass Robot::compass()
{
    return live().call()->compass();
}

int Robot::sonar()
{
    return live().call()->sonar();
}

LineValues Robot::lines()
{
    return live().call()->lines();
}

Analog Robot::analog(int channel)
{
    return live().call()->analog(channel);
}

void Robot::lcd(int line, const std::string &text)
{
    live().call()->lcd(line, text);
}

void Robot::led(bool on)
{
    live().call()->led(on);
}

void Robot::ir(bool on)
{
    live().call()->ir(on);
}

void Robot::motors(int left, int right)
{
    live().call()->motors(left, right);
}

void Robot::brake()
{
    live().call()->brake();
}

void Robot::buzzer(int hertz)
{
    live().call()->buzzer(hertz);
}

void Robot::servo(Servo servo, int position)
{
    live().call()->servo(servo, position);
}

void Robot::drive(Direction direction, int speed)
{
    live().call()->drive(direction, speed);
}

void Robot::sleep(double seconds)
{
    Private &p = live();
    const std::int64_t length = detail::RobotCalls::sleepLength(seconds);
    // In lockstep the sleep is due at its end, so that the other threads' calls due
    // before it are served first (Turns).
    const std::int64_t due = p.turns->lastClock() + length;
    auto lock = p.lock(due);
    p.calls.requireOpen("sleep");
    // On the real clock the sleep needs no turn: the other threads' calls go on.
    if (p.calls.link()->realClock()) {
        const std::int64_t deadline = p.calls.link()->now() + length;
        const std::function<void()> check = p.interruptCheck;
        lock.release();
        detail::SerialLink::sleepOnClock(deadline, check);
        return;
    }
    p.calls.sleepUntil(due);
}

double Robot::time() const
{
    return live().call()->time();
}

void Robot::log(const std::string &name, double value)
{
    log(name, detail::shortest(value));
}

void Robot::log(const std::string &name, const std::string &value)
{
    live().call()->log(name, value);
}

void Robot::noteWallSleep()
{
    live().call()->noteWallSleep();
}

void Robot::expectThread(long long threadId)
{
    live().turns->addThread(std::int64_t(threadId));
}

void Robot::record(const std::string &path)
{
    live().call()->record(path);
}

} // namespace rovanta
