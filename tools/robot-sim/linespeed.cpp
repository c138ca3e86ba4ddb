// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a terminal's speed as a number of baud.
#include "linespeed.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>

int terminalSpeed(int fd)
{
    termios2 settings{};
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return 0;
    return int(settings.c_ospeed);
}

#else
#include <termios.h>

// Elsewhere the speed constants are the numbers of baud themselves.
int terminalSpeed(int fd)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return 0;
    return int(::cfgetospeed(&settings));
}
#endif
