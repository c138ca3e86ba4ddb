// SPDX-License-Identifier: GPL-3.0-or-later
// The real window under load, on the offscreen platform, with its serial port opened on
// a pseudo-terminal whose master side plays the robot: start-up against a bare window
// (in this process and as separate processes, with their resident sizes), a scripted
// drag across the drive pad, command clicks to the bytes on the line, and replies
// through readResponse. The figures are written as JSON (see Bench::writeResults) for
// the performance report. Nothing here is asserted: a wrong count is reported as such.
//
// Run under valgrind --tool=callgrind --collect-atstart=no, it times nothing and
// instead collects the instructions of exactly the measured steps, one dump per step.
#include "benchsupport.h"
#include "drivepad.h"
#include "mainwindow.h"
#include "robotport.h"
#include "windowplacement.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPort>
#include <QTabWidget>

#include <algorithm>
#include <memory>
#include <optional>

#include <time.h>
#include <unistd.h>

using Bench::report;
using Bench::Samples;
namespace Count = Bench::Count;

namespace {

constexpr int LineBaud = 115200;
constexpr double LineBytesPerSecond = LineBaud / 10.0; // start, 8 data and stop bits
constexpr int FrameSize = 19;

qint64 threadCpuNs()
{
    timespec used;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return qint64(used.tv_sec) * 1000000000 + used.tv_nsec;
}

// Builds a window the way main() does, shows it and waits for its first paint.
std::unique_ptr<QMainWindow> startWindow(bool panel)
{
    std::unique_ptr<QMainWindow> window;
    if (panel) {
        window = std::make_unique<MainWindow>();
    } else {
        window = std::make_unique<QMainWindow>();
        window->resize(Bench::PanelWidth, Bench::PanelHeight);
    }
    window->move(centredPosition(QGuiApplication::primaryScreen()->geometry().size(),
                                 window->size()));
    Bench::FirstPaintWatch watch(window.get());
    window->show();
    watch.wait();
    return window;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Construction to first paint, both windows in turn in this one process, after a
// warm-up of each: what the panel's own window costs once Qt is loaded and running.
void startupInProcess(int rounds)
{
    startWindow(false);
    const QSize panelSize = startWindow(true)->size();
    settle();
    if (panelSize != QSize(Bench::PanelWidth, Bench::PanelHeight))
        report(QStringLiteral("warning"), QStringLiteral("the panel's size changed; "
                                                         "update Bench::PanelWidth/Height"));
    Samples wall[2], cpu[2];
    for (int round = 0; round < rounds; ++round) {
        // The order alternates so that neither window always runs after the other.
        for (int turn = 0; turn < 2; ++turn) {
            const int isPanel = (round + turn) % 2 == 0 ? 1 : 0;
            const qint64 start = Bench::nowNs();
            const qint64 startCpu = threadCpuNs();
            std::unique_ptr<QMainWindow> window = startWindow(isPanel);
            cpu[isPanel].add(double(threadCpuNs() - startCpu));
            wall[isPanel].add(double(Bench::nowNs() - start));
            window.reset();
            settle();
        }
    }
    report(QStringLiteral("startup_inprocess_rounds"), rounds);
    report(QStringLiteral("startup_inprocess_panel_ns"), wall[1].median());
    report(QStringLiteral("startup_inprocess_bare_ns"), wall[0].median());
    report(QStringLiteral("startup_inprocess_ratio"), wall[1].median() / wall[0].median());
    report(QStringLiteral("startup_inprocess_panel_cpu_ns"), cpu[1].median());
    report(QStringLiteral("startup_inprocess_bare_cpu_ns"), cpu[0].median());
    report(QStringLiteral("startup_inprocess_cpu_ratio"), cpu[1].median() / cpu[0].median());
}

struct ProcessStart
{
    double wallNs = 0; // from QProcess::start() to the first paint being reported
    double cpuNs = 0; // the child's CPU time up to its first paint, loading included
    double rssKb = 0;
};

std::optional<ProcessStart> startProcess(const QString &mode)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup"));
    child.setArguments({mode});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 start = Bench::nowNs();
    child.start();
    // The child writes its results in one piece as it reaches the first paint.
    QByteArray output;
    qint64 painted = 0;
    QJsonObject results;
    while (results.isEmpty() && child.waitForReadyRead(30000)) {
        output += child.readAllStandardOutput();
        painted = Bench::nowNs();
        results = QJsonDocument::fromJson(output).object();
    }
    child.waitForFinished(30000);
    ProcessStart result;
    result.wallNs = double(painted - start);
    int found = 0;
    for (const QJsonValue &figure : results.value(QStringLiteral("benchmarks")).toArray()) {
        const QString name = figure[QStringLiteral("name")].toString();
        const double value = figure[QStringLiteral("value")].toDouble();
        if (name == QLatin1String("cpu_ns"))
            result.cpuNs = value, ++found;
        else if (name == QLatin1String("rss_kb"))
            result.rssKb = value, ++found;
    }
    if (found != 2)
        return std::nullopt;
    return result;
}

// Whole processes, from being started to the first paint: the start-up a user sees,
// and the resident size at that moment.
void startupProcesses(int rounds)
{
    startProcess(QStringLiteral("panel")); // warms the file cache for both
    startProcess(QStringLiteral("bare"));
    Samples wall[2], cpu[2], rss[2];
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int isPanel = (round + turn) % 2 == 0 ? 1 : 0;
            const std::optional<ProcessStart> run =
                startProcess(isPanel ? QStringLiteral("panel") : QStringLiteral("bare"));
            if (!run) {
                report(QStringLiteral("warning"), QStringLiteral("bench_startup failed"));
                return;
            }
            wall[isPanel].add(run->wallNs);
            cpu[isPanel].add(run->cpuNs);
            rss[isPanel].add(run->rssKb);
        }
    }
    report(QStringLiteral("startup_process_rounds"), rounds);
    report(QStringLiteral("startup_process_panel_ns"), wall[1].median());
    report(QStringLiteral("startup_process_bare_ns"), wall[0].median());
    report(QStringLiteral("startup_process_ratio"), wall[1].median() / wall[0].median());
    report(QStringLiteral("startup_process_panel_cpu_ns"), cpu[1].median());
    report(QStringLiteral("startup_process_bare_cpu_ns"), cpu[0].median());
    report(QStringLiteral("startup_process_cpu_ratio"), cpu[1].median() / cpu[0].median());
    report(QStringLiteral("rss_panel_kb"), rss[1].median());
    report(QStringLiteral("rss_bare_kb"), rss[0].median());
    report(QStringLiteral("rss_extra_kb"), rss[1].median() - rss[0].median());
}

