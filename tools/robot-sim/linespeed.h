// SPDX-License-Identifier: GPL-3.0-or-later
// The speed set on a terminal, read apart from <termios.h>: on Linux the rates the
// panel offers beyond the classic list (14400, 28800) are only told by the kernel's
// newer terminal settings, whose header cannot be mixed with <termios.h>.
#ifndef ROBOTSIM_LINESPEED_H
#define ROBOTSIM_LINESPEED_H

// The output speed of the terminal `fd` in baud: whatever rate was set, the odd ones
// included; 0 when it cannot be read.
int terminalSpeed(int fd);

#endif // ROBOTSIM_LINESPEED_H
