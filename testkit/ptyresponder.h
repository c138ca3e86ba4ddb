// SPDX-License-Identifier: GPL-3.0-or-later
// A robot on a pseudo-terminal that answers on its own thread, for the client library
// whose calls block the test's thread until the reply is in. It keeps every frame it
// receives and answers each one by its script: the reply's pieces, the pause between
// them, or hanging up the line.
#ifndef PTYRESPONDER_H
#define PTYRESPONDER_H

#include "ptyrobot.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <atomic>
#include <mutex>
#include <thread>

class PtyResponder
{
public:
    struct Script
    {
        QList<QByteArray> pieces; // written one after the other; none: no answer
        int pauseMs = 0;          // between the pieces
        bool hangUp = false;      // close the line instead of answering
    };

    PtyResponder();
    ~PtyResponder();

    bool isValid() const { return m_robot.isValid(); }
    QString path() const { return m_robot.path(); }

    // The answer to every read frame from now on; frames of other commands get none.
    void answer(const Script &script);
    void answer(const QByteArray &reply) { answer(Script{{reply}, 0, false}); }
    // The answer to one read command's frames, ahead of the script for all of them.
    void answer(unsigned char code, const QByteArray &reply);
    // Writes bytes now, unasked, as a late reply of an earlier request would.
    void send(const QByteArray &bytes);
    // Forgets the bytes received so far (what opening the port sent, say).
    void forget();

    // How long a wait for bytes may take before it gives up: only a failure bound, long
    // enough for a loaded machine.
    static constexpr int WaitMs = 10000;

    // Every byte received so far, and a wait until at least n bytes have come.
    QByteArray received() const;
    QByteArray waitForBytes(int n, int timeoutMs = WaitMs) const;
    // Writes a frame of its own into the port, as the program would, and waits for it:
    // the bytes on the line keep their order, so what came before it is all that the
    // program had sent. Returns that (everything received, if the mark never comes).
    QByteArray receivedBeforeMark() const;

private:
    void run();
    void respond(const QByteArray &frame);

    PtyRobot m_robot;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    int m_answered = 0; // bytes of m_received already taken as frames
    Script m_script;
    QHash<unsigned char, QByteArray> m_replies;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

#endif // PTYRESPONDER_H