// Times readResponse alone: one receiver of the port's readyRead() connected before
// the window's own connection and one after it, as the signal calls its receivers in
// the order they were connected. Make it before the port is first opened.
class ReadyReadBracket
{
public:
    ReadyReadBracket()
    {
        QObject::connect(&robotPort, &QSerialPort::readyRead, &m_context, [this] {
            if (m_counting)
                Count::on();
            m_start = Bench::nowNs();
        });
    }
    // Call once the window has connected readResponse, that is after the first open.
    void closeBehindWindow()
    {
        QObject::connect(&robotPort, &QSerialPort::readyRead, &m_context, [this] {
            m_lastNs = Bench::nowNs() - m_start;
            if (m_counting)
                Count::off();
            ++m_count;
        });
    }
    void setCounting(bool counting) { m_counting = counting; }
    int count() const { return m_count; }
    double lastNs() const { return double(m_lastNs); }

private:
    QObject m_context;
    qint64 m_start = 0;
    qint64 m_lastNs = 0;
    int m_count = 0;
    bool m_counting = false;
};

// The panel, shown and connected to the robot's end of a pseudo-terminal.
class ConnectedPanel
{
public:
    ConnectedPanel() : m_window(startWindow(true)) {}

    MainWindow *window() const { return static_cast<MainWindow *>(m_window.get()); }
    PtyRobot &line() { return m_line; }

