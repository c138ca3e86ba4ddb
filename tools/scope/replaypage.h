// SPDX-License-Identifier: GPL-3.0-or-later
// Replay mode: a run record as a film, the robot on its floor at the slider's time
// beside every reading against time with a cursor at that time; played at 1x to 16x,
// with a second record laid over it as a ghost. A record still being written can be
// followed: it is read again as it grows, the film kept at its latest moment.
#ifndef SCOPE_REPLAYPAGE_H
#define SCOPE_REPLAYPAGE_H

#include "runrecord.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPair>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSplitter;
class QTimer;

namespace Scope {

class MapView;
class PlotPanel;

class ReplayPage : public QWidget
{
    Q_OBJECT

public:
    explicit ReplayPage(QWidget *parent = nullptr);
    ~ReplayPage() override;

    // Opens a record (or a ghost); a record that cannot be read leaves what was shown
    // and reports the problem.
    bool openRecord(const QString &path);
    bool openGhost(const QString &path);
    // The same for a record already read.
    void openRecord(RunRecord record);
    void openGhost(RunRecord ghost);
    // Shows the record at `path` and reads it again whenever it changes, until another
    // record is opened; the file need not be there yet.
    void follow(const QString &path);
    bool isFollowing() const;
    QString ghostName() const;
    void setTime(double seconds);
    double time() const { return m_time; }
    void setPlaying(bool playing);
    void setSpeed(int factor);

    bool exportCsv(const QString &path) const;
    bool exportPng(const QString &path) const;

    const RunRecord *record() const { return m_record.get(); }
    MapView *map() const { return m_map; }
    PlotPanel *plots() const { return m_plots; }
    QSlider *slider() const { return m_slider; }

signals:
    void status(const QString &message);
    void problem(const QString &message);
    // The followed record reached its end row (once a run written into it).
    void followEnded(const QString &message);

private:
    void buildControls();
    std::unique_ptr<RunRecord> read(const QString &path);
    void showRecord();
    void advance();
    void readFollowed();
    void fit();
    void chooseRecord();
    void chooseGhost();
    void chooseExportCsv();
    void chooseExportPng();

    std::unique_ptr<RunRecord> m_record;
    std::unique_ptr<RunRecord> m_ghost;
    MapView *m_map = nullptr;
    PlotPanel *m_plots = nullptr;
    QSplitter *m_splitter = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_clock = nullptr;
    QLabel *m_ghostLabel = nullptr;
    QTimer *m_watch = nullptr;
    QString m_followed;
    QPair<qint64, QDateTime> m_followedStamp; // its size and time when last read
    bool m_userZoomed = false;
    QPushButton *m_play = nullptr;
    QComboBox *m_speed = nullptr;
    QTimer *m_player = nullptr;
    QElapsedTimer m_playClock;
    double m_time = 0;
};

} // namespace Scope

#endif // SCOPE_REPLAYPAGE_H
