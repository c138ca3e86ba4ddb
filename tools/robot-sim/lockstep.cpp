// SPDX-License-Identifier: GPL-3.0-or-later
// The lockstep mode: the robot keeps step with the program. Simulated time moves only
// through the program's own calls, so a run takes as long as the computing does, and
// the same program, world and seed give the same run on any machine, under any load.
//
// The runner starts the program in a process group of its own with
// ROVANTA_PORT=sim:SOCKET, serves its connections to SOCKET one after the other (the
// world and the time go on from one connection to the next), and ends the run when the
// program ends, at the time limit (--for), at the wall-clock limit (--wall-limit), or
// as hung when no request came for --hang-limit seconds of real time. At a limit the
// program's group gets SIGTERM, and SIGKILL a second of real time later. Whatever it
// started is killed then too: robot-sim is the child subreaper of all it starts, however
// they detach. Then a summary goes to stdout; the wall time is on its last line, alone,
// as it is the only part that differs between runs.
//
// With --sandbox the program runs under bwrap (sandbox.h), in a session of its own: it
// does not take the terminal, and SIGTERM goes to the processes inside, not to bwrap,
// whose end ends them all.
//
// robot-sim never waits on the program: answers are sent without blocking, a read of
// requests gives up after RequestWaitMs, and what is kept for the program is bounded.
// Answers it does not read are kept up to MaxUnsentBytes; beyond that no more of its
// requests are read, so that its own writes block, not robot-sim.
//
// The protocol, its requests and answers, and the second connection's BUSY:
// docs/lockstep-protocol.md. The answers come from LockstepProtocol
// (lockstepprotocol.h); here is what runs around it: the program, the socket, the limits
// of the wall clock, the signals, the terminal, the record's end and the summary.
#include "lockstep.h"

#include "rovanta/sim/lockstepprotocol.h"
#include "processtree.h"
#include "rovanta/sim/runrecord.h"
#include "sandbox.h"
#include "rovanta/sim/simulator.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace RobotSim {

