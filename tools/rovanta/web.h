// SPDX-License-Identifier: GPL-3.0-or-later
// "rovanta web [--port N] [--open]": serves the browser edition's built page on
// 127.0.0.1, with the headers its worker needs, until stopped.
#ifndef ROVANTA_WEB_H
#define ROVANTA_WEB_H

#include <ostream>

namespace RovantaCli {

// Serves until a signal ends it; exit status 1 when the site is missing or the port
// cannot be listened on, 2 for a wrong command line, 0 for --help.
int webCommand(int argc, char *argv[], std::ostream &out, std::ostream &err);

} // namespace RovantaCli

#endif // ROVANTA_WEB_H
