// SPDX-License-Identifier: GPL-3.0-or-later
// Live mode: the robot on a port read at a chosen rate, the chosen readings plotted
// as they arrive over the last minute (or a zoomed range), the last ten minutes kept
// for zooming back and for export. Start after Stop goes on after the kept samples,
// in one time line; Clear throws them away.
#ifndef SCOPE_LIVEPAGE_H
#define SCOPE_LIVEPAGE_H

#include "livereader.h"
#include "samplewindow.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QThread;
class QTimer;

namespace Scope {

class PlotPanel;

class LivePage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxRate = 100;
    static constexpr double KeptSeconds = 600;
    static constexpr double ShownSeconds = 60;

    explicit LivePage(QWidget *parent = nullptr);
    ~LivePage() override;

    void setPort(const QString &port, int baud);
    void setRate(int rate);
    void setGroups(unsigned groups);
    unsigned groups() const;
    void start();
    void stop();
    bool isReading() const { return m_thread != nullptr; }
    void setPaused(bool paused);
    // Throws the kept samples away.
    void clear();

    bool exportCsv(const QString &path) const;
    bool exportPng(const QString &path) const;

    PlotPanel *plots() const { return m_plots; }
    const SampleWindow &samples() const { return m_samples; }

signals:
    void status(const QString &message);
    // The port failed: worth a message box.
    void problem(const QString &message);
    // One reading failed and reading goes on: worth a line.
    void readingFailed(const QString &message);

private:
    void buildControls();
    void onSample(const Scope::LiveSample &sample);
    void onStopped(const QString &message);
    void showLatest();
    void followLatest();
    void chooseExportCsv();
    void chooseExportPng();

    QLineEdit *m_port = nullptr;
    QComboBox *m_baud = nullptr;
    QSpinBox *m_rate = nullptr;
    QPushButton *m_startStop = nullptr;
    QPushButton *m_pause = nullptr;
    std::array<QCheckBox *, GroupCount> m_groupBoxes{};
    PlotPanel *m_plots = nullptr;
    QTimer *m_redraw = nullptr;
    QThread *m_thread = nullptr;
    LiveReader *m_reader = nullptr;
    SampleWindow m_samples{KeptSeconds, MaxRate};
    SampleColumns m_frozen;
    double m_timeOffset = 0; // added to the reader's times: where this reading began
    bool m_follow = true;
    bool m_fresh = false;
};

} // namespace Scope

#endif // SCOPE_LIVEPAGE_H
