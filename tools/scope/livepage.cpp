// SPDX-License-Identifier: GPL-3.0-or-later
// The live page: controls, the reading thread and the plots.
#include "livepage.h"

#include "plotpanel.h"
#include "runrecord.h"

#include <rovanta/robot.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <utility>

namespace Scope {

namespace {

constexpr int RedrawMs = 100;
constexpr int DefaultRate = 20;
constexpr double FollowStep = 5; // seconds
constexpr unsigned DefaultGroups = groupBit(Group::Lines) | groupBit(Group::Sonar);

} // namespace

LivePage::LivePage(QWidget *parent) : QWidget(parent)
{
    m_plots = new PlotPanel(this);
    buildControls();
    m_redraw = new QTimer(this);
    m_redraw->setInterval(RedrawMs);
    connect(m_redraw, &QTimer::timeout, this, &LivePage::showLatest);
    connect(m_plots, &PlotPanel::hovered, m_plots, &PlotPanel::setCursorTime);
    connect(m_plots, &PlotPanel::userZoomed, this, [this] { m_follow = false; });
    setGroups(DefaultGroups);
    m_plots->setTimeRange(0, ShownSeconds);
}

LivePage::~LivePage()
{
    stop();
}

void LivePage::buildControls()
{
    m_port = new QLineEdit;
    m_port->setPlaceholderText(tr("/dev/ttyUSB0, or robot-sim's /dev/pts/N"));
    m_baud = new QComboBox;
    m_baud->setEditable(true);
    for (int baud : {9600, 19200, 38400, 57600, 115200})
        m_baud->addItem(QString::number(baud));
    m_baud->setCurrentText(QString::number(rovanta::Robot::DefaultBaud));
    m_rate = new QSpinBox;
    m_rate->setRange(1, MaxRate);
    m_rate->setValue(DefaultRate);
    m_rate->setSuffix(tr(" samples/s"));
    connect(m_rate, QOverload<int>::of(&QSpinBox::valueChanged), this, &LivePage::setRate);
    m_startStop = new QPushButton(tr("Start"));
    connect(m_startStop, &QPushButton::clicked, this, [this] {
        isReading() ? stop() : start();
    });
    m_pause = new QPushButton(tr("Pause"));
    m_pause->setCheckable(true);
    connect(m_pause, &QPushButton::toggled, this, &LivePage::setPaused);
    auto *clearButton = new QPushButton(tr("Clear"));
    clearButton->setToolTip(tr("Throw the kept samples away"));
    connect(clearButton, &QPushButton::clicked, this, &LivePage::clear);
    auto *fit = new QPushButton(tr("Follow"));
    connect(fit, &QPushButton::clicked, this, &LivePage::followLatest);
    auto *csv = new QPushButton(tr("Export CSV…"));
    connect(csv, &QPushButton::clicked, this, &LivePage::chooseExportCsv);
    auto *png = new QPushButton(tr("Export PNG…"));
    connect(png, &QPushButton::clicked, this, &LivePage::chooseExportPng);

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("Port")));
    controls->addWidget(m_port, 1);
    controls->addWidget(new QLabel(tr("Baud")));
    controls->addWidget(m_baud);
    controls->addWidget(m_rate);
    for (QWidget *button : {static_cast<QWidget *>(m_startStop), static_cast<QWidget *>(m_pause),
                            static_cast<QWidget *>(clearButton), static_cast<QWidget *>(fit), static_cast<QWidget *>(csv),
                            static_cast<QWidget *>(png)})
        controls->addWidget(button);
    auto *choices = new QHBoxLayout;
    for (Group group : groupsInOrder()) {
        auto *box = new QCheckBox(groupTitle(group));
        connect(box, &QCheckBox::toggled, this, [this] { setGroups(groups()); });
        m_groupBoxes[static_cast<int>(group)] = box;
        choices->addWidget(box);
    }
    choices->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(choices);
    layout->addWidget(m_plots, 1);
}

void LivePage::setPort(const QString &port, int baud)
{
    m_port->setText(port);
    m_baud->setCurrentText(QString::number(baud));
}

void LivePage::setRate(int rate)
{
    if (m_rate->value() != rate)
        m_rate->setValue(rate);
    if (m_reader)
        QMetaObject::invokeMethod(m_reader, [reader = m_reader, rate] { reader->setRate(rate); });
}

unsigned LivePage::groups() const
{
    unsigned mask = 0;
    for (Group group : groupsInOrder()) {
        if (m_groupBoxes[static_cast<int>(group)]->isChecked())
            mask |= groupBit(group);
    }
    return mask;
}

void LivePage::setGroups(unsigned mask)
{
    for (Group group : groupsInOrder()) {
        QCheckBox *box = m_groupBoxes[static_cast<int>(group)];
        const QSignalBlocker blocker(box);
        box->setChecked(mask & groupBit(group));
    }
    m_plots->setGroups(mask);
    if (m_reader)
        QMetaObject::invokeMethod(m_reader,
                                  [reader = m_reader, mask] { reader->setGroups(mask); });
}

