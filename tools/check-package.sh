#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages and checks them as a distribution's packager, a school's
# computer and a student meet them: lintian --pedantic finds no error or warning and
# no unused override (overrides in packaging/lintian/, each with its reason); the four
# packages install with apt-get and each puts its files in place (the panel's programs,
# menu entry, icons and man pages; the library alone; the headers, CMake and pkg-config
# files; the Python package; the examples; copyright and changelogs); the installed
# files are intact; the menu and software centre entries pass their validators; each
# command-line program gives the package's version; the installed panel starts
# (headless) and the installed port doctor runs. Then, as a user without root rights
# and with nothing but the installed packages, a small C++ program is built through
# find_package(Rovanta) and through pkg-config, the installed C++ examples are built,
# and these programs, the Python module and the installed Python example drive
# robot-sim, also in robot-sim's sandbox (as that user and as root). Exits non-zero on
# the first failure. The packages are removed again at the end unless --keep is given.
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
student_dir=""
sim_pid_file=""
cleanup() {
    if [ -s "$sim_pid_file" ]; then
        $sudo kill "$(cat "$sim_pid_file")" 2>/dev/null || true
    fi
    rm -rf "$build_log" "$work_dir"
    [ -z "$student_dir" ] || $sudo rm -rf "$student_dir"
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
library_package=""
for name in "${names[@]}"; do
    [[ $name =~ ^librovanta-client[0-9]+$ ]] && library_package=$name
done
[ -n "$library_package" ] || fail "no client library package was built"
soversion=${library_package#librovanta-client}
for name in rovanta-panel librovanta-client-dev python3-rovanta; do
    [[ " ${names[*]} " == *" $name "* ]] || fail "the package $name was not built"
done

step "Check the packages with lintian --pedantic"
status=0
lintian_report=$(lintian --pedantic --display-info --fail-on error,warning "${debs[@]}") \
    || status=$?
echo "$lintian_report"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"
# An override that silences nothing hides the next real finding of its tag: remove it.
if grep "unused-override" <<<"$lintian_report"; then
    fail "packaging/lintian/ holds overrides that lintian no longer needs"
fi
echo "lintian found no error, warning or unused override."

step "Install ${debs[*]}"
apt_get update -qq
installed=yes
apt_get install -y --reinstall "${debs[@]}"

step "Files of the installed packages"
files=$(dpkg -L "${names[@]}")
echo "$files"
$sudo dpkg --verify "${names[@]}" || fail "installed files differ from the packages"

# expect_files PACKAGE PATTERN...: the package lists a file matching each pattern (a
# shell pattern), and the file is there after the install.
expect_files() {
    local package=$1 pattern file found
    local -a listed
    shift
    mapfile -t listed < <(dpkg -L "$package")
    for pattern in "$@"; do
        found=""
        for file in "${listed[@]}"; do
            # shellcheck disable=SC2053 # the pattern is meant to match
            if [[ $file == $pattern ]]; then
                found=$file
                break
            fi
        done
        [ -n "$found" ] || fail "$package does not install $pattern"
        [ -e "$found" ] || fail "$found of $package is missing after the install"
    done
}

expected=(/usr/bin/rovanta-panel /usr/bin/robot-sim /usr/bin/rovanta-port-doctor
          /usr/bin/rovanta-scope /usr/bin/rovanta
          /usr/share/applications/rovanta-panel.desktop
          /usr/share/applications/rovanta-scope.desktop
          /usr/share/metainfo/io.rovanta.panel.metainfo.xml
          /usr/share/icons/hicolor/scalable/apps/rovanta-panel.svg
          /usr/share/bash-completion/completions/rovanta)
for page in rovanta-panel robot-sim rovanta-port-doctor rovanta-scope rovanta; do
    expected+=("/usr/share/man/man1/$page.1.gz")
done
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/rovanta-panel.png")
done
expect_files rovanta-panel "${expected[@]}"

libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
library=$libdir/librovanta_client.so.$soversion
# The library's own version follows the SOVERSION: librovanta_client.so.0.x.y.
expect_files "$library_package" "$library" "$libdir/librovanta_client.so.$soversion.*"
if ! [ -L "$library" ] || ! [ -f "$(readlink -f "$library")" ]; then
    fail "$library is not a link to the library's real file"
fi
if dpkg -L "$library_package" | grep -E '^/usr/include/|\.so$'; then
    fail "$library_package holds development files"
fi

dev_examples=/usr/share/doc/librovanta-client-dev/examples
expect_files librovanta-client-dev \
    /usr/include/rovanta/{error,ports,robot,export,version}.h \
    "$libdir/librovanta_client.so" \
    "$libdir"/cmake/Rovanta/Rovanta{Config,ConfigVersion,Targets,Targets-*}.cmake \
    "$libdir/pkgconfig/rovanta-client.pc" \
    "$dev_examples"/{CMakeLists.txt,line_follower.cpp,wall_avoider.cpp}

python_examples=/usr/share/doc/python3-rovanta/examples
expect_files python3-rovanta \
    /usr/lib/python3/dist-packages/rovanta/{__init__.py,__init__.pyi,py.typed} \
    "/usr/lib/python3/dist-packages/rovanta/_core.cpython-*.so" \
    "$python_examples"/{line_follower.py,wall_avoider.py}

for name in "${names[@]}"; do
    expect_files "$name" "/usr/share/doc/$name/"{copyright,changelog.gz,changelog.Debian.gz}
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

step "Build programs against the installed library, as a user without root rights"
# nobody, with an empty environment: only what the packages installed can be found.
student=nobody
student_dir=$(mktemp -d /tmp/rovanta-student.XXXXXX)
cp -r tools/package-check "$student_dir/consumer"
$sudo chown -R "$student" "$student_dir"
as_student() {
    $sudo runuser -u "$student" -- env -i PATH=/usr/bin:/bin HOME="$student_dir" "$@"
}
consumer=$student_dir/cmake/consumer
consumer_pc=$student_dir/consumer-pkg-config
as_student cmake -S "$student_dir/consumer" -B "$student_dir/cmake"
as_student cmake --build "$student_dir/cmake"
# shellcheck disable=SC2016 # expanded by the student's shell
as_student sh -c 'g++ -std=c++17 -Wall -Wextra -Werror -o "$1" "$2" \
                  $(pkg-config --cflags --libs rovanta-client)' \
    sh "$consumer_pc" "$student_dir/consumer/consumer.cpp"
as_student cmake -S "$dev_examples" -B "$student_dir/examples"
as_student cmake --build "$student_dir/examples"
for program in "$consumer" "$consumer_pc" "$student_dir"/examples/{line_follower,wall_avoider}; do
    # ldd may name the library through /lib, the link to /usr/lib.
    loaded=$(ldd "$program" | awk -v name="${library##*/}" '$1 == name { print $3 }')
    if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$library")" ]; then
        fail "$program loads ${loaded:-no} $library, not the installed one"
    fi
done
echo "Built through find_package and pkg-config, and the examples, as $student."

step "Drive robot-sim with the installed library and Python module, as $student"
robot=$student_dir/robot
sim_pid_file=$student_dir/robot-sim.pid
# robot-sim quits by itself after ten minutes, should this script be stopped hard.
# shellcheck disable=SC2016 # expanded by the student's shell
as_student sh -c 'echo $$ > "$1"; exec robot-sim --plain --unplug-after 600 --link "$2"' \
    sh "$sim_pid_file" "$robot" >"$student_dir/robot-sim.log" 2>&1 &
for _ in $(seq 300); do
    [ -L "$robot" ] && break
    sleep 0.1
done
[ -L "$robot" ] || { cat "$student_dir/robot-sim.log"; fail "robot-sim made no link"; }

for program in "$consumer" "$consumer_pc"; do
    shown=$(as_student "$program" "$robot") || fail "$program failed: $shown"
    echo "$(basename "$program"): $shown"
    [[ $shown =~ ^battery\ [0-9.]+\ V$ ]] || fail "$program did not read the battery"
done

module=$(as_student python3 -c "import rovanta; print(rovanta.__file__)") \
    || fail "python3 cannot import rovanta"
[[ $module == /usr/lib/python3/dist-packages/rovanta/* ]] \
    || fail "python3 imported rovanta from $module"
shown=$(as_student ROVANTA_PORT="$robot" python3 -c '
import os, rovanta
with rovanta.Robot(os.environ["ROVANTA_PORT"]) as robot:
    print("battery", robot.battery(), "V")') || fail "the Python program failed: $shown"
echo "python3: $shown"
[[ $shown =~ ^battery\ [0-9.]+\ V$ ]] || fail "the Python program did not read the battery"

# The example follows the line until Ctrl+C, then brakes and says "stopped". Ctrl+C comes
# once robot-sim has logged the example's frames, however long its start took. Without a
# terminal a background program starts with Ctrl+C ignored, so it is set back first.
follower_pid_file=$student_dir/follower.pid
frames_before=$(grep -c '^rx' "$student_dir/robot-sim.log" || true)
# shellcheck disable=SC2016 # expanded by the student's shell
as_student ROVANTA_PORT="$robot" sh -c \
    'echo $$ > "$1"; exec env --default-signal=INT python3 "$2"' \
    sh "$follower_pid_file" "$python_examples/line_follower.py" >"$student_dir/follower.out" 2>&1 &
follower=$!
for _ in $(seq 600); do
    [ -s "$follower_pid_file" ] \
        && [ "$(grep -c '^rx' "$student_dir/robot-sim.log")" -ge $((frames_before + 10)) ] \
        && break
    sleep 0.1
done
kill -INT "$(cat "$follower_pid_file")"
status=0
wait "$follower" || status=$?
shown=$(cat "$student_dir/follower.out")
[ "$status" -eq 0 ] || fail "the installed line_follower.py failed: $shown"
echo "line_follower.py: $shown"
[ "$shown" = stopped ] || fail "the installed line_follower.py did not stop on Ctrl+C"

step "Sandboxed runs of the installed examples, as $student and as root"
# The package brings bwrap; as root, robot-sim runs it as nobody, which must work too.
as_student robot-sim --check-sandbox || fail "no sandbox can be made as $student"
$sudo robot-sim --check-sandbox || fail "no sandbox can be made as root"
for program in "$python_examples/line_follower.py" "$student_dir/examples/line_follower"; do
    command=("$program")
    # The package's module is Debian's python3's, whatever python3 comes first on PATH.
    [[ $program == *.py ]] && command=(/usr/bin/python3 "$program")
    shown=$(as_student rovanta run --sandbox --for 5 -- "${command[@]}") \
        || fail "$program failed in the sandbox as $student: $shown"
    grep -qx "program: stopped at the time limit (time limit of 5 s reached)" <<<"$shown" \
        || fail "$program did not run to the time limit in the sandbox: $shown"
    shown=$($sudo rovanta run --sandbox --for 5 -- "${command[@]}") \
        || fail "$program failed in the sandbox as root: $shown"
    grep -q "^program: stopped at the time limit" <<<"$shown" \
        || fail "$program did not run to the time limit in the sandbox as root: $shown"
    echo "$(basename "$program"): ran in the sandbox as $student and as root."
done

step "The packages passed every check"