    template<typename T>
    T *child(const char *name) const { return m_window->findChild<T *>(QLatin1String(name)); }

    void showTab(const char *name)
    {
        child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>(name));
        settle();
    }

    // Opens the port as the user does, through the port box and the Open button; the
    // "Open!" notice is pressed away and the IR frame sent after every open is read.
    bool open()
    {
        if (!m_line.isValid())
            return false;
        child<QComboBox>("cb_serial")->setEditText(m_line.path());
        child<QPushButton>("bt_open")->click();
        waitForBytes(FrameSize);
        m_line.readAvailable();
        return robotPort.isOpen();
    }

    // Runs the event loop until count bytes are readable at the robot's end.
    void waitForBytes(int count)
    {
        const qint64 deadline = Bench::nowNs() + 2000000000LL;
        while (m_line.pending() < count && Bench::nowNs() < deadline)
            QCoreApplication::processEvents();
    }

private:
    std::unique_ptr<QMainWindow> m_window;
    PtyRobot m_line;
};

// Sends moves with the left button held, as Qt delivers them while the user drags.
// The window's place on the screen is looked up once, not on every move.
class Dragger
{
public:
    explicit Dragger(QWidget *window)
        : m_window(window), m_origin(window->mapToGlobal(QPoint(0, 0))) {}

    void move(QPoint pointer) const
    {
        QMouseEvent move(QEvent::MouseMove, pointer, m_origin + pointer, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window, &move);
    }

private:
    QWidget *m_window;
    QPoint m_origin;
};

qint64 pixmapKey(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap().cacheKey();
#else
    return label->pixmap(Qt::ReturnByValue).cacheKey();
#endif
}

void timerOverhead()
{
    Samples empty;
    for (int i = 0; i < 10000; ++i) {
        const qint64 start = Bench::nowNs();
        empty.add(double(Bench::nowNs() - start));
    }
    report(QStringLiteral("timer_overhead_ns"), empty.median());
}

// What one pass of the drag found. Moves are sorted by what the window showed: a move
// that changed the status label changed the state.
struct DragPass
{
    Samples still, change, repaint;
    qint64 stillMoves = 0, changeMoves = 0, stillLoads = 0, changeLoads = 0;
    qint64 expectedChanges = 0, frames = 0, badFrames = 0;
};

// Which moves of a counting pass have their instructions collected.
enum class Collect { Nothing, StillMoves, ChangeMoves };

// One pass of the scripted drag: held-button moves sent to the window as Qt delivers
// them during a drag, the event loop run after each move as between real pointer
// events, and the robot's end of the line drained as it goes.
DragPass dragOnce(ConnectedPanel &panel, Collect collect = Collect::Nothing)
{
    const Dragger drag(panel.window());
    const QLabel *status = panel.child<QLabel>("lb_enviar");
    const QLabel *knob = panel.child<QLabel>("im_pad");
    DragPass pass;
    int model = DrivePad::Stop;
    QByteArray received;
    auto drain = [&] {
        received += panel.line().readAvailable();
        while (received.size() >= FrameSize) {
            if (!received.startsWith(QByteArray::fromHex("AAFFF6")))
                ++pass.badFrames;
            received.remove(0, FrameSize);
            ++pass.frames;
        }
    };
    // The state the window should reach, from the pad's own rule; it decides before
    // a counted move whether its instructions are collected.
    for (const QPoint &pointer : Bench::padDragPath()) {
        const std::optional<DrivePad::State> target = DrivePad::targetState(pointer);
        const bool expectChange = target && *target != model;
        if (expectChange)
            model = *target;
        pass.expectedChanges += expectChange ? 1 : 0;
        const bool counted = (collect == Collect::StillMoves && !expectChange)
                             || (collect == Collect::ChangeMoves && expectChange);

        const QString before = status->text();
        const qint64 keyBefore = pixmapKey(knob);
        if (counted)
            Count::on();
        const qint64 start = Bench::nowNs();
        drag.move(pointer);
        const qint64 moved = Bench::nowNs();
        Count::off();
        QCoreApplication::processEvents();
        const qint64 painted = Bench::nowNs();

        const bool loaded = pixmapKey(knob) != keyBefore;
        pass.repaint.add(double(painted - moved));
        if (status->text() != before) {
            pass.change.add(double(moved - start));
            ++pass.changeMoves;
            pass.changeLoads += loaded ? 1 : 0;
        } else {
            pass.still.add(double(moved - start));
            ++pass.stillMoves;
            pass.stillLoads += loaded ? 1 : 0;
        }
        drain();
    }
    // The last frame may still be on its way; a pass's frames are all counted in it.
    const qint64 until = Bench::nowNs() + 50000000;
    while (Bench::nowNs() < until) {
        QCoreApplication::processEvents();
        drain();
    }
    pass.badFrames += received.size();
    return pass;
}

