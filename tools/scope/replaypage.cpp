// SPDX-License-Identifier: GPL-3.0-or-later
// The replay page: the map, the plots, the slider and the player.
#include "replaypage.h"

#include "mapview.h"
#include "plotpanel.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTimer>

namespace Scope {

namespace {

constexpr int FrameMs = 40;
constexpr int WatchMs = 200; // how often a followed record is looked at

} // namespace

ReplayPage::ReplayPage(QWidget *parent) : QWidget(parent)
{
    m_map = new MapView;
    m_plots = new PlotPanel;
    m_splitter = new QSplitter;
    m_splitter->addWidget(m_map);
    m_splitter->addWidget(m_plots);
    m_splitter->setStretchFactor(0, 2);
    m_splitter->setStretchFactor(1, 3);
    m_splitter->setSizes({400, 600});
    m_player = new QTimer(this);
    m_player->setInterval(FrameMs);
    connect(m_player, &QTimer::timeout, this, &ReplayPage::advance);
    m_watch = new QTimer(this);
    m_watch->setInterval(WatchMs);
    connect(m_watch, &QTimer::timeout, this, &ReplayPage::readFollowed);
    connect(m_plots, &PlotPanel::userZoomed, this, [this] { m_userZoomed = true; });
    buildControls();
}

ReplayPage::~ReplayPage() = default;

void ReplayPage::buildControls()
{
    auto *open = new QPushButton(tr("Open…"));
    connect(open, &QPushButton::clicked, this, &ReplayPage::chooseRecord);
    auto *ghost = new QPushButton(tr("Ghost…"));
    ghost->setToolTip(tr("Lay a second record over this one, faded"));
    connect(ghost, &QPushButton::clicked, this, &ReplayPage::chooseGhost);
    m_play = new QPushButton(tr("Play"));
    m_play->setCheckable(true);
    connect(m_play, &QPushButton::toggled, this, &ReplayPage::setPlaying);
    m_speed = new QComboBox;
    for (int factor : {1, 2, 4, 8, 16})
        m_speed->addItem(QStringLiteral("%1x").arg(factor), factor);
    m_slider = new QSlider(Qt::Horizontal);
    connect(m_slider, &QSlider::valueChanged, this, [this](int ms) {
        if (qRound(m_time * 1000) != ms)
            setTime(ms / 1000.0);
    });
    m_clock = new QLabel;
    m_ghostLabel = new QLabel;
    m_ghostLabel->hide();
    auto *fitButton = new QPushButton(tr("Whole run"));
    connect(fitButton, &QPushButton::clicked, this, &ReplayPage::fit);
    auto *csv = new QPushButton(tr("Export CSV…"));
    csv->setToolTip(tr("The record's rows in the time shown by the plots"));
    connect(csv, &QPushButton::clicked, this, &ReplayPage::chooseExportCsv);
    auto *png = new QPushButton(tr("Export PNG…"));
    connect(png, &QPushButton::clicked, this, &ReplayPage::chooseExportPng);

    auto *controls = new QHBoxLayout;
    for (QWidget *widget : {static_cast<QWidget *>(open), static_cast<QWidget *>(ghost),
                            static_cast<QWidget *>(m_ghostLabel), static_cast<QWidget *>(m_play),
                            static_cast<QWidget *>(m_speed)})
        controls->addWidget(widget);
    controls->addWidget(m_slider, 1);
    for (QWidget *widget : {static_cast<QWidget *>(m_clock), static_cast<QWidget *>(fitButton),
                            static_cast<QWidget *>(csv), static_cast<QWidget *>(png)})
        controls->addWidget(widget);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_splitter, 1);
}

std::unique_ptr<RunRecord> ReplayPage::read(const QString &path)
{
    Outcome<RunRecord> read = readRunRecord(path);
    if (!read) {
        emit problem(QString::fromStdString(read.error()));
        return nullptr;
    }
    auto record = std::make_unique<RunRecord>(std::move(*read));
    if (!record->note.isEmpty())
        emit status(QStringLiteral("%1: %2").arg(path, record->note));
    return record;
}

bool ReplayPage::openRecord(const QString &path)
{
    std::unique_ptr<RunRecord> record = read(path);
    if (!record)
        return false;
    openRecord(std::move(*record));
    return true;
}

void ReplayPage::openRecord(RunRecord read)
{
    auto record = std::make_unique<RunRecord>(std::move(read));
    const QString path = record->path;
    setPlaying(false);
    m_watch->stop();
    m_followed.clear();
    m_userZoomed = false;
    m_record = std::move(record);
    showRecord();
    if (!m_map->worldProblem().isEmpty())
        emit status(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(),
                                                 m_map->worldProblem()));
    else if (m_record->note.isEmpty())
        emit status(tr("%1: %2 readings over %3 s")
                        .arg(QFileInfo(path).fileName())
                        .arg(m_record->readings.size())
                        .arg(m_record->duration, 0, 'f', 2));
}

void ReplayPage::follow(const QString &path)
{
    setPlaying(false);
    m_followed = path;
    m_followedStamp = {};
    m_userZoomed = false;
    emit status(tr("Waiting for %1").arg(path));
    readFollowed();
    m_watch->start();
}

bool ReplayPage::isFollowing() const
{
    return m_watch->isActive();
}

