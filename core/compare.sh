#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs corerun natively and as WebAssembly on each script, and fails unless the two
# write the same bytes on standard output and on standard error and end with the same
# status. The wasm preset's build is brought up to date first, so that both are built
# from the same sources. Without that build the comparison is skipped (status 77),
# unless ROVANTA_REQUIRE_WASM=1.
#   compare.sh NATIVE_CORERUN WASM_BUILD_DIR OUTPUT_DIR SCRIPT...
# CMAKE, when set, is the cmake that builds.
set -uo pipefail
native=$1 wasm_build=$2 out=$3
shift 3

if [ ! -f "$wasm_build/CMakeCache.txt" ]; then
    missing="no WebAssembly build in $wasm_build (cmake --preset wasm)"
    if [ "${ROVANTA_REQUIRE_WASM:-}" = 1 ]; then
        echo "FAIL: $missing, which ROVANTA_REQUIRE_WASM=1 requires"
        exit 1
    fi
    echo "Skipped: $missing"
    exit 77
fi
mkdir -p "$out"
if ! "${CMAKE:-cmake}" --build "$wasm_build" --target corerun >"$out/wasm-build.log" 2>&1; then
    tail -n 30 "$out/wasm-build.log"
    echo "FAIL: the WebAssembly build failed (log: $out/wasm-build.log)"
    exit 1
fi
mapfile -t wasm <"$wasm_build/core/corerun-command"
echo "WebAssembly: ${wasm[*]} ($("${wasm[0]}" --version))"

failed=0
for script in "$@"; do
    name=$(basename "$script" .txt)
    "$native" <"$script" >"$out/$name.native.out" 2>"$out/$name.native.err"
    native_status=$?
    "${wasm[@]}" <"$script" >"$out/$name.wasm.out" 2>"$out/$name.wasm.err"
    wasm_status=$?
    result=same
    if [ ! -s "$out/$name.native.out" ]; then
        result="nothing written natively"
    elif [ $native_status != $wasm_status ]; then
        result="status $native_status natively, $wasm_status as WebAssembly"
    else
        for stream in out err; do
            difference=$(cmp "$out/$name.native.$stream" "$out/$name.wasm.$stream" 2>&1) \
                || result="std$stream differs: $difference"
        done
    fi
    echo "$name: $result ($(wc -c <"$out/$name.native.out") bytes, status $native_status)"
    [ "$result" = same ] || failed=1
done
[ $failed = 0 ] || echo "FAIL: the outputs are in $out"
exit $failed
