#!/usr/bin/env bash
# Builds the Debian package and checks it as a school's computer meets it: the menu
# entry and the software centre entry pass their validators, the package installs with
# apt-get and puts the programs, menu entry, icons and man pages in place, the installed
# panel starts (headless) and the installed port doctor runs. Exits non-zero on the
# first failure. The package is removed again at the end unless --keep is given.
#
#   ./tools/check-package.sh [--keep] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

keep=no
if [ "${1:-}" = "--keep" ]; then
    keep=yes
    shift
fi

source tools/debian-packages.sh
install_packages "${PACKAGING_PACKAGES[@]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

step() { printf '\n== %s\n' "$*"; }
fail() { echo "check-package: $*" >&2; exit 1; }

step "Build the package"
build_log=$(mktemp)
work_dir=$(mktemp -d)
installed=no
cleanup() {
    rm -rf "$build_log" "$work_dir"
    if [ "$installed" = yes ] && [ "$keep" = no ]; then
        step "Remove the package again"
        DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq rovanta-panel
    fi
}
trap cleanup EXIT
./tools/build-deb.sh "$@" | tee "$build_log"
deb=$(realpath "$(tail -n 1 "$build_log")")
[ -f "$deb" ] || fail "no package was built"

step "Validate the menu entry and the software centre entry"
desktop-file-validate packaging/rovanta-panel.desktop
appstreamcli validate --no-net packaging/io.rovanta.panel.metainfo.xml

step "Install $deb"
$sudo apt-get update -qq
installed=yes
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --reinstall "$deb"

step "Files of the installed package"
files=$(dpkg -L rovanta-panel)
echo "$files"
expected=(/usr/bin/rovanta-panel /usr/bin/robot-sim /usr/bin/rovanta-port-doctor
          /usr/share/applications/rovanta-panel.desktop
          /usr/share/metainfo/io.rovanta.panel.metainfo.xml
          /usr/share/icons/hicolor/scalable/apps/rovanta-panel.svg
          /usr/share/man/man1/rovanta-panel.1.gz /usr/share/man/man1/robot-sim.1.gz
          /usr/share/man/man1/rovanta-port-doctor.1.gz)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/rovanta-panel.png")
done
for file in "${expected[@]}"; do
    grep -qx "$file" <<<"$files" || fail "the package does not install $file"
    [ -e "$file" ] || fail "$file is missing after the install"
done
file /usr/bin/rovanta-panel /usr/bin/robot-sim /usr/bin/rovanta-port-doctor

step "The installed menu entry"
menu_entry=/usr/share/applications/rovanta-panel.desktop
desktop-file-validate "$menu_entry"
cat "$menu_entry"
grep -qx "Name=Rovanta" "$menu_entry" || fail "the menu entry is not called Rovanta"
grep -qx "Icon=rovanta-panel" "$menu_entry" || fail "the menu entry has not the panel's icon"

step "Start the installed panel headless for 5 seconds"
status=0
(cd "$work_dir" && QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/rovanta-panel) || status=$?
[ "$status" -eq 124 ] || fail "the panel ended by itself with status $status"
echo "The panel was still running after 5 seconds."

step "Run the installed port doctor"
status=0
report=$(/usr/bin/rovanta-port-doctor) || status=$?
echo "$report"
[ "$status" -eq 0 ] || fail "rovanta-port-doctor ended with status $status"
grep -q "Pseudo-terminals" <<<"$report" || fail "the port doctor's report is incomplete"

step "The package passed every check"
