// SPDX-License-Identifier: GPL-3.0-or-later
// What the servo limits tests share: the limit fields and servos by name, a sample
// file, small readers and writers of the window's limits and of files, and a full disk.
#ifndef LIMITSFIXTURE_H
#define LIMITSFIXTURE_H

#include "limitsfile.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

inline const char *const FieldNames[] = {
    "tb_min_pan", "tb_max_pan", "tb_min_tilt", "tb_max_tilt",
    "tb_min_lift", "tb_max_lift", "tb_min_grip", "tb_max_grip",
};
inline const char *const ServoNames[] = {"pan", "tilt", "lift", "grip"};

// The form's ranges and values: "minimum..maximum@value" for pan, tilt, lift and grip.
inline const QString FormRanges = "60..200@145 60..175@110 100..145@120 50..150@90";

inline const QByteArray SampleFile = "PANMIN: 60\nPANMAX: 200\nTILTMIN: 60\nTILTMAX: 175\n"
                                     "LIFTMIN: 100\nLIFTMAX: 145\nGRIPMIN: 50\nGRIPMAX: 150\n";
inline const QStringList NoTexts = {"", "", "", "", "", "", "", ""};

inline QString fileName()
{
    return QString::fromLatin1(Limits::FileName);
}

inline QStringList fieldTexts(const MainWindow &window)
{
    QStringList texts;
    for (const char *name : FieldNames)
        texts << window.findChild<QLineEdit *>(name)->text();
    return texts;
}

inline void setFieldTexts(MainWindow &window, const QStringList &texts)
{
    for (int index = 0; index < texts.size(); ++index)
        window.findChild<QLineEdit *>(FieldNames[index])->setText(texts.at(index));
}

inline QString sliderRanges(const MainWindow &window)
{
    QStringList ranges;
    for (const char *servo : ServoNames) {
        auto slider = window.findChild<QSlider *>(QStringLiteral("sl_") + servo);
        ranges << QString("%1..%2@%3").arg(slider->minimum()).arg(slider->maximum())
                      .arg(slider->value());
    }
    return ranges.join(' ');
}

inline void click(MainWindow &window, const char *button)
{
    window.findChild<QAbstractButton *>(button)->click();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A small tmpfs mounted on a fresh folder, filled to the last byte, for saving on a full
// disk. Mounting takes root (or a user namespace: run the test under `unshare -rm`);
// where it cannot be had, isFull() is false and reason() says why.
class FullDisk
{
public:
    explicit FullDisk(const QString &folder) : m_folder(folder)
    {
#ifdef Q_OS_LINUX
        const QByteArray path = QFile::encodeName(folder);
        if (::geteuid() != 0) {
            m_reason = "a tmpfs can be mounted only as root (or under unshare -rm)";
            return;
        }
        if (!QDir().mkpath(folder)
            || ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            m_reason = QStringLiteral("cannot mount a tmpfs: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
#else
        m_reason = "mounting a small tmpfs is done on Linux only";
#endif
    }
    ~FullDisk()
    {
#ifdef Q_OS_LINUX
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
#endif
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    QString reason() const { return m_reason; }

    // Fills what is left of the disk with a file, down to the last byte; true when a
    // write then fails for want of room.
    bool fill()
    {
        if (!m_mounted)
            return false;
        const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        while (::write(fd, block.constData(), 1) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
};

#endif // LIMITSFIXTURE_H
