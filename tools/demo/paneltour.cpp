// SPDX-License-Identifier: GPL-3.0-or-later
// The demo tour through the real window, step by step. Every step waits for its effect
// with a deadline (the simulator's reply, then the widget showing it), so the tour
// keeps working on a loaded machine and over a line that takes wire time.
#include "paneltour.h"
#include "simulatorlog.h"

#include "drivepad.h"
#include "mainwindow.h"
#include "rovanta/protocol/replies.h"
#include "robotport.h"
#include "windowplacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSerialPort>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int ReplyTimeoutMs = 10000;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs = ReplyTimeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Asks the kernel to stop the simulator when the demo ends (Linux only).
void endWithParent()
{
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

} // namespace

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
SimulatorProcess::SimulatorProcess() = default;

void SimulatorProcess::setupChildProcess()
{
    endWithParent();
}
#else
SimulatorProcess::SimulatorProcess()
{
    setChildProcessModifier(endWithParent);
}
#endif

PanelTour::PanelTour(const Options &options)
    : m_options(options)
{
}

PanelTour::~PanelTour()
{
    robotPort.close();
    delete m_window;
    if (m_simulator.state() != QProcess::NotRunning) {
        m_simulator.kill();
        m_simulator.waitForFinished(5000);
    }
}

bool PanelTour::run()
{
    // The window reads and changes the current folder (the servo limits file), so it
    // gets an empty one of its own.
    QDir::setCurrent(m_folder.path());
    const bool toured = startSimulator() && openPort() && readMonitorPage() && readExtraPage()
        && sendLcdLines() && dragPadForward() && saveScreenshots() && stopAndClose();
    const bool saved = saveLog();
    const QStringList notices = m_notices.texts();
    if (toured && saved && notices != QStringList{"Open!", "Closed!"})
        return fail(QStringLiteral("unexpected notices: %1").arg(notices.join(" / ")));
    return toured && saved;
}

bool PanelTour::startSimulator()
{
    m_simulator.start(m_options.simulator, {"--plain", "--seed", m_options.seed});
    if (!m_simulator.waitForStarted(StartTimeoutMs))
        return fail(QStringLiteral("%1: %2").arg(m_options.simulator, m_simulator.errorString()));
    if (!waitFor([this] { return !SimulatorLog::portPath(simulatorOutput()).isEmpty(); },
                 StartTimeoutMs))
        return fail(QStringLiteral("robot-sim printed no port: %1").arg(QString(m_output)));
    say(QStringLiteral("robot-sim serves %1 (seed %2)")
            .arg(SimulatorLog::portPath(m_output), m_options.seed));

    m_window = new MainWindow;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    m_window->move(screen.topLeft() + centredPosition(screen.size(), m_window->size()));
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window, StartTimeoutMs))
        return fail(QStringLiteral("the window was not shown"));
    say(QStringLiteral("The window is shown on the %1 platform").arg(qApp->platformName()));
    return true;
}

bool PanelTour::openPort()
{
    const QString path = SimulatorLog::portPath(m_output);
    auto combo = widget<QComboBox>("cb_serial");
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), path);
    if (combo->currentText() != path)
        return fail(QStringLiteral("Port shows \"%1\" after typing %2")
                        .arg(combo->currentText(), path));

    click("bt_open"); // returns once the notice is answered
    if (!robotPort.isOpen())
        return fail(QStringLiteral("the port did not open: %1")
                        .arg(m_notices.texts().join(" / ")));
    // Counted after the panel's own reader has run, so a count means a reply was read.
    connect(&robotPort, &QSerialPort::readyRead, this, [this] { ++m_portReads; });
    // The frame every Open sends; once it has arrived the simulator serves the line.
    if (!waitFor([this] { return SimulatorLog::receivedFrame(simulatorOutput(), "IR on"); }))
        return fail(QStringLiteral("robot-sim did not get the IR frame that Open sends"));
    say(QStringLiteral("Port %1 typed, Open pressed at %2 baud, notice \"%3\" answered")
            .arg(path, widget<QComboBox>("cb_baudrate")->currentText(),
                 m_notices.texts().value(0)));
    return true;
}

bool PanelTour::readMonitorPage()
{
    showPage("tab");
    return pressRead("bt_read", "read battery") && pressRead("bt_read_obs", "read obstacles")
        && pressRead("bt_read_analo_0", "read analog 0")
        && pressRead("bt_read_analo_2", "read analog 1")
        && pressRead("bt_read_analog_3", "read analog 2")
        && pressRead("bt_read_analog_4", "read analog 3")
        && pressRead("bt_read_analog_5", "read analog 4")
        && pressRead("bt_read_analog_6", "read analog 5")
        && pressRead("bt_read_press", "read buttons") && batteryShowsReply();
}

