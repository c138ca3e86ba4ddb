// SPDX-License-Identifier: GPL-3.0-or-later
// One run of the simulator program: reads the bytes that arrive on the
// pseudo-terminal and the line speed set on it, hands them with the time to the
// Simulator, writes its replies when they are due, pulls the cable when told to, takes
// the push-button keys from the simulator's own terminal, and shows it all as a live
// view or as plain lines.
#ifndef ROBOTSIM_SESSION_H
#define ROBOTSIM_SESSION_H

#include "alarm.h"
#include "rovanta/sim/liveview.h"
#include "options.h"
#include "rovanta/sim/runrecord.h"
#include "rovanta/sim/simulator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class KeyMode;
class PseudoTerminal;
class QSocketNotifier;

class Session : public QObject
{
    Q_OBJECT

public:
    // `timeScale` simulated seconds pass in each real one.
    Session(const RobotSim::SimulatorSettings &settings, bool plain, double timeScale,
            PseudoTerminal &line, const RobotSim::ViewSettings &view,
            QObject *parent = nullptr);
    ~Session() override;

    // Writes the run record to options.recordPath from the start on; false, with the
    // reason on stderr, when it cannot be written. Call before start().
    bool startRecord(const RobotSim::SimOptions &options);
    // Starts serving the line, the keys and the clock.
    void start();

private:
    void readLine();
    void readKeys();
    void pump(bool redraw = false);
    bool recordFailed();
    void unplug();
    void pressKey(char key);
    void print(const QString &line);
    void writeOutput();
    void draw();
    [[nodiscard]] qint64 simulatedNow() const;

    bool m_plain;
    double m_timeScale;
    PseudoTerminal &m_line;
    RobotSim::ViewSettings m_view;
    RobotSim::Simulator m_simulator;
    RobotSim::RunRecord m_record;
    QElapsedTimer m_clock;
    QTimer m_ticker;
    Alarm m_alarm;
    QSocketNotifier *m_lineNotifier = nullptr;
    QSocketNotifier *m_keyNotifier = nullptr;
    std::unique_ptr<KeyMode> m_keyMode;
    bool m_screenTaken = false;
    // Plain output goes out without blocking, so that a reader that does not keep up
    // stalls neither the robot nor its end: what the pipe does not take waits here, up
    // to a bound, and lines past it are left out and counted.
    QByteArray m_pendingOutput;
    qint64 m_linesLeftOut = 0;
    bool m_outputFailed = false;
    int m_outputFlags = -1; // stdout's flags before it was made non-blocking
    QSocketNotifier *m_outputNotifier = nullptr;
};

#endif // ROBOTSIM_SESSION_H
