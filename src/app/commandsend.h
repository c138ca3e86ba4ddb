// SPDX-License-Identifier: GPL-3.0-or-later
// The one way command frames leave the panel.
#ifndef COMMANDSEND_H
#define COMMANDSEND_H

#include <string>

// Writes a complete 19-byte command frame to the robot in one call. With the port
// closed it shows "Open Serial Port First!!" and writes nothing. Frames are
// fire-and-forget: the write's result is not examined and nothing is waited for.
void sendCommandFrame(const std::string &frame);

#endif // COMMANDSEND_H
