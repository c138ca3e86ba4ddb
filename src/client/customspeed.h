// SPDX-License-Identifier: GPL-3.0-or-later
// Any rate of baud on a serial port, the odd ones included. The panel offers 14400 and
// 28800, which the classic speed constants of <termios.h> do not have; on Linux the
// kernel's newer terminal settings take any number, and their header cannot be mixed
// with <termios.h>, so this lives in a file of its own.
#ifndef ROVANTA_CUSTOMSPEED_H
#define ROVANTA_CUSTOMSPEED_H

namespace rovanta::detail {

// Sets `baud` as the input and output speed of the terminal `fd`, leaving its other
// settings as they are, and reads it back. False where it cannot be set or where the
// system has no way to set an odd rate.
bool setCustomSpeed(int fd, int baud);

} // namespace rovanta::detail

#endif // ROVANTA_CUSTOMSPEED_H
