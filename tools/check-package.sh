#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages and checks them as a distribution's packager and a
# school's computer meet them: lintian --pedantic finds no error or warning (overrides
# in packaging/lintian/, each with its reason), the packages install with apt-get and
# put the programs, menu entry, icons, man pages, copyright and changelogs in place,
# the installed files are intact, the menu and software centre entries pass their
# validators, each command-line program gives the package's version, the installed
# panel starts (headless) and the installed port doctor runs. Exits non-zero on the
# first failure. The packages are removed again at the end unless --keep is given.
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

# apt-get waits for another apt or dpkg run on this machine to end instead of failing.
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 "$@"; }
step() { printf '\n== %s\n' "$*"; }
fail() { echo "check-package: $*" >&2; exit 1; }

step "Build the packages"
build_log=$(mktemp)
work_dir=$(mktemp -d)
names=()
installed=no
cleanup() {
    rm -rf "$build_log" "$work_dir"
    if [ "$installed" = yes ] && [ "$keep" = no ]; then
        step "Remove the packages again"
        apt_get remove -y -qq "${names[@]}"
    fi
}
trap cleanup EXIT
./tools/build-deb.sh "$@" | tee "$build_log"
debs=()
while read -r built; do
    debs+=("$(realpath "$built")")
done < <(sed '1,/^Packages built:$/d' "$build_log")
[ ${#debs[@]} -gt 0 ] || fail "no package was built"
for deb in "${debs[@]}"; do
    names+=("$(dpkg-deb --field "$deb" Package)")
done
version=$(dpkg-deb --field "${debs[0]}" Version)
upstream_version=${version%-*}

step "Check the packages with lintian --pedantic"
lintian --pedantic --display-info --fail-on error,warning "${debs[@]}" \
    || fail "lintian found errors or warnings"
echo "lintian found no error or warning."

step "Install ${debs[*]}"
apt_get update -qq
installed=yes
apt_get install -y --reinstall "${debs[@]}"

step "Files of the installed packages"
files=$(dpkg -L "${names[@]}")
echo "$files"
$sudo dpkg --verify "${names[@]}" || fail "installed files differ from the packages"
expected=(/usr/bin/rovanta-panel /usr/bin/robot-sim /usr/bin/rovanta-port-doctor
          /usr/bin/rovanta-scope /usr/share/applications/rovanta-scope.desktop
          /usr/share/man/man1/rovanta-scope.1.gz
          /usr/share/applications/rovanta-panel.desktop
          /usr/share/metainfo/io.rovanta.panel.metainfo.xml
          /usr/share/icons/hicolor/scalable/apps/rovanta-panel.svg
          /usr/share/man/man1/rovanta-panel.1.gz /usr/share/man/man1/robot-sim.1.gz
          /usr/share/man/man1/rovanta-port-doctor.1.gz)
for name in "${names[@]}"; do
    for document in copyright changelog.gz changelog.Debian.gz; do
        expected+=("/usr/share/doc/$name/$document")
    done
done
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/rovanta-panel.png")
done
for file in "${expected[@]}"; do
    grep -qx "$file" <<<"$files" || fail "the package does not install $file"
    [ -e "$file" ] || fail "$file is missing after the install"
done
mapfile -t programs < <(grep '^/usr/bin/' <<<"$files")
file "${programs[@]}"

step "Licence and changelog of each package"
for name in "${names[@]}"; do
    copyright=/usr/share/doc/$name/copyright
    grep -qx "License: GPL-3.0-or-later" "$copyright" \
        || fail "$copyright does not name GPL-3.0-or-later"
    zcat "/usr/share/doc/$name/changelog.Debian.gz" | head -n 1 | grep -qF "($version)" \
        || fail "the Debian changelog of $name does not start with version $version"
    echo "$name: GPL-3.0-or-later, changelog at $version"
done

step "The version of each installed command-line program"
for program in "${programs[@]}"; do
    [ "$program" = /usr/bin/rovanta-panel ] && continue
    shown=$("$program" --version)
    echo "$shown"
    [ "$shown" = "$(basename "$program") $upstream_version" ] \
        || fail "$program --version does not give $upstream_version"
done

step "The installed software centre entry"
metainfo=/usr/share/metainfo/io.rovanta.panel.metainfo.xml
appstreamcli validate --no-net "$metainfo"
grep -qF "<release version=\"$upstream_version\"" "$metainfo" \
    || fail "the software centre entry does not list release $upstream_version"

step "The installed menu entry"
menu_entry=/usr/share/applications/rovanta-panel.desktop
desktop-file-validate "$menu_entry" /usr/share/applications/rovanta-scope.desktop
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
# 1 says no adapter here may be opened, which is what a build machine without one
# gives; 2 would be a call the doctor does not understand.
[ "$status" -le 1 ] || fail "rovanta-port-doctor ended with status $status"
grep -q "Pseudo-terminals" <<<"$report" || fail "the port doctor's report is incomplete"

step "The packages passed every check"