bool PanelTour::readExtraPage()
{
    showPage("tab_3");
    return pressRead("bt_read_compass", "read compass")
        && pressRead("bt_read_sonar", "read sonar")
        && pressRead("bt_read_compass_2", "read line sensors") && lineSensorsShowReply();
}

// What the window shows for a reply's target: the texts of its fields, or the check
// states of its indicators as "1" and "0".
QStringList PanelTour::shown(const Replies::Reply &reply) const
{
    using Replies::Target;
    const auto texts = [this](QStringList names) {
        QStringList result;
        for (const QString &name : names) {
            const QByteArray latin = name.toLatin1();
            if (auto label = m_window->findChild<QLabel *>(name))
                result << label->text();
            else
                result << widget<QLineEdit>(latin.constData())->text();
        }
        return result;
    };
    const auto checks = [this](QStringList names) {
        QStringList result;
        for (const QString &name : names) {
            const QByteArray latin = name.toLatin1();
            result << (widget<QAbstractButton>(latin.constData())->isChecked() ? "1" : "0");
        }
        return result;
    };
    switch (reply.target) {
    case Target::Battery: return texts({"lb_bat"});
    case Target::Analog: return texts({QStringLiteral("lb_adc%1").arg(reply.channel)});
    case Target::Compass: return texts({"tb_bearing", "tb_roll", "tb_pitch"});
    case Target::Sonar: return texts({"tb_sonar"});
    case Target::LineSensors:
        return texts({"tb_s0", "tb_s1", "tb_s2", "tb_s3", "tb_s4", "tb_s5", "tb_s6", "tb_s7"});
    case Target::Buttons: return checks({"r_pb1", "r_pb2", "r_pb3"});
    case Target::Obstacles: return checks({"r_left", "r_right"});
    case Target::None: break;
    }
    return {};
}

bool PanelTour::pressRead(const char *button, const QString &request)
{
    const int repliesBefore = SimulatorLog::repliesTo(simulatorOutput(), request).size();
    const int readsBefore = m_portReads;
    click(button);
    if (!waitFor([&] {
            return SimulatorLog::repliesTo(simulatorOutput(), request).size() > repliesBefore;
        }))
        return fail(QStringLiteral("robot-sim did not answer \"%1\"").arg(request));
    const QString reply = SimulatorLog::repliesTo(m_output, request).constLast();

    const Replies::Reply expected = Replies::readReply(reply.toLatin1().toStdString());
    QStringList wanted;
    for (const std::string &text : expected.texts)
        wanted << QString::fromStdString(text);
    for (bool check : expected.checks)
        wanted << (check ? "1" : "0");
    const bool read = waitFor([&] {
        return m_portReads > readsBefore && robotPort.bytesAvailable() == 0
            && shown(expected) == wanted;
    });
    if (!read || wanted.isEmpty())
        return fail(QStringLiteral("%1: robot-sim sent %2, the window shows %3")
                        .arg(request, reply, shown(expected).join(QLatin1Char(','))));
    m_replies[request] = reply;
    say(QStringLiteral("  %1: robot-sim sent %2, the window shows %3")
            .arg(request, reply, shown(expected).join(QLatin1Char(','))));
    return true;
}

bool PanelTour::batteryShowsReply()
{
    const QString reply = m_replies.value("read battery");
    const QString label = widget<QLabel>("lb_bat")->text();
    if (!reply.startsWith(QLatin1String("BV")) || label != reply.mid(2) + QStringLiteral(" v"))
        return fail(QStringLiteral("the battery label shows \"%1\" for %2").arg(label, reply));
    return true;
}

bool PanelTour::lineSensorsShowReply()
{
    const QStringList sent = m_replies.value("read line sensors").mid(2).split(',');
    QStringList shownValues;
    for (int i = 0; i < Replies::LineSensorCount; ++i) {
        const QByteArray name = "tb_s" + QByteArray::number(i);
        const QString text = widget<QLineEdit>(name.constData())->text();
        bool isNumber = false;
        text.toInt(&isNumber);
        if (!isNumber)
            return fail(QStringLiteral("line sensor %1 shows \"%2\"").arg(i).arg(text));
        shownValues << text;
    }
    if (shownValues != sent)
        return fail(QStringLiteral("the line sensors show %1, robot-sim sent %2")
                        .arg(shownValues.join(','), sent.join(',')));
    return true;
}

bool PanelTour::sendLcdLines()
{
    showPage("tab_2");
    for (const char *line : {"1", "2"}) {
        const QByteArray edit = QByteArray("tb_line") + line;
        const QByteArray button = QByteArray("bt_line") + line + "_send";
        const QString meaning = QStringLiteral("LCD line %1 \"%2\"")
                                    .arg(line, widget<QLineEdit>(edit.constData())->text());
        click(button.constData());
        if (!waitFor([&] { return SimulatorLog::receivedFrame(simulatorOutput(), meaning); }))
            return fail(QStringLiteral("robot-sim did not show %1").arg(meaning));
        say(QStringLiteral("  Send pressed: robot-sim shows %1").arg(meaning));
    }
    return true;
}

