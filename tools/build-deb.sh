#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages on Debian 12 (rovanta-panel with robot-sim, rovanta-scope
# and rovanta-port-doctor; librovanta-client0, librovanta-client-dev and
# python3-rovanta), installing what the build needs when it is missing:
#
#   ./tools/build-deb.sh [cmake options...]      e.g. -DROVANTA_QT6=ON
#
# The programs are built as Debian builds its own Qt programs: CMake's build type
# "None" with the flags of dpkg-buildflags and every hardening feature (stack
# protector, fortified functions, format-security errors, read-only relocations bound
# at start, position-independent executables); CPack strips the debug symbols.
#
# The packages go into the folder dist/ (or $DEB_OUTPUT_DIR); the build into
# build-deb/ (or $DEB_BUILD_DIR). The lines after "Packages built:", the last ones
# printed, are the paths of the .deb files, one per line.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh
install_packages "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

build_dir=${DEB_BUILD_DIR:-build-deb}
output_dir=${DEB_OUTPUT_DIR:-dist}

# CMake takes no CPPFLAGS, so the preprocessor's flags (_FORTIFY_SOURCE) join the
# compiler's, as debhelper does for CMake projects.
# ROVANTA_REQUIRE_PYTHON: no package set without python3-rovanta; ROVANTA_DEBIAN_PACKAGE:
# the Debian changelog and lintian overrides, which a plain install leaves out.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DROVANTA_TESTS=OFF \
    -DROVANTA_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DROVANTA_DEBIAN_PACKAGE=ON -DROVANTA_REQUIRE_PYTHON=ON \
    -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" "$@"
cmake --build "$build_dir" -j"$(nproc)"

# CPack writes into a folder of its own, so that only this build's packages are listed.
packages_dir="$build_dir/packages"
rm -rf "$packages_dir"
cpack --config "$build_dir/CPackConfig.cmake" -B "$packages_dir"
mkdir -p "$output_dir"
debs=()
for built in "$packages_dir"/*.deb; do
    name=$(dpkg-deb --field "$built" Package)
    rm -f "$output_dir/${name}"_*.deb
    mv "$built" "$output_dir/"
    debs+=("$output_dir/$(basename "$built")")
done
rm -rf "$packages_dir"

for deb in "${debs[@]}"; do
    echo "Built $deb:"
    dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
done
echo "Packages built:"
printf '%s\n' "${debs[@]}"