void padDrag(ConnectedPanel &panel, int passes)
{
    panel.showTab("tab_2");
    dragOnce(panel); // warms caches; not counted
    DragPass all;
    for (int pass = 0; pass < passes; ++pass) {
        const DragPass one = dragOnce(panel);
        all.still.append(one.still);
        all.change.append(one.change);
        all.repaint.append(one.repaint);
        all.stillMoves += one.stillMoves;
        all.changeMoves += one.changeMoves;
        all.stillLoads += one.stillLoads;
        all.changeLoads += one.changeLoads;
        all.expectedChanges += one.expectedChanges;
        all.frames += one.frames;
        all.badFrames += one.badFrames;
        report(QStringLiteral("pad_pass%1_still_median_ns").arg(pass + 1), one.still.median());
    }
    report(QStringLiteral("pad_passes"), passes);
    report(QStringLiteral("pad_moves"), double(all.stillMoves + all.changeMoves));
    report(QStringLiteral("pad_changes"), double(all.changeMoves));
    report(QStringLiteral("pad_expected_changes"), double(all.expectedChanges));
    report(QStringLiteral("pad_still_median_ns"), all.still.median());
    report(QStringLiteral("pad_still_mean_ns"), all.still.mean());
    report(QStringLiteral("pad_still_p90_ns"), all.still.percentile(90));
    report(QStringLiteral("pad_change_median_ns"), all.change.median());
    report(QStringLiteral("pad_change_p90_ns"), all.change.percentile(90));
    report(QStringLiteral("pad_repaint_median_ns"), all.repaint.median());
    report(QStringLiteral("pad_frames"), double(all.frames));
    report(QStringLiteral("pad_frames_per_change"), double(all.frames) / all.changeMoves);
    report(QStringLiteral("pad_bad_frames"), double(all.badFrames));
    report(QStringLiteral("pad_still_loads"), double(all.stillLoads));
    report(QStringLiteral("pad_loads_per_still_move"),
           double(all.stillLoads) / double(all.stillMoves));
    report(QStringLiteral("pad_loads_per_change"),
           double(all.changeLoads) / double(all.changeMoves));
}

// Moves that stay in the Forward zone, timed in batches with no clock reading and no
// repaint between them: the handler alone, with warm caches. Counted, the batches are
// collected whole.
void padBatches(ConnectedPanel &panel, int batches, bool counting = false)
{
    const Dragger drag(panel.window());
    drag.move(QPoint(175, 100)); // into Forward: the one frame of this drag
    settle();
    constexpr int BatchSize = 1000;
    Samples perMove;
    for (int batch = 0; batch <= batches; ++batch) {
        if (counting && batch > 0)
            Count::on();
        const qint64 start = Bench::nowNs();
        for (int i = 0; i < BatchSize; ++i)
            drag.move(QPoint(165 + i % 20, 90 + i % 37)); // all inside Forward
        const qint64 end = Bench::nowNs();
        Count::off();
        if (batch > 0)
            perMove.add(double(end - start) / BatchSize);
        settle();
    }
    drag.move(QPoint(0, 0)); // off the pad: back to Stop
    settle();
    panel.line().readAvailable();
    if (counting) {
        Count::dump(QStringLiteral("pad_batch"));
        report(QStringLiteral("count_pad_batch_moves"), double(batches) * BatchSize);
    } else {
        report(QStringLiteral("pad_batch_median_ns"), perMove.median());
    }
}