void LivePage::start()
{
    if (isReading())
        return;
    bool ok = false;
    const int baud = m_baud->currentText().toInt(&ok);
    if (!ok || baud <= 0) {
        emit problem(tr("the speed \"%1\" is not a number of baud").arg(m_baud->currentText()));
        return;
    }
    // The samples kept from an earlier reading stay; this one goes on after them.
    m_timeOffset = m_samples.count() > 0
                       ? m_samples.columns().time.back() + 1.0 / m_rate->value() : 0;
    m_thread = new QThread(this);
    m_reader = new LiveReader(m_port->text(), baud);
    m_reader->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    connect(m_reader, &LiveReader::sampleRead, this, &LivePage::onSample, Qt::QueuedConnection);
    connect(m_reader, &LiveReader::readFailed, this, &LivePage::readingFailed,
            Qt::QueuedConnection);
    connect(m_reader, &LiveReader::stopped, this, &LivePage::onStopped, Qt::QueuedConnection);
    QString opened = tr("Reading %1 at %2 baud").arg(m_port->text()).arg(baud);
    if (m_samples.count() > 0)
        opened += tr(", after the %1 samples kept (Clear throws them away)")
                      .arg(m_samples.count());
    connect(m_reader, &LiveReader::opened, this, [this, opened] { emit status(opened); },
            Qt::QueuedConnection);
    m_thread->start();
    const int rate = m_rate->value();
    const unsigned mask = groups();
    QMetaObject::invokeMethod(m_reader, [reader = m_reader, rate, mask] {
        reader->start(rate, mask);
    });
    m_startStop->setText(tr("Stop"));
    m_follow = true;
    m_redraw->start();
}

void LivePage::stop()
{
    if (!m_thread)
        return;
    // Taken first: the events delivered below may hold the reader's own stopped(),
    // which comes back here and must find nothing left to stop.
    QThread *thread = std::exchange(m_thread, nullptr);
    LiveReader *reader = std::exchange(m_reader, nullptr);
    QMetaObject::invokeMethod(reader, &LiveReader::stop, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    // The samples read before the stop are still on their way: take them now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    delete thread;
    m_redraw->stop();
    m_startStop->setText(tr("Start"));
    showLatest();
}

void LivePage::clear()
{
    m_samples.clear();
    if (!m_pause->isChecked())
        m_plots->setData(&m_samples.columns(), m_samples.begin(), m_samples.end());
    m_fresh = true;
    showLatest();
}

void LivePage::onSample(const LiveSample &sample)
{
    m_samples.append(m_timeOffset + sample.time, sample.values);
    if (!m_pause->isChecked())
        m_plots->setData(&m_samples.columns(), m_samples.begin(), m_samples.end());
    m_fresh = true;
}

void LivePage::onStopped(const QString &message)
{
    stop();
    if (!message.isEmpty())
        emit problem(message);
}

void LivePage::showLatest()
{
    if (m_pause->isChecked() || !m_fresh)
        return;
    m_fresh = false;
    const double latest = m_samples.count() > 0 ? m_samples.columns().time.back() : 0;
    if (m_follow) {
        // The minute shown moves on in steps, not at every redraw: a new time range
        // makes the charts lay out every series and axis again, which costs more than
        // the new points themselves.
        const double end = std::max(ShownSeconds, std::ceil(latest / FollowStep) * FollowStep);
        if (end != m_plots->timeTo())
            m_plots->setTimeRange(end - ShownSeconds, end);
    }
    m_plots->refresh();
    const double span = m_samples.count() > 1
                            ? latest - m_samples.columns().time[m_samples.begin()] : 0;
    emit status(tr("%1 samples kept, %2 a second")
                    .arg(m_samples.count())
                    .arg(span > 0 ? (m_samples.count() - 1) / span : 0.0, 0, 'f', 1));
}

void LivePage::followLatest()
{
    m_follow = true;
    m_fresh = true;
    showLatest();
}

void LivePage::setPaused(bool paused)
{
    if (m_pause->isChecked() != paused)
        m_pause->setChecked(paused);
    if (paused) {
        // The plots keep a copy, which the arriving samples leave alone.
        m_frozen = SampleColumns();
        const size_t begin = m_samples.begin();
        m_frozen.time.assign(m_samples.columns().time.begin() + begin,
                             m_samples.columns().time.end());
        for (int i = 0; i < ChannelCount; ++i)
            m_frozen.values[i].assign(m_samples.columns().values[i].begin() + begin,
                                      m_samples.columns().values[i].end());
        m_plots->setData(&m_frozen, 0, m_frozen.size());
        return;
    }
    m_plots->setData(&m_samples.columns(), m_samples.begin(), m_samples.end());
    m_frozen = SampleColumns();
    m_fresh = true;
    showLatest();
}

// The kept samples as a real robot's run record: one reply row per reading, at the
// time its sample was taken, so that replay mode and every reader of records open it.
bool LivePage::exportCsv(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QJsonObject header{{"source", "robot"}, {"port", m_port->text()},
                       {"baud", m_baud->currentText().toInt()}};
    QByteArray text = recordHead(header);
    const SampleColumns &columns = m_samples.columns();
    std::array<float, ChannelCount> row{};
    for (size_t i = m_samples.begin(); i < m_samples.end(); ++i) {
        for (int c = 0; c < ChannelCount; ++c)
            row[c] = columns.values[c][i];
        for (const auto &reply : replyTexts(row))
            text += eventRow(columns.time[i], "reply", reply.first, reply.second);
    }
    return file.write(text) == text.size() && file.flush();
}

bool LivePage::exportPng(const QString &path) const
{
    return m_plots->grab().save(path, "PNG");
}

void LivePage::chooseExportCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export CSV"), QString(),
                                                      tr("Run records (*.csv)"));
    if (!path.isEmpty() && !exportCsv(path))
        emit problem(tr("%1: could not be written").arg(path));
}

void LivePage::chooseExportPng()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export PNG"), QString(),
                                                      tr("Pictures (*.png)"));
    if (!path.isEmpty() && !exportPng(path))
        emit problem(tr("%1: could not be written").arg(path));
}

} // namespace Scope
