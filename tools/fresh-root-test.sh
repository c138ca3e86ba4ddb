#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows that the package lists in tools/debian-packages.sh are all a machine needs: makes
# a bare Debian 12 root with debootstrap, puts a clean clone of this checkout's HEAD in
# it, and runs there, as root, what CI runs (.ci/run: the test command, then the packages
# built, installed and tried), then builds the bench preset. The run has its own mount and
# process namespaces, so nothing of this machine but its kernel and its network takes
# part, and two runs can go side by side. The root becomes the run's / by pivot_root
# (bwrap, as root), not by chroot: the kernel refuses new user namespaces to a chrooted
# process, and robot-sim's sandbox needs them.
#
#   tools/fresh-root-test.sh [--keep] [ROOT]
#
# ROOT defaults to /var/tmp/rovanta-fresh-root; a root this script made earlier is
# replaced, any other existing folder is refused. --keep leaves the root in place.
# Needs root, debootstrap and bubblewrap (installed when missing) and Debian's mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh

keep=false
[ "${1:-}" = "--keep" ] && { keep=true; shift; }
root=${1:-/var/tmp/rovanta-fresh-root}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
marker=.rovanta-fresh-root

[ "$(id -u)" -eq 0 ] || { echo "fresh-root-test.sh: run as root" >&2; exit 2; }
if [ -e "$root" ] && [ -n "$(ls -A "$root")" ] && [ ! -e "$root/$marker" ]; then
    echo "fresh-root-test.sh: $root exists and was not made by this script" >&2
    exit 2
fi
install_packages debootstrap bubblewrap

rm -rf "$root"
mkdir -p "$root"
touch "$root/$marker"
trap 'rm -f "$root.debootstrap.log"' EXIT
$keep || trap 'rm -rf "$root" "$root.debootstrap.log"' EXIT

started=$(date +%s)
echo "== A bare Debian 12 root in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 \
    || { tail -n 20 "$root.debootstrap.log"; exit 1; }
rm -f "$root/etc/apt/sources.list"
cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: ${mirror%/debian}/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# This machine may reach https only through a proxy whose authority its own bundle holds:
# node (npm, for the browser edition's packages) is given that bundle, as here.
host_ca=""
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    cp /etc/ssl/certs/ca-certificates.crt "$root/etc/host-ca-certificates.crt"
    host_ca=NODE_EXTRA_CA_CERTS=/etc/host-ca-certificates.crt
fi
git clone -q --no-hardlinks . "$root/root/project"
echo "== $(git -C "$root/root/project" log -1 --format='%h %s')"

# The root as /, with the kernel's file systems, a /dev of its own (its own
# pseudo-terminal instance and /dev/shm), this machine's network, and as root with all
# its capabilities; then the same commands as CI with an environment of nothing but the
# basics. bwrap ends it all should this script be killed. /proc is mounted in there
# rather than by bwrap, which covers parts of it: a user namespace may mount a /proc of
# its own only where one is wholly in view.
bwrap --bind "$(realpath "$root")" / --unshare-pid --die-with-parent \
    --dev /dev --bind /sys /sys --chdir /root/project \
    -- /bin/sh -c 'mount -t proc proc /proc && exec "$@"' sh \
    /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb $host_ca \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -euo pipefail -c '
        .ci/run
        echo "== The bench preset"
        source tools/debian-packages.sh
        install_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
        cmake --preset bench >/dev/null
        cmake --build --preset bench -j$(nproc) >/dev/null'

echo "== Passed on a bare Debian 12 root in $(( ($(date +%s) - started) / 60 )) min" \
     "($(( $(date +%s) - started )) s, debootstrap included)"
