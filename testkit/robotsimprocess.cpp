// SPDX-License-Identifier: GPL-3.0-or-later
// robot-sim as a child process of a test or benchmark.
#include "robotsimprocess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

RobotSimProcess::RobotSimProcess(const QString &program)
    : m_program(program)
{
}

RobotSimProcess::~RobotSimProcess()
{
    stop();
}

void RobotSimProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(WaitMs))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString RobotSimProcess::start(const QStringList &arguments)
{
    m_process.start(m_program, QStringList{"--plain"} + arguments);
    if (!m_process.waitForStarted(5000))
        return QString();
    waitForOutput("\nseed ");
    if (!m_output.startsWith("port /"))
        return QString();
    return QString::fromLocal8Bit(m_output.mid(5, m_output.indexOf('\n') - 5));
}

QByteArray RobotSimProcess::output()
{
    m_process.waitForReadyRead(100);
    return outputSoFar();
}

QByteArray RobotSimProcess::outputSoFar()
{
    m_output += m_process.readAllStandardOutput();
    return m_output;
}

QByteArray RobotSimProcess::waitForOutput(const QByteArray &text, int from)
{
    QElapsedTimer clock;
    clock.start();
    while (outputSoFar().indexOf(text, from) < 0 && clock.elapsed() < WaitMs) {
        if (!m_process.waitForReadyRead(50) && m_process.state() == QProcess::NotRunning)
            break;
    }
    return outputSoFar();
}

QStringList RobotSimProcess::sentReplies(const QByteArray &tag)
{
    return replies("tx", tag);
}

int RobotSimProcess::lostReplies(const QByteArray &tag)
{
    return replies("lost", tag).size();
}

QStringList RobotSimProcess::replies(const char *fate, const QByteArray &tag)
{
    // "rx AA FF D5 00.. | read sonar | tx SN142\n", the line end written as "\n", and
    // "lost SN142\n" in place of "tx SN142\n" for a lost one.
    const QRegularExpression reply(QStringLiteral("\\| %1 %2([-0-9.,]+)")
                                       .arg(QLatin1String(fate), QString::fromLatin1(tag)));
    QStringList values;
    auto matches = reply.globalMatch(QString::fromLatin1(output()));
    while (matches.hasNext())
        values << matches.next().captured(1);
    return values;
}
