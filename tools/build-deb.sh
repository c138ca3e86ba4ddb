#!/usr/bin/env bash
# Builds the Debian package of the panel (with robot-sim and rovanta-port-doctor) on
# Debian 12, installing what the build needs when it is missing:
#
#   ./tools/build-deb.sh [cmake options...]      e.g. -DROVANTA_QT6=ON
#
# The package goes into the folder dist/ (or $DEB_OUTPUT_DIR); the build into
# build-deb/ (or $DEB_BUILD_DIR). The last line printed is the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh
install_packages "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

build_dir=${DEB_BUILD_DIR:-build-deb}
output_dir=${DEB_OUTPUT_DIR:-dist}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DROVANTA_TESTS=OFF \
    -DROVANTA_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr "$@"
cmake --build "$build_dir" -j"$(nproc)"
mkdir -p "$output_dir"
rm -f "$output_dir"/rovanta-panel_*.deb
cpack --config "$build_dir/CPackConfig.cmake" -B "$output_dir"
rm -rf "$output_dir/_CPack_Packages"

deb=$(ls "$output_dir"/rovanta-panel_*.deb)
echo "Built $deb:"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
echo "$deb"
