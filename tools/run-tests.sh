#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (when it is missing), builds the panel
# and runs every test headless: the Qt 5 suite, the same suite built with sanitizers,
# the Qt 6 suite, and a bounded run of each fuzz target. Used by developers and by CI.
#   tools/run-tests.sh           everything
#   tools/run-tests.sh --quick   the Qt 5 suite only
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh

quick=false
[ "${1:-}" = "--quick" ] && quick=true

if $quick; then
    install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
else
    install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${QT6_PACKAGES[@]}" \
        "${FUZZ_PACKAGES[@]}"
fi

jobs=$(nproc)
run_suite() {
    local build=$1
    shift
    echo "== Test suite in $build"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build" -j"$jobs"
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$jobs"
}

run_suite build
$quick && exit 0

echo "== Test suite with sanitizers"
./tools/run-sanitized-tests.sh build-asan
run_suite build-qt6 -DROVANTA_QT6=ON
echo "== Fuzzing, 30 seconds a target"
./tools/run-fuzz.sh 30
