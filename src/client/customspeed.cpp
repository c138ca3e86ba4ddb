// SPDX-License-Identifier: GPL-3.0-or-later
#include "customspeed.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rovanta::detail {

bool setCustomSpeed(int fd, int baud)
{
    termios2 settings{};
    if (baud <= 0 || ::ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    // Both speed fields, output and the input one shifted by IBSHIFT, are cleared first; leftover
    // bits would mix with BOTHER into another speed code.
    settings.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = speed_t(baud);
    settings.c_ospeed = speed_t(baud);
    termios2 taken{};
    // A driver may accept the request yet settle on another rate, so success needs the output
    // speed read back to match exactly.
    return ::ioctl(fd, TCSETS2, &settings) == 0 && ::ioctl(fd, TCGETS2, &taken) == 0
           && taken.c_ospeed == speed_t(baud);
}

} // namespace rovanta::detail

#else

namespace rovanta::detail {

bool setCustomSpeed(int, int)
{
    return false;
}

} // namespace rovanta::detail
#endif