// The floor of a move: the same drag sent to a bare window of the same size, which
// handles no moves, so only Qt's delivery of the event is left.
void padFloor(int passes, bool counting = false)
{
    const std::unique_ptr<QMainWindow> bare = startWindow(false);
    const Dragger drag(bare.get());
    const QVector<QPoint> path = Bench::padDragPath();
    Samples perMove;
    for (int pass = 0; pass <= passes; ++pass) {
        for (const QPoint &pointer : path) {
            if (counting && pass > 0)
                Count::on();
            const qint64 start = Bench::nowNs();
            drag.move(pointer);
            const qint64 end = Bench::nowNs();
            Count::off();
            QCoreApplication::processEvents();
            if (pass > 0)
                perMove.add(double(end - start));
        }
    }
    if (counting) {
        Count::dump(QStringLiteral("pad_floor"));
        report(QStringLiteral("count_pad_floor_moves"), double(passes) * path.size());
    } else {
        report(QStringLiteral("pad_floor_median_ns"), perMove.median());
    }
}

void padCount(ConnectedPanel &panel)
{
    panel.showTab("tab_2");
    dragOnce(panel);
    const DragPass still = dragOnce(panel, Collect::StillMoves);
    Count::dump(QStringLiteral("pad_still"));
    const DragPass change = dragOnce(panel, Collect::ChangeMoves);
    Count::dump(QStringLiteral("pad_change"));
    report(QStringLiteral("count_pad_still_moves"),
           double(Bench::padDragPath().size() - still.expectedChanges));
    report(QStringLiteral("count_pad_change_moves"), double(change.expectedChanges));
    // Moves that the model and the window saw differently would be counted wrongly.
    report(QStringLiteral("count_pad_mismatch"),
           double(qAbs(still.changeMoves - still.expectedChanges)
                  + qAbs(change.changeMoves - change.expectedChanges)));
}

struct Command
{
    const char *button;
    const char *key;
};
const Command commands[] = {
    {"bt_read", "read"}, {"bt_duty_send", "duty"},
    {"bt_line1_send", "line1"}, {"bt_buzzer", "buzzer"},
};

// From QPushButton::click() to the whole frame readable at the robot's end; also the
// part spent in click() itself (the slot builds the frame and hands it to the port),
// and the pseudo-terminal's own delay for 19 bytes written straight into it, which no
// program can beat.
void clicks(ConnectedPanel &panel, int rounds)
{
    for (const Command &command : commands) {
        QPushButton *button = panel.child<QPushButton>(command.button);
        Samples toLine, inSlot;
        int wrongLength = 0;
        for (int round = -20; round < rounds; ++round) { // 20 rounds of warm-up
            settle();
            panel.line().readAvailable();
            const qint64 start = Bench::nowNs();
            button->click();
            const qint64 clicked = Bench::nowNs();
            while (panel.line().pending() < FrameSize)
                QCoreApplication::processEvents();
            const qint64 end = Bench::nowNs();
            wrongLength += panel.line().readAvailable().size() != FrameSize ? 1 : 0;
            if (round < 0)
                continue;
            toLine.add(double(end - start));
            inSlot.add(double(clicked - start));
        }
        const QString key = QStringLiteral("click_%1").arg(QLatin1String(command.key));
        report(key + QStringLiteral("_median_ns"), toLine.median());
        report(key + QStringLiteral("_p90_ns"), toLine.percentile(90));
        report(key + QStringLiteral("_slot_ns"), inSlot.median());
        report(key + QStringLiteral("_wrong_length"), wrongLength);
    }

    Samples floor;
    const QByteArray frame(FrameSize, '\x55');
    for (int round = -20; round < rounds; ++round) {
        panel.line().readAvailable();
        const qint64 start = Bench::nowNs();
        if (::write(panel.line().slaveFd(), frame.constData(), FrameSize) != FrameSize)
            break;
        while (panel.line().pending() < FrameSize) {
        }
        if (round >= 0)
            floor.add(double(Bench::nowNs() - start));
    }
    panel.line().readAvailable();
    report(QStringLiteral("click_rounds"), rounds);
    report(QStringLiteral("pty_floor_ns"), floor.median());
    report(QStringLiteral("wire_19_bytes_ns"), FrameSize * 10 * 1e9 / LineBaud);
}