namespace {

constexpr int GraceMs = 1000;
constexpr int ReadChunk = 65536;
// How long a read of requests blocks before the loop looks at the clock and the child.
constexpr int RequestWaitMs = 100;
// The longest request line: a SEND is 50 bytes, a LOG as long as its text.
constexpr int MaxRequestBytes = 65536;
// Answers not taken by the program yet, kept beyond the socket's own buffer.
constexpr int MaxUnsentBytes = 65536;
// Refused connections waiting for their first request, at most.
constexpr int MaxRefused = 8;

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalsCaught = 0;

void onSignal(int signal)
{
    signalsCaught = signalsCaught + 1;
    const char byte = char(signal);
    const int saved = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Past a file size limit a write then fails (EFBIG) and the record says so. Unlike
// SIG_IGN, a handler is not handed down to the program.
void onFileSizeSignal(int) {}

// "python3 (pid 1234)": the program at the other end of a connection.
QByteArray peerName(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return "another connection";
    QFile comm(QStringLiteral("/proc/%1/comm").arg(peer.pid));
    QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
    if (name.isEmpty())
        name = "a program";
    return name + " (pid " + QByteArray::number(peer.pid) + ')';
}

QByteArray signalName(int signal)
{
    static const struct
    {
        int number;
        const char *name;
    } names[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
                 {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},
                 {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"},
                 {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
                 {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
                 {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"}};
    for (const auto &entry : names) {
        if (entry.number == signal)
            return entry.name;
    }
    return "signal " + QByteArray::number(signal);
}

// "60", "0.5", "1.25": a limit as the user would have written it.
QString secondsText(double seconds)
{
    return QString::number(seconds, 'g', 12);
}

// Without --seed a lockstep run starts from seed 0, so that it repeats by default.
SimulatorSettings lockstepSettings(const SimOptions &options)
{
    SimulatorSettings settings = simulatorSettings(options);
    settings.seed = options.seed.value_or(0);
    settings.unplugAfterNs = -1;
    settings.plainLines = false; // nobody reads them, and a long run would pile them up
    return settings;
}

// Makes `group` the terminal's foreground process group; a background process may do it
// only while it ignores SIGTTOU.
void handTerminalTo(pid_t group)
{
    struct sigaction ignore{};
    struct sigaction before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTTOU, &ignore, &before);
    ::tcsetpgrp(STDIN_FILENO, group);
    ::sigaction(SIGTTOU, &before, nullptr);
}

enum class Ending {
    Running, ProgramEnded, TimeLimit, WallLimit, Hung, RecordFailed, Interrupted, NoStart
};

// A connection refused while another is open, until its first request is answered.
struct Refused
{
    int fd;
    QByteArray answer;
};

class LockstepRun
{
public:
    explicit LockstepRun(const SimOptions &options);
    ~LockstepRun();
    int run();

private:
    bool prepare();
    bool listenOnSocket();
    bool spawnProgram();
    bool spawnSandboxed();
    void loop();
    void serveConnection();
    void serveReady(short events);
    short connectionEvents() const;
    void acceptConnection();
    void refuseConnection(int fd);
    void answerRefused(size_t index);
    // Reads and answers what came; false when nothing came in time or it closed.
    bool readConnection(int flags);
    void answerAll();
    void refuseLongRequest();
    void sendAnswers();
    void checkLimits();
    void drainConnection();
    void printPoseLines();
    void endRun(Ending ending);
    void checkChild(bool wait);
    void closeConnection();
    int pollTimeoutMs() const;
    qint64 wallLimitMs() const { return qint64(m_options.wallLimitS * 1000); }
    qint64 hangLimitMs() const { return qint64(m_options.hangLimitS * 1000); }
    void finishRecord();
    void printSummary() const;

    SimOptions m_options;
    SimulatorSettings m_settings;
    Simulator m_simulator;
    RunRecord m_record;
    LockstepProtocol m_protocol;

    QString m_socketDir;
    QString m_socketPath;
    int m_listenFd = -1;
    int m_connectionFd = -1;
    QByteArray m_input;
    QByteArray m_output; // answers not sent yet
    std::vector<Refused> m_refused;
    qint64 m_lastRequestMs = 0; // wall time of the last request answered

    pid_t m_child = -1;
    int m_status = 0;
    bool m_childEnded = false;
    bool m_terminalLent = false;
    std::unique_ptr<Sandbox> m_sandbox;
    bool m_sandboxFailed = false; // bwrap ended before the program started
    bool m_terminalSaved = false;
    termios m_terminal{};
    Ending m_ending = Ending::Running;
    QElapsedTimer m_wall;
    qint64 m_killAtMs = -1; // wall time for SIGKILL once SIGTERM was sent
};

LockstepRun::LockstepRun(const SimOptions &options)
    : m_options(options),
      m_settings(lockstepSettings(options)),
      m_simulator(m_settings),
      m_protocol(m_simulator, m_record, options.timeLimitS)
{
}

LockstepRun::~LockstepRun()
{
    closeConnection();
    for (const Refused &refused : m_refused)
        ::close(refused.fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (!m_socketPath.isEmpty())
        ::unlink(QFile::encodeName(m_socketPath).constData());
    if (!m_socketDir.isEmpty())
        QDir().rmdir(m_socketDir);
}

bool LockstepRun::prepare()
{
    if (::pipe(signalPipe) != 0)
        return false;
    for (int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        ::sigaction(signal, &action, nullptr);
    action.sa_handler = onFileSizeSignal;
    ::sigaction(SIGXFSZ, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!m_options.recordPath.isEmpty()) {
        std::string error;
        if (!m_record.open(m_options.recordPath.toStdString(), error)) {
            std::fprintf(stderr, "robot-sim: %s\n", error.c_str());
            return false;
        }
        m_record.setBuffered(true);
        RecordHeader &header = m_record.header();
        header.source = "lockstep";
        header.world = m_options.world.toStdString();
        header.seed = m_settings.seed;
        header.sampleStepS = m_options.recordStepMs / 1000.0;
        if (m_options.profile != RobotProfile())
            header.profile = profileToJson(m_options.profile);
        header.commands = !m_options.thinRecord;
        // The socket's path changes from run to run; records of the same run compare
        // equal only without it.
        header.port = "sim";
        header.baud = m_settings.firmwareBaud;
        m_simulator.setObserver(&m_record, qint64(m_options.recordStepMs) * 1000000);
    }
    return listenOnSocket();
}

bool LockstepRun::listenOnSocket()
{
    m_socketPath = m_options.socketPath;
    if (m_socketPath.isEmpty()) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/rovanta-run-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "robot-sim: cannot make a folder for the socket in %s: %s\n",
                         qPrintable(QDir::tempPath()), std::strerror(errno));
            return false;
        }
        m_socketDir = QFile::decodeName(pattern);
        m_socketPath = m_socketDir + QStringLiteral("/robot");
    }
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        std::fprintf(stderr, "robot-sim: socket path too long: %s\n", path.constData());
        m_socketPath.clear();
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0
        || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 4) != 0) {
        std::fprintf(stderr, "robot-sim: cannot listen at %s: %s\n", path.constData(),
                     std::strerror(errno));
        if (errno != EADDRINUSE)
            ::unlink(path.constData());
        m_socketPath.clear();
        return false;
    }
    return true;
}

// What to do about a program that could not start, for the two common slips.
QByteArray startHint(const char *program, int error)
{
    const bool named = std::strchr(program, '/') == nullptr;
    if (error == ENOENT && named && ::access(program, F_OK) == 0)
        return QByteArray(" (it is in this folder: ./") + program + ")";
    if (error == EACCES && ::access(program, X_OK) != 0)
        return QByteArray(" (it is not executable: chmod +x ") + program
               + ", or run it with its interpreter)";
    return {};
}

bool LockstepRun::spawnProgram()
{
    if (m_options.sandbox)
        return spawnSandboxed();
    QList<QByteArray> arguments;
    for (const QString &argument : m_options.command)
        arguments << QFile::encodeName(argument);
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray port = "sim:" + QFile::encodeName(m_socketPath);
    // The child writes exec's errno here when the program cannot start; the pipe closes
    // empty when it does.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "robot-sim: cannot start the program: %s\n", std::strerror(errno));
        return false;
    }

    m_wall.start();
    m_child = ::fork();
    if (m_child < 0) {
        std::fprintf(stderr, "robot-sim: cannot start the program: %s\n", std::strerror(errno));
        ::close(started[0]);
        ::close(started[1]);
        return false;
    }
    // In a terminal the program takes it over, as a shell's job does: its input is its
    // own, and Ctrl+C goes to it (a Python program brakes in its with block and ends).
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    if (m_child == 0) {
        ::setpgid(0, 0);
        if (terminal)
            handTerminalTo(::getpid());
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
            ::sigaction(signal, &action, nullptr);
        ::setenv("ROVANTA_PORT", port.constData(), 1);
        ::execvp(argv.front(), argv.data());
        const int error = errno;
        (void)!::write(started[1], &error, sizeof error);
        ::_exit(127);
    }
    ::setpgid(m_child, m_child); // also from here, so that no signal misses the group
    ::close(started[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(started[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    if (got == ssize_t(sizeof error)) {
        std::fprintf(stderr, "robot-sim: cannot start %s: %s%s\n", argv.front(),
                     std::strerror(error), startHint(argv.front(), error).constData());
        while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_child = -1;
        m_ending = Ending::NoStart;
        return false;
    }
    if (terminal) {
        handTerminalTo(m_child);
        m_terminalLent = true;
    }
    return true;
}

// bwrap in a process group of its own, so that Ctrl+C in a terminal reaches robot-sim
// alone; it dies with robot-sim. The terminal's settings are put back after the run.
bool LockstepRun::spawnSandboxed()
{
    m_sandbox = std::make_unique<Sandbox>();
    QString error;
    if (!m_sandbox->prepare(m_options, m_socketPath, error)) {
        std::fprintf(stderr, "robot-sim: cannot make the sandbox: %s\n", qPrintable(error));
        return false;
    }
    m_terminalSaved = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &m_terminal) == 0;
    const pid_t parent = ::getpid();
    m_wall.start();
    m_child = ::fork();
    if (m_child < 0) {
        std::fprintf(stderr, "robot-sim: cannot start the sandbox: %s\n", std::strerror(errno));
        return false;
    }
    if (m_child == 0) {
        ::setpgid(0, 0);
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
            ::sigaction(signal, &action, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::getppid() != parent)
            ::_exit(1);
        m_sandbox->execInChild();
        ::_exit(127);
    }
    ::setpgid(m_child, m_child);
    if (!m_sandbox->started(error)) {
        std::fprintf(stderr, "robot-sim: cannot make the sandbox: %s\n", qPrintable(error));
        while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_child = -1;
        return false;
    }
    return true;
}

int LockstepRun::pollTimeoutMs() const
{
    qint64 until = m_wall.elapsed() + 1000;
    if (m_ending == Ending::Running)
        until = std::min({until, wallLimitMs(), m_lastRequestMs + hangLimitMs()});
    if (m_killAtMs >= 0)
        until = std::min(until, m_killAtMs);
    return int(std::clamp<qint64>(until - m_wall.elapsed(), 0, 1000));
}

// While a program is connected and takes its answers, its requests are read with a
// blocking read that gives up after a short time, rather than after a poll(): a request
// costs little more than its two system calls, a read and a send that never blocks.
// Signals, the limits and new connections are looked at between them, at least every
// RequestWaitMs.
void LockstepRun::serveConnection()
{
    const std::sig_atomic_t caught = signalsCaught;
    const qint64 until = std::min(m_wall.elapsed() + RequestWaitMs, wallLimitMs());
    while (m_connectionFd >= 0 && m_output.isEmpty() && !m_record.failed()
           && signalsCaught == caught && m_wall.elapsed() < until && readConnection(0)) {
    }
}

// Requests are read only while the answers kept for the program are within bounds.
short LockstepRun::connectionEvents() const
{
    short events = m_output.size() < MaxUnsentBytes ? POLLIN : 0;
    if (!m_output.isEmpty())
        events |= POLLOUT;
    return events;
}

void LockstepRun::serveReady(short events)
{
    if (!m_output.isEmpty() && (events & (POLLOUT | POLLHUP | POLLERR))) {
        sendAnswers();
        // Requests left unanswered while the answers were over the bound come first.
        if (m_output.size() < MaxUnsentBytes && m_input.contains('\n'))
            answerAll();
    }
    if (m_connectionFd >= 0 && m_output.size() < MaxUnsentBytes
        && (events & (POLLIN | POLLHUP | POLLERR))) {
        readConnection(MSG_DONTWAIT);
    }
}

void LockstepRun::checkLimits()
{
    const qint64 wallMs = m_wall.elapsed();
    if (m_record.failed())
        endRun(Ending::RecordFailed);
    if (m_ending == Ending::Running && wallMs >= wallLimitMs())
        endRun(Ending::WallLimit);
    if (m_ending == Ending::Running && wallMs >= m_lastRequestMs + hangLimitMs())
        endRun(Ending::Hung);
}

void LockstepRun::loop()
{
    while (!m_childEnded) {
        if (m_ending == Ending::Running)
            serveConnection();
        // The rows reach the file at least every RequestWaitMs.
        m_record.flush();
        pollfd fds[3 + MaxRefused] = {{signalPipe[0], POLLIN, 0},
                                      {m_connectionFd, connectionEvents(), 0},
                                      {m_listenFd, POLLIN, 0}};
        nfds_t count = 3;
        for (const Refused &refused : m_refused)
            fds[count++] = {refused.fd, POLLIN, 0};
        const int ready = ::poll(fds, count, pollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            // The open connection first: it may have ended just before the next came.
            if (fds[1].revents)
                serveReady(fds[1].revents);
            for (nfds_t i = count; i-- > 3;) {
                if (fds[i].revents)
                    answerRefused(i - 3);
            }
            if (fds[2].revents & POLLIN)
                acceptConnection();
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            char caught[64];
            const ssize_t count = ::read(signalPipe[0], caught, sizeof caught);
            for (ssize_t i = 0; i < count; ++i) {
                if (caught[i] != SIGCHLD && m_ending == Ending::Running)
                    endRun(Ending::Interrupted);
            }
            checkChild(false);
        }
        checkLimits();
        if (m_killAtMs >= 0 && m_wall.elapsed() >= m_killAtMs && !m_childEnded) {
            ::kill(-m_child, SIGKILL);
            m_killAtMs = -1;
        }
    }
    drainConnection();
    closeConnection();
}

// What the program wrote before it ended is still answered, as far as it can be; the
// answers go nowhere, so they do not hold the requests back.
void LockstepRun::drainConnection()
{
    for (int reads = 0; m_connectionFd >= 0 && reads < 64; ++reads) {
        m_output.clear();
        if (m_input.contains('\n'))
            answerAll();
        else if (!readConnection(MSG_DONTWAIT))
            break;
    }
}

void LockstepRun::acceptConnection()
{
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // The open one may have ended just now, the end not read yet.
    for (int reads = 0; reads < 16 && m_connectionFd >= 0 && !m_protocol.byeSeen()
                        && m_output.size() < MaxUnsentBytes && readConnection(MSG_DONTWAIT);
         ++reads) {
    }
    if (m_connectionFd >= 0 && !m_protocol.byeSeen()) {
        refuseConnection(fd);
        return;
    }
    // After BYE the next connection goes on with the run.
    if (m_connectionFd >= 0)
        sendAnswers();
    closeConnection();
    m_connectionFd = fd;
    const timeval wait{0, RequestWaitMs * 1000};
    ::setsockopt(m_connectionFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

// A second Robot while one is open: its first request is answered by a refusal, which
// the client tells as a busy port.
void LockstepRun::refuseConnection(int fd)
{
    m_record.event(m_simulator.time(), "note", "second robot", std::string());
    if (int(m_refused.size()) >= MaxRefused) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    m_refused.push_back({fd, "BUSY held by " + peerName(m_connectionFd) + '\n'});
}

void LockstepRun::answerRefused(size_t index)
{
    const int fd = m_refused.at(index).fd;
    char buffer[4096];
    bool request = false;
    ssize_t count = 0;
    for (int reads = 0; reads < 4; ++reads) {
        count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count <= 0)
            break;
        request = request || std::memchr(buffer, '\n', size_t(count));
    }
    const bool gone = count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK
                                     && errno != EINTR);
    if (request) {
        const QByteArray &answer = m_refused.at(index).answer;
        [[maybe_unused]] const ssize_t sent = ::send(fd, answer.constData(), size_t(answer.size()),
                                                     MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (request || gone) {
        ::close(fd);
        m_refused.erase(m_refused.begin() + qsizetype(index));
    }
}

bool LockstepRun::readConnection(int flags)
{
    char buffer[ReadChunk];
    const ssize_t count = ::recv(m_connectionFd, buffer, sizeof buffer, flags);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    if (count <= 0) {
        closeConnection();
        return false;
    }
    m_input.append(buffer, int(count));
    answerAll();
    return m_connectionFd >= 0;
}

// Answers the complete requests, as long as the answers kept stay within bounds.
void LockstepRun::answerAll()
{
    int start = 0;
    int end = m_input.indexOf('\n');
    for (; end >= 0 && m_output.size() < MaxUnsentBytes; end = m_input.indexOf('\n', start)) {
        if (end - start > MaxRequestBytes) {
            refuseLongRequest();
            return;
        }
        const std::string answer =
            m_protocol.answer(std::string_view(m_input.constData() + start, size_t(end - start)));
        // Stopped before it hears of the end, so that it has no time to print about it.
        if (m_protocol.timeLimitReached())
            endRun(Ending::TimeLimit);
        m_output.append(answer.data(), int(answer.size()));
        m_output += '\n';
        start = end + 1;
    }
    m_input.remove(0, start);
    if (end < 0 && m_input.size() > MaxRequestBytes) {
        refuseLongRequest();
        return;
    }
    if (start > 0)
        m_lastRequestMs = m_wall.elapsed();
    printPoseLines();
    sendAnswers();
}

// A request without an end in sight: told, and the connection closed, so that nothing
// more of it is kept.
void LockstepRun::refuseLongRequest()
{
    printPoseLines();
    m_output += "ERR request longer than " + QByteArray::number(MaxRequestBytes) + " bytes\n";
    sendAnswers();
    closeConnection();
}

// Sends what the socket takes now; the rest waits until the program reads.
void LockstepRun::sendAnswers()
{
    while (!m_output.isEmpty()) {
        const ssize_t sent = ::send(m_connectionFd, m_output.constData(),
                                    size_t(m_output.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == m_output.size()) {
            m_output.clear();
        } else if (sent > 0) {
            m_output.remove(0, int(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else if (!(sent < 0 && errno == EINTR)) {
            m_output.clear(); // the program closed its end: nobody hears them
        }
    }
}

// With --pose-every, the pose lines go to stdout as simulated time passes them, before
// the program hears the answer that moved the time on.
void LockstepRun::printPoseLines()
{
    const std::string lines = m_protocol.takePoseLines();
    if (lines.empty())
        return;
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
}

void LockstepRun::endRun(Ending ending)
{
    if (m_ending != Ending::Running)
        return;
    m_ending = ending;
    m_protocol.runEnded();
    if (m_childEnded || m_child <= 0)
        return;
    if (m_sandbox) {
        for (pid_t pid : Sandbox::programProcesses(m_child))
            ::kill(pid, SIGTERM);
    } else {
        ::kill(-m_child, SIGTERM);
    }
    m_killAtMs = m_wall.elapsed() + GraceMs;
}

void LockstepRun::checkChild(bool wait)
{
    if (m_child <= 0 || m_childEnded)
        return;
    // Orphans of the program come to robot-sim, their subreaper: reaped as they end.
    siginfo_t orphan{};
    while (::waitid(P_ALL, 0, &orphan, WEXITED | WNOHANG | WNOWAIT) == 0 && orphan.si_pid > 0
           && orphan.si_pid != m_child) {
        ::waitpid(orphan.si_pid, nullptr, 0);
        orphan = {};
    }
    int status = 0;
    const pid_t done = ::waitpid(m_child, &status, wait ? 0 : WNOHANG);
    if (done != m_child)
        return;
    m_status = status;
    m_childEnded = true;
    if (m_sandbox) {
        if (m_sandbox->programRan(status))
            m_status = m_sandbox->waitStatus();
        else if (m_ending == Ending::Running)
            m_sandboxFailed = true;
    }
    if (m_ending == Ending::Running) {
        m_ending = Ending::ProgramEnded;
        m_protocol.runEnded();
    }
}

void LockstepRun::closeConnection()
{
    if (m_connectionFd >= 0)
        ::close(m_connectionFd);
    m_connectionFd = -1;
    m_input.clear();
    m_output.clear();
    m_protocol.connectionClosed();
}

void LockstepRun::finishRecord()
{
    const qint64 now = m_simulator.time();
    switch (m_ending) {
    case Ending::TimeLimit:
        m_record.event(now, "end", "time limit", secondsText(m_options.timeLimitS).toStdString());
        break;
    case Ending::WallLimit:
        m_record.event(now, "end", "wall limit", secondsText(m_options.wallLimitS).toStdString());
        break;
    case Ending::Hung:
        m_record.event(now, "end", "hung", secondsText(m_options.hangLimitS).toStdString());
        break;
    case Ending::ProgramEnded:
        if (WIFSIGNALED(m_status)) {
            m_record.event(now, "end", "signal", signalName(WTERMSIG(m_status)).toStdString());
        } else {
            m_record.event(now, "end", "exit", std::to_string(WEXITSTATUS(m_status)));
        }
        break;
    case Ending::NoStart:
        // As a shell tells a command it cannot start.
        m_record.event(now, "end", "exit", "127");
        break;
    default:
        // Stopped from outside: the record ends without an end row, as after a crash.
        break;
    }
    m_record.close();
}

void LockstepRun::printSummary() const
{
    const Tally &tally = m_simulator.robot().world().tally();
    QByteArray program;
    switch (m_ending) {
    case Ending::TimeLimit:
        program = "stopped at the time limit (" + QByteArray::fromStdString(m_protocol.endReason())
                  + ')';
        break;
    case Ending::WallLimit:
        program = "stopped at the wall-clock limit of "
                  + secondsText(m_options.wallLimitS).toUtf8() + " s";
        break;
    case Ending::Hung:
        program = "hung: no robot call for " + secondsText(m_options.hangLimitS).toUtf8() + " s";
        break;
    case Ending::RecordFailed:
        program = "stopped: the record could not be written";
        break;
    case Ending::Interrupted:
        program = "stopped: robot-sim was interrupted";
        break;
    default:
        program = WIFSIGNALED(m_status) ? "signal " + signalName(WTERMSIG(m_status))
                                        : "exit " + QByteArray::number(WEXITSTATUS(m_status));
        break;
    }
    QByteArray text;
    text += "simulated time: " + QByteArray::number(double(m_simulator.time()) / 1e9, 'f', 3) + " s\n";
    text += "distance driven: " + QByteArray::number(tally.distance, 'f', 1) + " cm\n";
    text += "wall contacts: " + QByteArray::number(tally.wallContacts) + '\n';
    text += "time over the line: " + QByteArray::number(tally.overLineSeconds, 'f', 3)
            + " s\n";
    text += "world: " + m_options.world.toUtf8() + ", seed "
            + QByteArray::number(quint64(m_settings.seed)) + '\n';
    if (m_protocol.sleepCalls() > 0) {
        text += "time.sleep calls: " + QByteArray::number(m_protocol.sleepCalls())
                + " (the simulated robot does not move during them: use robot.sleep)\n";
    }
    text += "program: " + program + '\n';
    text += "wall time: " + QByteArray::number(m_wall.elapsed() / 1000.0, 'f', 3) + " s\n";
    std::fflush(stdout);
    std::fputs(text.constData(), stdout);
    std::fflush(stdout);
}

int LockstepRun::run()
{
    becomeSubreaper();
    if (!prepare())
        return 3; // the run could not be set up: the record or the socket
    if (!spawnProgram()) {
        finishRecord();
        if (m_ending == Ending::NoStart)
            return 2; // one line said why; there was no run to sum up
        return m_options.sandbox ? 3 : 1; // the sandbox could not be made
    }
    // Woken by each request the program writes, robot-sim would take the core from it at
    // once and answer one request at a time. As a batch process it is not, and answers
    // all it wrote once the program waits. The program keeps the policy it started with.
    const sched_param batch{};
    ::sched_setscheduler(0, SCHED_BATCH, &batch);
    loop();
    checkChild(true);
    endDescendants();
    if (m_terminalSaved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &m_terminal);
    if (m_sandboxFailed) {
        std::fprintf(stderr, "robot-sim: the sandbox could not be made: %s\n",
                     qPrintable(m_sandbox->failure()));
        return 3;
    }
    printPoseLines();
    if (m_terminalLent)
        handTerminalTo(::getpgrp());
    finishRecord();
    printSummary();
    if (m_record.failed()) {
        std::fprintf(stderr, "robot-sim: the record %s could not be written: %s\n",
                     m_record.path().c_str(), m_record.failure().c_str());
        return 3;
    }
    const bool fine = m_ending == Ending::TimeLimit
                      || (m_ending == Ending::ProgramEnded && WIFEXITED(m_status)
                          && WEXITSTATUS(m_status) == 0);
    return fine ? 0 : 1;
}

// Every thread of robot-sim on the core, and so all it starts after.
bool keepToCore(int core)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    const QStringList threads =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        if (::sched_setaffinity(pid_t(thread.toInt()), sizeof cores, &cores) != 0) {
            std::fprintf(stderr, "robot-sim: cannot keep to core %d: %s\n", core,
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

} // namespace

int runLockstep(const SimOptions &options)
{
    const int core = options.cpuCore == CurrentCore ? ::sched_getcpu() : options.cpuCore;
    if (core >= 0 && !keepToCore(core))
        return 3;
    LockstepRun run(options);
    return run.run();
}

} // namespace RobotSim