bool PanelTour::dragPadForward()
{
    auto knob = widget<QLabel>("im_pad");
    QPoint pointer = knob->mapTo(m_window, knob->rect().center());
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, pointer);
    // Up from the knob until well inside the Forward zone, a few pixels at a time.
    int stepsInside = 0;
    while (stepsInside < 3 && pointer.y() > 0) {
        pointer.ry() -= 4;
        dragTo(pointer);
        if (DrivePad::targetState(pointer) == DrivePad::Forward)
            ++stepsInside;
    }
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, pointer);

    const int speed = widget<QSlider>("sl_velocity")->value();
    const QString meaning = QStringLiteral("motor duty left %1 right %1").arg(speed);
    if (!waitFor([&] { return SimulatorLog::receivedFrame(simulatorOutput(), meaning); }))
        return fail(QStringLiteral("robot-sim did not get %1").arg(meaning));
    const QString status = widget<QLabel>("lb_enviar")->text();
    if (status != DrivePad::statusText(DrivePad::Forward))
        return fail(QStringLiteral("the pad says \"%1\" after the drag").arg(status));
    say(QStringLiteral("  Pad dragged into Forward: \"%1\", robot-sim got %2")
            .arg(status, meaning));
    return true;
}

bool PanelTour::saveScreenshots()
{
    QDir().mkpath(m_options.outputDir);
    const struct { const char *page; const char *file; } shots[] = {
        {"tab", "monitor.png"}, {"tab_2", "control.png"}, {"tab_3", "extra.png"}};
    for (const auto &shot : shots) {
        showPage(shot.page);
        m_window->repaint();
        // A round trip to the display, which answers once it has drawn all the window
        // sent it before.
        QGuiApplication::sync();
        // The window as it is on the screen, as a screenshot tool takes it.
        const QRect frame = m_window->frameGeometry();
        QImage image = m_window->screen()
                           ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                           .toImage();
        if (image.isNull()) // a platform without a screen to grab, such as offscreen
            image = m_window->grab().toImage();
        const QString path = QDir(m_options.outputDir).filePath(shot.file);
        if (image.isNull() || !image.save(path))
            return fail(QStringLiteral("cannot save %1").arg(path));
        say(QStringLiteral("Saved %1 (%2 x %3)").arg(path).arg(image.width()).arg(image.height()));
    }
    return true;
}

bool PanelTour::stopAndClose()
{
    showPage("tab_2");
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
    dragTo(QPoint(0, 0));
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0));
    if (!waitFor([this] {
            return SimulatorLog::receivedFrame(simulatorOutput(), "motor duty left 0 right 0");
        }))
        return fail(QStringLiteral("robot-sim did not get the stop"));
    click("bt_close");
    if (robotPort.isOpen())
        return fail(QStringLiteral("Close left the port open"));
    say(QStringLiteral("Pad released to Stop, Close pressed, notice \"%1\" answered")
            .arg(m_notices.texts().value(1)));
    return true;
}

bool PanelTour::saveLog()
{
    if (m_simulator.state() != QProcess::NotRunning) {
        m_simulator.terminate();
        m_simulator.waitForFinished(StartTimeoutMs);
    }
    simulatorOutput();
    QDir().mkpath(m_options.outputDir);
    QFile log(QDir(m_options.outputDir).filePath("robot-sim.log"));
    if (!log.open(QIODevice::WriteOnly) || log.write(m_output) != m_output.size())
        return fail(QStringLiteral("cannot write %1").arg(log.fileName()));
    say(QStringLiteral("Saved %1").arg(log.fileName()));
    return true;
}

bool PanelTour::fail(const QString &reason)
{
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

QByteArray PanelTour::simulatorOutput()
{
    m_output += m_simulator.readAllStandardOutput();
    return m_output;
}

void PanelTour::showPage(const char *pageName)
{
    auto tabs = widget<QTabWidget>("tabWidget");
    const int index = tabs->indexOf(widget<QWidget>(pageName));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      tabs->tabBar()->tabRect(index).center());
}

void PanelTour::click(const char *button)
{
    QTest::mouseClick(widget<QAbstractButton>(button), Qt::LeftButton);
}

// A move with the left button held, as Qt delivers it to the window during a drag.
void PanelTour::dragTo(QPoint windowPos)
{
    QMouseEvent move(QEvent::MouseMove, windowPos, m_window->mapToGlobal(windowPos),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window, &move);
}

template<typename Widget>
Widget *PanelTour::widget(const char *name) const
{
    auto found = m_window->findChild<Widget *>(QLatin1String(name));
    if (!found)
        qFatal("the window has no widget %s", name);
    return found;
}
