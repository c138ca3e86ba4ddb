#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the panel needs on Debian 12 (when it is missing), builds the panel,
# robot-sim, rovanta-port-doctor and the demo, and starts the panel.
# - Without a USB serial adapter plugged in, the simulated robot is started beside the
#   panel with its live view in a terminal window (x-terminal-emulator), or the command
#   that shows it is printed, to run in another terminal.
# - Without a display, a demo runs instead on a virtual display: the panel opens the
#   simulator's port, reads every value, sends the LCD lines and drives forward, and
#   screenshots of its three pages are saved with the simulator's log.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh
install_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" \
    --target rovanta-panel robot-sim rovanta-port-doctor rovanta-demo

panel=build/src/rovanta-panel
simulator=$(pwd)/build/tools/robot-sim/robot-sim

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    shots=screenshots
    echo "No display: running a demo of the panel against the simulated robot on a"
    echo "virtual display."
    tools/screenshots.sh "$shots"
    echo "Screenshots of the three pages and the simulator's log are in $(pwd)/$shots"
    exit 0
fi

simulator_pid_file=""
cleanup() {
    if [ -n "$simulator_pid_file" ]; then
        [ -s "$simulator_pid_file" ] && kill "$(cat "$simulator_pid_file")" 2>/dev/null
        rm -f "$simulator_pid_file"
    fi
    return 0
}
trap cleanup EXIT

if ! ls /dev/ttyUSB* /dev/ttyACM* >/dev/null 2>&1; then
    link="${XDG_RUNTIME_DIR:-/tmp}/rovanta-robot"
    echo "No USB serial adapter found (build/tools/port-doctor/rovanta-port-doctor says why)."
    if command -v x-terminal-emulator >/dev/null; then
        # The terminal program may hand the window to a server and return at once, so
        # the simulator writes its own process id for the clean-up.
        simulator_pid_file=$(mktemp)
        x-terminal-emulator -T "robot-sim: the simulated robot" -e sh -c \
            'echo $$ > "$0"; exec "$@"' "$simulator_pid_file" "$simulator" --link "$link" &
        for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
        echo "The simulated robot runs in its own terminal window, which shows its LCD,"
        echo "motors and the frames it receives."
    else
        echo "To try the panel with the simulated robot, run this in another terminal;"
        echo "it shows the robot's LCD, motors and the frames it receives:"
        echo
        echo "    $simulator --link $link"
        echo
    fi
    echo "Type this path into the Port box, then press Open:  $link"
fi

"$panel"
