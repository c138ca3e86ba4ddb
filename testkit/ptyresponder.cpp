// SPDX-License-Identifier: GPL-3.0-or-later
// The pseudo-terminal robot that answers from its own thread.
#include "ptyresponder.h"

#include "rovanta/protocol/frames.h"

#include <QDeadlineTimer>

#include <chrono>

#include <unistd.h>

namespace {

bool isReadCommand(unsigned char code)
{
    switch (code) {
    case Frames::ReadObstacles:
    case Frames::ReadButtons:
    case Frames::ReadBattery:
    case Frames::ReadLineSensors:
    case Frames::ReadSonar:
    case Frames::ReadCompass:
        return true;
    default:
        return code <= Frames::ReadAnalog0 && code >= Frames::ReadAnalog0 - 5;
    }
}

} // namespace

PtyResponder::PtyResponder()
{
    if (m_robot.isValid())
        m_thread = std::thread([this] { run(); });
}

PtyResponder::~PtyResponder()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PtyResponder::answer(const Script &script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = script;
}

void PtyResponder::answer(unsigned char code, const QByteArray &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies.insert(code, reply);
}

void PtyResponder::forget()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.remove(0, m_answered);
    m_answered = 0;
}

void PtyResponder::send(const QByteArray &bytes)
{
    m_robot.write(bytes);
}

QByteArray PtyResponder::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

QByteArray PtyResponder::waitForBytes(int n, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (received().size() < n && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return received();
}

QByteArray PtyResponder::receivedBeforeMark() const
{
    const QByteArray mark =
        QByteArray::fromStdString(Frames::textFrame(Frames::LcdLine2, "end mark"));
    for (int written = 0; written < mark.size();) {
        const ssize_t n = ::write(m_robot.slaveFd(), mark.constData() + written,
                                  size_t(mark.size() - written));
        if (n <= 0)
            return received();
        written += int(n);
    }
    const QDeadlineTimer deadline(WaitMs);
    while (!deadline.hasExpired()) {
        const QByteArray bytes = received();
        const int at = bytes.indexOf(mark);
        if (at >= 0)
            return bytes.left(at);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return received();
}

void PtyResponder::run()
{
    while (!m_stop && m_robot.isValid()) {
        QByteArray frame;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received += m_robot.readAvailable();
            if (m_received.size() - m_answered >= Frames::FrameSize) {
                frame = m_received.mid(m_answered, Frames::FrameSize);
                m_answered += Frames::FrameSize;
            }
        }
        if (frame.isEmpty())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else
            respond(frame);
    }
}

void PtyResponder::respond(const QByteArray &frame)
{
    const auto code = static_cast<unsigned char>(frame.at(2));
    Script script;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        script = m_script;
        if (m_replies.contains(code))
            script = Script{{m_replies.value(code)}, 0, false};
    }
    if (script.hangUp) {
        m_robot.hangUp();
        return;
    }
    if (!isReadCommand(code))
        return;
    for (int i = 0; i < script.pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(script.pauseMs));
        m_robot.write(script.pieces.at(i));
    }
}
