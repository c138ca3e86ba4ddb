#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the C++ examples on their own, from examples/CMakeLists.txt, the four ways a
# student may: against this build folder once env.sh is sourced, and against the
# library installed into a temporary prefix (cmake --install), each through
# find_package(Rovanta) and through pkg-config. Each example built must load the
# library it was built against, and run: without a robot it says it cannot open the
# port. CTest gives ENV_SH, BUILD_DIR, EXAMPLES (the examples' source folder), CMAKE,
# CXX (the project's compiler), LIBRARY (the build's library file) and LINK_FLAGS
# (what a program linking the library needs besides, as the sanitizers' runtime).
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/rovanta-examples.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# build NAME SETUP SOURCE PKG_CONFIG EXPECTED_LIBRARY: configures and builds SOURCE in
# an environment holding only PATH and what the shell command SETUP sets, then checks
# what each example loads and says.
build() {
    folder=$work/$1
    # shellcheck disable=SC2016 # expanded by the inner shell
    if ! env -i PATH=/usr/bin:/bin sh -c '
            eval "$1" && "$2" -S "$3" -B "$4" -DCMAKE_CXX_COMPILER="$5" \
                -DROVANTA_PKG_CONFIG="$6" -DCMAKE_EXE_LINKER_FLAGS="$7" \
            && "$2" --build "$4"' \
            sh "$2" "$CMAKE" "$3" "$folder" "$CXX" "$4" "$LINK_FLAGS" \
            >"$folder.log" 2>&1; then
        cat "$folder.log"
        fail "$1: the examples did not build"
        return
    fi
    for example in line_follower wall_avoider; do
        program=$folder/$example
        loaded=$(env -i ldd "$program" | awk '$1 ~ /^librovanta_client/ { print $3 }')
        if [ "$(realpath "$loaded" 2>/dev/null)" != "$(realpath "$5")" ]; then
            fail "$1: $example loads \"$loaded\", not $5"
            continue
        fi
        said=$(env -i "$program" /no/such/port 2>&1)
        case $said in
        "cannot open /no/such/port"*) echo "ok   $1: $example" ;;
        *) fail "$1: $example /no/such/port said \"$said\"" ;;
        esac
    done
}

build build-folder-cmake ". '$ENV_SH'" "$EXAMPLES" OFF "$LIBRARY"
build build-folder-pkg-config ". '$ENV_SH'" "$EXAMPLES" ON "$LIBRARY"

for component in client development; do
    "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" --component "$component" \
        >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
done
installed=$(find "$prefix" -name "$(basename "$LIBRARY")" -type f | head -n 1)
# The examples as the development files install them, beside their CMakeLists.txt.
installed_examples=$(dirname "$(find "$prefix" -path '*/examples/CMakeLists.txt' | head -n 1)")
build install-cmake "export CMAKE_PREFIX_PATH='$prefix'" "$installed_examples" OFF \
    "$installed"
build install-pkg-config \
    "export PKG_CONFIG_PATH='$(dirname "$(find "$prefix" -name rovanta-client.pc)")'" \
    "$installed_examples" ON "$installed"

[ "$failures" -eq 0 ]