// The whole file is read again when it has changed: a 10-minute record takes a few
// hundredths of a second, and the next look waits at least four times as long. A last
// line half written is left out until it is whole. A record written again from its
// start (the next run into the same file) is followed too.
void ReplayPage::readFollowed()
{
    const QFileInfo info(m_followed);
    const QPair<qint64, QDateTime> stamp(info.size(), info.lastModified());
    QFile file(m_followed);
    if (stamp == m_followedStamp || !file.open(QIODevice::ReadOnly))
        return;
    m_followedStamp = stamp;
    QElapsedTimer reading;
    reading.start();
    const QByteArray text = file.readAll();
    Outcome<RunRecord> read = parseRunRecord(text, m_followed);
    if (!read) {
        emit status(QString::fromStdString(read.error())); // perhaps only its first lines so far
        return;
    }
    auto record = std::make_unique<RunRecord>(std::move(*read));
    const bool atEnd = !m_record || m_time >= m_record->duration;
    // The same ended run read again is not a new end.
    const bool endedBefore = m_record && !m_record->ending.isEmpty()
                             && record->text.startsWith(m_record->text);
    m_record = std::move(record);
    showRecord();
    if (atEnd)
        setTime(m_record->duration);
    QString message = tr("%1: %2 readings over %3 s")
                          .arg(QFileInfo(m_followed).fileName())
                          .arg(m_record->readings.size())
                          .arg(m_record->duration, 0, 'f', 2);
    const bool ended = !m_record->ending.isEmpty();
    message += ended ? tr(", ended: %1").arg(m_record->ending) : tr(", following");
    if (!m_map->worldProblem().isEmpty())
        message += QStringLiteral("; ") + m_map->worldProblem();
    emit status(message);
    if (ended && !endedBefore)
        emit followEnded(message);
    m_watch->setInterval(std::max<int>(WatchMs, 4 * reading.elapsed()));
}

QString ReplayPage::ghostName() const
{
    return m_ghost ? QFileInfo(m_ghost->path).fileName() : QString();
}

bool ReplayPage::openGhost(const QString &path)
{
    std::unique_ptr<RunRecord> ghost = read(path);
    if (!ghost)
        return false;
    openGhost(std::move(*ghost));
    return true;
}

void ReplayPage::openGhost(RunRecord ghost)
{
    m_ghost = std::make_unique<RunRecord>(std::move(ghost));
    m_ghostLabel->setText(tr("Ghost: %1").arg(ghostName()));
    m_ghostLabel->setToolTip(m_ghost->path);
    m_ghostLabel->show();
    showRecord();
}

void ReplayPage::showRecord()
{
    const RunRecord *record = m_record.get();
    m_map->setRecord(record);
    m_map->setGhost(m_ghost.get());
    if (record)
        m_plots->setData(&record->readings, 0, record->readings.size());
    m_plots->setGhost(m_ghost ? &m_ghost->readings : nullptr, ghostName());
    m_plots->setLogs(record ? &record->logs : nullptr, m_ghost ? &m_ghost->logs : nullptr);
    const double duration = std::max(record ? record->duration : 0.0,
                                     m_ghost ? m_ghost->duration : 0.0);
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(0, qRound(duration * 1000));
    }
    m_plots->setTimeLimits(0, duration);
    if (m_userZoomed)
        m_plots->refresh();
    else
        fit();
    setTime(std::min(m_time, duration));
}

void ReplayPage::fit()
{
    m_userZoomed = false;
    m_plots->setTimeRange(0, m_slider->maximum() / 1000.0);
    m_plots->refresh();
}

void ReplayPage::setTime(double seconds)
{
    m_time = seconds;
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(qRound(seconds * 1000));
    }
    m_clock->setText(tr("%1 s").arg(seconds, 0, 'f', 2));
    m_map->setTime(seconds);
    m_plots->setCursorTime(seconds);
}

void ReplayPage::setPlaying(bool playing)
{
    if (m_play->isChecked() != playing) {
        m_play->setChecked(playing);
        return;
    }
    m_play->setText(playing ? tr("Pause") : tr("Play"));
    if (!playing) {
        m_player->stop();
        return;
    }
    if (m_slider->value() >= m_slider->maximum())
        setTime(0);
    m_playClock.start();
    m_player->start();
}

void ReplayPage::setSpeed(int factor)
{
    m_speed->setCurrentIndex(m_speed->findData(factor));
}

void ReplayPage::advance()
{
    const double elapsed = m_playClock.restart() / 1000.0;
    const double end = m_slider->maximum() / 1000.0;
    const double next = m_time + elapsed * m_speed->currentData().toInt();
    setTime(std::min(next, end));
    if (next >= end)
        setPlaying(false);
}

bool ReplayPage::exportCsv(const QString &path) const
{
    QFile file(path);
    return m_record && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && writeRecordRange(*m_record, m_plots->timeFrom(), m_plots->timeTo(), file)
           && file.flush();
}

bool ReplayPage::exportPng(const QString &path) const
{
    return m_splitter->grab().save(path, "PNG");
}

void ReplayPage::chooseRecord()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open a run record"), QString(),
                                                      tr("Run records (*.csv);;All files (*)"));
    if (!path.isEmpty())
        openRecord(path);
}

void ReplayPage::chooseGhost()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Lay a record over this one"),
                                                      QString(),
                                                      tr("Run records (*.csv);;All files (*)"));
    if (!path.isEmpty())
        openGhost(path);
}

void ReplayPage::chooseExportCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export CSV"), QString(),
                                                      tr("Run records (*.csv)"));
    if (!path.isEmpty() && !exportCsv(path))
        emit problem(tr("%1: could not be written").arg(path));
}

void ReplayPage::chooseExportPng()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export PNG"), QString(),
                                                      tr("Pictures (*.png)"));
    if (!path.isEmpty() && !exportPng(path))
        emit problem(tr("%1: could not be written").arg(path));
}

} // namespace Scope
