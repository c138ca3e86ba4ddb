#!/usr/bin/env bash
# Runs the panel on the current (virtual) display and saves a screenshot of each of
# its three pages: monitor.png, control.png, extra.png. Usage: screenshots.sh PANEL DIR
set -euo pipefail
panel=$1
dir=$2
"$panel" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^Rovanta$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the panel did not come up" >&2; exit 1; }
sleep 1
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true

for page in monitor control extra; do
    import -window root -crop 1020x625+450+227 "$dir/$page.png"
    xdotool key --window "$window" ctrl+Tab
    sleep 0.5
done
echo "Saved $dir/monitor.png, $dir/control.png and $dir/extra.png"
