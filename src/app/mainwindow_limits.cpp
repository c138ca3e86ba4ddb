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

// Writes the whole content beside the old file and puts it in the old one's place only
// once it is all written; on failure the old file stays as it was and the reason is
// returned. Unbuffered, so that a full disk fails the write itself: a buffered QSaveFile
// meets the error only in the flush inside commit(), which Qt 5 does not report, and
// would replace the old file with an empty one.
QString saveLimitsFile(const QByteArray &content)
{
    QSaveFile file(QString::fromLatin1(Limits::FileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason.isEmpty() ? QStringLiteral("The limits could not all be written.")
                                : reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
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

    enterLimitsFolder();
    const QString error = saveLimitsFile(Limits::formatLimits(texts));
    if (!error.isEmpty()) {
        showFileError(error);
        return;
    }

    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Saved"), QStringLiteral("Read new configs?"));
    if (answer == QMessageBox::Yes)
        add_configs();
}
