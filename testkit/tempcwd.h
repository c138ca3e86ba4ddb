// SPDX-License-Identifier: GPL-3.0-or-later
// Gives each test a fresh, empty current folder that is removed afterwards.
#ifndef TEMPCWD_H
#define TEMPCWD_H

#include <QDir>
#include <QTemporaryDir>

class TempCwd
{
public:
    TempCwd() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~TempCwd() { QDir::setCurrent(m_previous); }
    TempCwd(const TempCwd &) = delete;
    TempCwd &operator=(const TempCwd &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

#endif // TEMPCWD_H
