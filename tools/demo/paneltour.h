// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's demo, as a teacher would give it: robot-sim is started, the real
// MainWindow is shown, the simulator's path is typed into Port and Open pressed, every
// Read of the Monitor and Extra pages pressed, both LCD lines sent and the pad dragged
// into Forward; then a screenshot of each page is saved with the simulator's log. Each
// step checks through the window's widgets that it took effect.
#ifndef PANELTOUR_H
#define PANELTOUR_H

#include "noticecatcher.h"
#include "rovanta/protocol/replies.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class MainWindow;

// robot-sim as a child that ends with the demo, even when the demo itself is killed or
// crashes, so that no simulator is left running behind a failed test.
class SimulatorProcess : public QProcess
{
public:
    SimulatorProcess();
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override;
#endif
};

class PanelTour : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString simulator;      // the robot-sim program
        QString outputDir;      // where monitor.png, control.png, extra.png and the log go
        QString seed = QStringLiteral("7");
    };

    explicit PanelTour(const Options &options);
    ~PanelTour() override;

    // Runs the tour, printing one line per step; false when a step failed, with the
    // reason in error(). The simulator's log is saved either way.
    bool run();
    QString error() const { return m_error; }

private:
    bool startSimulator();
    bool openPort();
    bool readMonitorPage();
    bool readExtraPage();
    bool pressRead(const char *button, const QString &request);
    bool batteryShowsReply();
    bool lineSensorsShowReply();
    bool sendLcdLines();
    bool dragPadForward();
    bool saveScreenshots();
    bool stopAndClose();
    bool saveLog();

    bool fail(const QString &reason);
    QByteArray simulatorOutput();
    void showPage(const char *pageName);
    void click(const char *button);
    void dragTo(QPoint windowPos);
    template<typename Widget>
    Widget *widget(const char *name) const;
    QStringList shown(const Replies::Reply &reply) const;

    Options m_options;
    SimulatorProcess m_simulator;
    QByteArray m_output;
    MainWindow *m_window = nullptr;
    QTemporaryDir m_folder;
    NoticeCatcher m_notices;            // answers the panel's notices, as OK would
    QHash<QString, QString> m_replies;  // the last reply to each request
    int m_portReads = 0;
    QString m_error;
};

#endif // PANELTOUR_H