void clickCount(ConnectedPanel &panel, int rounds)
{
    for (const Command &command : commands) {
        QPushButton *button = panel.child<QPushButton>(command.button);
        for (int round = -5; round < rounds; ++round) {
            settle();
            panel.line().readAvailable();
            if (round >= 0)
                Count::on();
            button->click();
            Count::off();
            panel.waitForBytes(FrameSize);
        }
        panel.line().readAvailable();
        Count::dump(QStringLiteral("click_%1").arg(QLatin1String(command.key)));
    }
    report(QStringLiteral("count_click_rounds"), rounds);
}

struct ReplyKind
{
    const char *key;
    const char *tab;
    QByteArray texts[2]; // sent in turn, so that every reply changes what is shown
    const char *widget;
    QString expected; // what the widget shows after the second text
};

const ReplyKind replyKinds[] = {
    {"buttons", "tab", {"BU1", "BU2"}, "r_pb2", QStringLiteral("checked")},
    {"obstacles", "tab", {"OB1", "OB2"}, "r_right", QStringLiteral("checked")},
    {"battery", "tab", {"BV7.4", "BV7.5"}, "lb_bat", QStringLiteral("7.5 v")},
    {"compass", "tab_3", {"CP123,4,-5", "CP124,4,-5"}, "tb_bearing", QStringLiteral("124")},
    {"sonar", "tab_3", {"SN35", "SN36"}, "tb_sonar", QStringLiteral("36")},
    {"lineSensors", "tab_3",
     {"AD512,498,503,511,87,90,512,499", "AD513,498,503,511,87,90,512,499"},
     "tb_s0", QStringLiteral("513")},
    {"analog", "tab", {"AC3512", "AC3513"}, "lb_adc3", QStringLiteral("2.51v")},
};

QString shownBy(const ConnectedPanel &panel, const char *widget)
{
    if (auto label = panel.child<QLabel>(widget))
        return label->text();
    if (auto edit = panel.child<QLineEdit>(widget))
        return edit->text();
    if (auto radio = panel.child<QRadioButton>(widget))
        return radio->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    return QString();
}

// Sends one reply and runs the event loop until readResponse has handled it. Replies
// go one at a time, each handled before the next is written, since the panel takes
// each read of the port as one reply.
double sendReply(ConnectedPanel &panel, ReadyReadBracket &bracket, const QByteArray &text)
{
    const int handled = bracket.count();
    const qint64 start = Bench::nowNs();
    panel.line().write(text);
    while (bracket.count() == handled)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(Bench::nowNs() - start);
}

