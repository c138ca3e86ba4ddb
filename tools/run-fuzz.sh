#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with the fuzz preset (clang, libFuzzer, in build-fuzz), replays
# their seed inputs (ctest --preset fuzz), and runs each one for
# a bounded time from its seed inputs in fuzz/corpus/<target>. Any crash, sanitizer
# report, leak or input that takes longer than ten seconds fails the run; libFuzzer keeps
# the input that did it in build-fuzz/artifacts/<target>/, to be turned into a test case.
# Usage: tools/run-fuzz.sh [SECONDS per target, default 30] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh
install_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_replies fuzz_limits fuzz_lcdtext fuzz_framereader fuzz_client_replies)

build=build-fuzz
cmake --preset fuzz
cmake --build --preset fuzz -j"$(nproc)" --target "${targets[@]}"
ctest --preset fuzz -R "^($(IFS='|'; echo "${targets[*]}"))_seeds\$"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"     # grows with what the runs find; the seeds stay
    artifacts="$build/artifacts/$target/"
    log="$build/$target.log"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$artifacts")
    [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
    mkdir -p "$corpus" "$artifacts"
    echo "== $target: ${seconds}s"
    if "$build/fuzz/$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || true
    else
        tail -n 40 "$log"
        echo "!! $target failed; the input is in $artifacts (full log: $log)"
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}"
    exit 1
fi
echo "No faults found."
