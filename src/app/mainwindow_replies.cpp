// SPDX-License-Identifier: GPL-3.0-or-later
// The robot's replies reach the panel here: every read of the port is read as one
// reply and shown in the group that its tag names.
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "notice.h"
#include "rovanta/protocol/replies.h"
#include "robotport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace {

// A reply's text for a widget. A U+FEFF at its start is part of what the robot sent, so
// the decoder, which drops a byte order mark at the start, gets one of its own to drop.
QString shownText(const std::string &text)
{
    const char bom[] = "\xEF\xBB\xBF";
    if (text.compare(0, 3, bom) == 0)
        return QString::fromUtf8(bom + QByteArray::fromStdString(text));
    return QString::fromUtf8(text.data(), int(text.size()));
}

void setChecks(const QVector<QAbstractButton *> &indicators, const std::vector<bool> &checks)
{
    for (int i = 0; i < int(checks.size()) && i < indicators.size(); ++i)
        indicators[i]->setChecked(checks[size_t(i)]);
}

void setTexts(const QVector<QLineEdit *> &edits, const std::vector<std::string> &texts)
{
    for (int i = 0; i < int(texts.size()) && i < edits.size(); ++i)
        edits[i]->setText(shownText(texts[size_t(i)]));
}

QString firstText(const Replies::Reply &reply)
{
    return reply.texts.empty() ? QString() : shownText(reply.texts.front());
}

} // namespace

void MainWindow::readResponse()
{
    using Replies::Target;
    // Everything waiting, in one read. The port has buffered it already; asking for
    // exactly that much spares readAll()'s large scratch buffer on every reply.
    const Replies::Reply reply =
        Replies::readReply(robotPort.read(robotPort.bytesAvailable()).toStdString());
    if (reply.wrongConnection) {
        showNotice(QStringLiteral("Wrong Connection!"));
        // The port goes on reading while the notice is open but announces nothing from
        // inside its own readyRead(); what came meanwhile is read once we are back out,
        // instead of waiting for the robot's next reply and being mixed up with it.
        if (robotPort.bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &MainWindow::readResponse, Qt::QueuedConnection);
        return;
    }

    switch (reply.target) {
    case Target::Buttons:
        setChecks({ui->r_pb1, ui->r_pb2, ui->r_pb3}, reply.checks);
        break;
    case Target::Obstacles:
        setChecks({ui->r_left, ui->r_right}, reply.checks);
        break;
    case Target::Battery:
        ui->lb_bat->setText(firstText(reply));
        ui->progres_bat->setValue(reply.barValue);
        break;
    case Target::Compass:
        setTexts({ui->tb_bearing, ui->tb_roll, ui->tb_pitch}, reply.texts);
        break;
    case Target::Sonar:
        ui->tb_sonar->setText(firstText(reply));
        break;
    case Target::LineSensors:
        setTexts({ui->tb_s0, ui->tb_s1, ui->tb_s2, ui->tb_s3,
                  ui->tb_s4, ui->tb_s5, ui->tb_s6, ui->tb_s7}, reply.texts);
        break;
    case Target::Analog: {
        const QVector<QLabel *> labels{ui->lb_adc0, ui->lb_adc1, ui->lb_adc2,
                                       ui->lb_adc3, ui->lb_adc4, ui->lb_adc5};
        labels.at(reply.channel)->setText(firstText(reply));
        break;
    }
    case Target::None:
        break;
    }
}
