# SPDX-License-Identifier: GPL-3.0-or-later
"""Pseudo-terminals for the tests."""
import os


def open_unlocked_pty():
    """os.openpty(), but never a terminal whose number has a lock file in /var/lock. A
    program that has just closed a terminal removes its lock a moment later; until then
    the number is free again, and whoever gets it would find the port busy."""
    locked = []
    try:
        for _ in range(16):
            master, slave = os.openpty()
            name = os.path.basename(os.ttyname(slave))
            if not os.path.exists("/var/lock/LCK..pts_" + name):
                return master, slave
            locked.append((master, slave))
        return locked.pop()
    finally:
        for master, slave in locked:
            os.close(slave)
            os.close(master)
