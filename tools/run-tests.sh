#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs on Debian 12 (when it is missing), then builds and runs
# every test headless through the CMake presets: the portable core built to WebAssembly
# (wasm), which the next suites compare with the native build; the Qt 5 suite (default),
# the same suite with sanitizers (asan), the Qt 6 suite (qt6), and a bounded run of each
# fuzz target (fuzz). Used by developers and by CI.
#   tools/run-tests.sh           everything
#   tools/run-tests.sh --quick   the Qt 5 suite only (without a WebAssembly build, its
#                                comparison with it is skipped)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh

quick=false
[ "${1:-}" = "--quick" ] && quick=true

if $quick; then
    install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
else
    install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${QT6_PACKAGES[@]}" \
        "${FUZZ_PACKAGES[@]}" "${EMSCRIPTEN_PACKAGES[@]}"
fi

jobs=$(nproc)
run_suite() {
    echo "== Test suite, preset $1"
    cmake --preset "$1"
    cmake --build --preset "$1" -j"$jobs"
    ctest --preset "$1" -j"$jobs"
}

if ! $quick; then
    echo "== The portable core to WebAssembly, preset wasm"
    cmake --preset wasm
    cmake --build --preset wasm -j"$jobs"
    export ROVANTA_REQUIRE_WASM=1
    # The browser edition is built and tried in chromium, with the simulator's module.
    export ROVANTA_REQUIRE_WEB=1
fi
run_suite default
$quick && exit 0

./tools/run-sanitized-tests.sh
run_suite qt6
echo "== Fuzzing, 30 seconds a target"
./tools/run-fuzz.sh 30
