#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the panel and every test with AddressSanitizer, UndefinedBehaviorSanitizer and
# leak checks (the asan preset, in build-asan), and runs the tests headless with the
# sanitizer options of the asan test preset. Any sanitizer report ends the test that
# caused it with an error, so the run fails. Used by developers and by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake --preset asan
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)"
