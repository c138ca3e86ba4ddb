#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the panel's demo on a virtual display: robot-sim is started, the real window is
# driven through a first session (Open, every Read, both LCD lines, the pad into
# Forward) and monitor.png, control.png, extra.png and robot-sim.log are saved in DIR.
# Usage: screenshots.sh DIR   (after building the rovanta-demo target in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: screenshots.sh DIR}
xvfb-run -a -s "-screen 0 1920x1080x24" build/tools/demo/rovanta-demo --output "$dir"
