// One run of the simulator program: reads the frames that arrive on the
// pseudo-terminal, lets the simulated robot act and answer, moves the world on with
// the clock, takes the push-button keys from the simulator's own terminal, and shows
// it all as a live view or as plain lines.
#ifndef ROBOTSIM_SESSION_H
#define ROBOTSIM_SESSION_H

#include "framereader.h"
#include "liveview.h"
#include "robot.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

class KeyMode;
class QSocketNotifier;

struct SessionOptions
{
    quint64 seed = 0;
    RobotSim::LineEnd lineEnd = RobotSim::LineEnd::None;
    bool plain = false;
};

class Session : public QObject
{
    Q_OBJECT

public:
    Session(const SessionOptions &options, int lineFd, const RobotSim::ViewSettings &view,
            QObject *parent = nullptr);
    ~Session() override;

    // Starts serving the line, the keys and the clock.
    void start();

private:
    void readLine();
    void readKeys();
    void tick();
    void advanceClock();
    void serve(const RobotSim::StreamItem &item);
    void record(const RobotSim::LogEntry &entry);
    void pressKey(char key);
    void print(const QString &line);
    void draw();

    SessionOptions m_options;
    int m_lineFd;
    RobotSim::ViewSettings m_view;
    RobotSim::Robot m_robot;
    RobotSim::FrameReader m_reader;
    QList<RobotSim::LogEntry> m_recent;
    QElapsedTimer m_clock;
    qint64 m_lastAdvance = 0;
    QTimer m_ticker;
    QSocketNotifier *m_lineNotifier = nullptr;
    QSocketNotifier *m_keyNotifier = nullptr;
    std::unique_ptr<KeyMode> m_keyMode;
    bool m_screenTaken = false;
};

#endif // ROBOTSIM_SESSION_H