void replies(ConnectedPanel &panel, ReadyReadBracket &bracket, int count)
{
    for (const ReplyKind &kind : replyKinds) {
        panel.showTab(kind.tab);
        Samples slot, endToEnd, repaint;
        for (int i = -100; i < count; ++i) { // 100 replies of warm-up
            const double delivered = sendReply(panel, bracket, kind.texts[i & 1]);
            const qint64 handled = Bench::nowNs();
            QCoreApplication::processEvents();
            if (i < 0)
                continue;
            slot.add(bracket.lastNs());
            endToEnd.add(delivered);
            repaint.add(double(Bench::nowNs() - handled));
        }
        const QString key = QStringLiteral("reply_%1").arg(QLatin1String(kind.key));
        const double lineRate = LineBytesPerSecond / kind.texts[0].size();
        report(key + QStringLiteral("_bytes"), kind.texts[0].size());
        report(key + QStringLiteral("_slot_ns"), slot.median());
        report(key + QStringLiteral("_slot_p90_ns"), slot.percentile(90));
        report(key + QStringLiteral("_e2e_ns"), endToEnd.median());
        report(key + QStringLiteral("_repaint_ns"), repaint.median());
        report(key + QStringLiteral("_line_per_s"), lineRate);
        report(key + QStringLiteral("_slot_per_s"), 1e9 / slot.median());
        report(key + QStringLiteral("_slot_ratio"), 1e9 / slot.median() / lineRate);
        report(key + QStringLiteral("_e2e_ratio"), 1e9 / endToEnd.median() / lineRate);
        report(key + QStringLiteral("_shown_ok"), shownBy(panel, kind.widget) == kind.expected);
    }
    report(QStringLiteral("reply_count"), count);
}

void replyCount(ConnectedPanel &panel, ReadyReadBracket &bracket, int count)
{
    for (const ReplyKind &kind : replyKinds) {
        panel.showTab(kind.tab);
        for (int i = -10; i < count; ++i) {
            bracket.setCounting(i >= 0);
            sendReply(panel, bracket, kind.texts[i & 1]);
            QCoreApplication::processEvents();
        }
        bracket.setCounting(false);
        Count::dump(QStringLiteral("reply_%1").arg(QLatin1String(kind.key)));
    }
    report(QStringLiteral("count_reply_calls"), count);
}

bool wanted(const QStringList &sections, const char *name)
{
    return sections.isEmpty() || sections.contains(QLatin1String(name));
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOffscreenPlatform();
    TempCwd folder; // no servo limits file: every run starts alike
    QApplication app(argc, argv);
    Bench::NoticeDismisser notices;
    // Sections to run (startup, processes, pad, click, replies); all when none is named.
    QStringList sections = app.arguments().mid(1);
    sections.erase(std::remove_if(sections.begin(), sections.end(),
                                  [](const QString &arg) { return arg.startsWith("--"); }),
                   sections.end());
    const bool counting = Count::active();

    report(QStringLiteral("qt_version"), QString::fromLatin1(qVersion()));
    report(QStringLiteral("platform"), QGuiApplication::platformName());
    if (!counting) {
        timerOverhead();
        if (wanted(sections, "startup"))
            startupInProcess(31);
        if (wanted(sections, "processes"))
            startupProcesses(15);
    }

    ReadyReadBracket bracket;
    ConnectedPanel panel;
    if (!panel.open()) {
        report(QStringLiteral("warning"), QStringLiteral("no pseudo-terminal; pad, click "
                                                         "and replies skipped"));
        Bench::writeResults(app.arguments());
        return 0;
    }
    bracket.closeBehindWindow();
    const int noticesAfterOpen = notices.count();

    if (counting) {
        if (wanted(sections, "pad")) {
            padCount(panel);
            padBatches(panel, 5, true);
            padFloor(1, true);
        }
        if (wanted(sections, "click"))
            clickCount(panel, 50);
        if (wanted(sections, "replies"))
            replyCount(panel, bracket, 200);
    } else {
        if (wanted(sections, "pad")) {
            padDrag(panel, 5);
            padBatches(panel, 50);
            padFloor(3);
        }
        if (wanted(sections, "click"))
            clicks(panel, 300);
        if (wanted(sections, "replies"))
            replies(panel, bracket, 3000);
    }

    // Only "Open!" is expected; any other notice would have been timed with the rest.
    report(QStringLiteral("notices_during_measurements"),
           notices.count() - noticesAfterOpen);
    robotPort.close();
    Bench::writeResults(app.arguments());
    return 0;
}
