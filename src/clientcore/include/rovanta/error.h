// SPDX-License-Identifier: GPL-3.0-or-later
// The one exception type of the Rovanta client library. Every failure is thrown as a
// rovanta::Error whose message names what was asked, the port and the speed, and
// whose kind says what went wrong, so that a program can tell a robot that did not
// answer from a value it should not have sent. Where the system refused something
// (no such port, no permission, a busy port, a pulled cable), osError() gives its
// error code, the errno value; otherwise it is 0.
#ifndef ROVANTA_ERROR_H
#define ROVANTA_ERROR_H

#include "rovanta/export.h"

#include <stdexcept>
#include <string>

namespace rovanta {

class ROVANTA_EXPORT Error : public std::runtime_error
{
public:
    enum class Kind {
        OpenFailed, // the port could not be opened, or no port is open
        NoReply,    // nothing, or nothing complete, came back within the timeout
        BadReply,   // a reply with the wrong tag, or a value that does not parse
        LinkLost,   // the port failed or vanished during the call
        OutOfRange, // a value the robot cannot take; nothing was sent
    };

    Error(Kind kind, const std::string &message, int osError = 0)
        : std::runtime_error(message), m_kind(kind), m_osError(osError)
    {
    }

    Kind kind() const noexcept { return m_kind; }
    int osError() const noexcept { return m_osError; }

private:
    Kind m_kind;
    int m_osError;
};

} // namespace rovanta

#endif // ROVANTA_ERROR_H
