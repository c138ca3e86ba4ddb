#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (when it is missing), builds the panel
# and runs every test headless. Used by developers and by CI alike.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$jobs"
