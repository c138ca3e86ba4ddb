// SPDX-License-Identifier: GPL-3.0-or-later
// The library's version as compiled into it, for programs to compare with their headers.
#include "rovanta/version.h"

namespace rovanta {

std::string libraryVersion()
{
    return ROVANTA_CLIENT_VERSION_STRING;
}

} // namespace rovanta
