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
# The failing input as the log names it, shown in full so that it can be replayed
# from the CI output alone.
report_input() {
    local target=$1 log=$2 input
    input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "!! $target failed (full log: $log)"
    if [ -z "$input" ] || [ ! -f "$input" ]; then
        echo "!! libFuzzer wrote no input; see the log above"
        return
    fi
    local size shown
    size=$(stat -c %s "$input")
    shown=$(head -c 4096 "$input" | base64 -w 0)
    echo "!! input: $input ($size bytes$([ "$size" -le 4096 ] || echo ", the first 4096 shown"))"
    echo "!! hex:    $(head -c 4096 "$input" | od -An -v -tx1 | tr -d ' \n')"
    echo "!! base64: $shown"
    echo "!! reproduce on a checkout of this commit:"
    echo "!!   cmake --preset fuzz && cmake --build --preset fuzz --target $target"
    echo "!!   echo '$shown' | base64 -d > input.bin && $build/fuzz/$target input.bin"
}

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
        report_input "$target" "$log"
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}"
    exit 1
fi
echo "No faults found."
