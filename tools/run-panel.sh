#!/usr/bin/env bash
# Installs what the panel needs on Debian 12 (when it is missing), builds it and
# starts it. Without a USB serial adapter plugged in, the simulated robot is started
# beside the panel and its port path is printed, to be typed into the Port box.
# Without a display, the panel runs on a virtual display against the simulator and
# screenshots of its three pages are saved instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh
install_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target rovanta-panel robot-sim

panel=build/src/rovanta-panel
simulator=build/tools/robot-sim/robot-sim
simulator_pid=""
cleanup() { [ -n "$simulator_pid" ] && kill "$simulator_pid" 2>/dev/null || true; }
trap cleanup EXIT

if ! ls /dev/ttyUSB* /dev/ttyACM* >/dev/null 2>&1 && [ -x "$simulator" ]; then
    link="${XDG_RUNTIME_DIR:-/tmp}/rovanta-robot"
    "$simulator" --plain --link "$link" > build/robot-sim.log 2>&1 &
    simulator_pid=$!
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    echo "No USB serial adapter found: the simulated robot is running."
    echo "Type this path into the Port box, then press Open:  $link"
    echo "(its log: build/robot-sim.log)"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$panel"
else
    shots=screenshots
    echo "No display: running the panel on a virtual display and saving screenshots"
    echo "of its three pages to $(pwd)/$shots"
    mkdir -p "$shots"
    xvfb-run -a -s "-screen 0 1920x1080x24" \
        tools/screenshots.sh "$panel" "$shots"
fi
