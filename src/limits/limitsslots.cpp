// SPDX-License-Identifier: GPL-3.0-or-later
// The servo limits file on the Extra page: read into the limit fields and the servo
// sliders' ranges at start-up and on "Read Saved Values", and written from the fields by
// "Save Values".
#include "mainwindow.h"
#include "ui_mainwindow.h"
#include "limitsfile.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSaveFile>

namespace {

// The file is looked for in a fixed folder when that exists, else in the current one;
// the change of folder stays for the rest of the run.
void enterLimitsFolder()
{
    QDir::setCurrent(QString::fromLatin1(Limits::FolderPath));
}

void showFileError(const QString &reason)
{
    QMessageBox::information(nullptr, QStringLiteral("error"), reason);
}

} // namespace

void MainWindow::on_bt_read_saved_clicked()
{
    add_configs();
}

void MainWindow::add_configs()
{
    enterLimitsFolder();
    QFile file(QString::fromLatin1(Limits::FileName));
    if (!file.exists())
        return; // nothing saved yet
    if (!file.open(QIODevice::ReadOnly)) {
        showFileError(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        showFileError(file.errorString());
        return;
    }

    const QVector<Limits::Entry> entries = Limits::parseLimits(Limits::decodeFileText(bytes));
    QLineEdit *const fields[Limits::LimitCount] = {
        ui->tb_min_pan, ui->tb_max_pan, ui->tb_min_tilt, ui->tb_max_tilt,
        ui->tb_min_lift, ui->tb_max_lift, ui->tb_min_grip, ui->tb_max_grip,
    };
    QSlider *const sliders[Limits::LimitCount / 2] = {
        ui->sl_pan, ui->sl_tilt, ui->sl_lift, ui->sl_grip,
    };
    // Each limit goes through the slider's own setter, one after the other, so a minimum
    // above the maximum moves the maximum too, and the value is pulled into the range.
    for (int index = 0; index < entries.size(); ++index) {
        const Limits::Entry &entry = entries.at(index);
        fields[index]->setText(entry.text);
        QSlider *slider = sliders[index / 2];
        if (index % 2 == 0)
            slider->setMinimum(Limits::servoLimit(entry.value));
        else
            slider->setMaximum(Limits::servoLimit(entry.value));
    }
}

void MainWindow::on_bt_save_values_clicked()
{
    const QStringList texts = {
        ui->tb_min_pan->text(), ui->tb_max_pan->text(),
        ui->tb_min_tilt->text(), ui->tb_max_tilt->text(),
        ui->tb_min_lift->text(), ui->tb_max_lift->text(),
        ui->tb_min_grip->text(), ui->tb_max_grip->text(),
    };

    // The new content goes to a temporary file beside the old one, which it replaces
    // only once it is complete.
    enterLimitsFolder();
    QSaveFile file(QString::fromLatin1(Limits::FileName));
    if (!file.open(QIODevice::WriteOnly)) {
        showFileError(file.errorString());
        return;
    }
    file.write(Limits::formatLimits(texts));
    if (!file.commit()) {
        showFileError(file.errorString());
        return;
    }

    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Saved"), QStringLiteral("Read new configs?"));
    if (answer == QMessageBox::Yes)
        add_configs();
}
