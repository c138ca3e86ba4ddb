#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks with the bench preset, runs each of them with its results written
# as JSON into build-bench/results, and renders docs/performance.md from those results
# through bench/performance.md.in. Benchmarks are not tests: a missed target is reported
# in the document, never a failure.
#
#   tools/run-benchmarks.sh                 build, measure (about five minutes), render
#   tools/run-benchmarks.sh --report-only   render the document from the last results
set -euo pipefail
cd "$(dirname "$0")/.."

out=$PWD/build-bench/results # absolute: the window benchmarks change their folder
bench=build-bench/bench

measure() {
    source tools/debian-packages.sh
    install_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j"$(nproc)"

    rm -rf "$out"
    mkdir -p "$out"
    export QT_QPA_PLATFORM=offscreen
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        export XDG_RUNTIME_DIR="$out/runtime"
        mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    fi
    local load_before
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)

    # Every Google Benchmark program: bench_NAME writes NAME.json.
    local program name
    for program in "$bench"/bench_*; do
        name=${program##*/bench_}
        [ -f "$program" ] && [ -x "$program" ] || continue
        [ "$name" != startup ] && [ "$name" != window ] || continue
        echo "$name (Google Benchmark)..."
        "$program" --benchmark_repetitions=5 --benchmark_min_time=0.2 \
            --benchmark_report_aggregates_only=true --benchmark_out_format=json \
            --benchmark_out="$out/$name.json" >"$out/$name.log" 2>&1
    done
    for run in 1 2 3; do
        echo "The window: start-up, pad, clicks, replies (timed, run $run of 3)..."
        "$bench/bench_window" --benchmark_out="$out/window.$run.json" 2>"$out/window.$run.log"
    done
    echo "Instructions of start-up, pad moves, clicks and replies (callgrind)..."
    for mode in panel bare text; do
        valgrind --tool=callgrind --callgrind-out-file="$out/startup.$mode.out" \
            "$bench/bench_startup" "$mode" >/dev/null 2>"$out/startup.$mode.log"
    done
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/count.out" \
        "$bench/bench_window" pad click replies --benchmark_out="$out/counts.json" \
        2>"$out/counts.log"
    python3 bench/render_report.py --callgrind "$out/callgrind.json" \
        "$out"/startup.*.out "$out"/count.out.*

    local commit
    commit=$(git rev-parse --short HEAD)
    [ -z "$(git status --porcelain)" ] || commit+=" (with uncommitted changes)"
    jq -n --arg date "$(date -u '+%Y-%m-%d %H:%M UTC')" --arg commit "$commit" \
        --arg cpu "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)" \
        --arg cores "$(nproc)" --arg kernel "$(uname -sr)" \
        --arg compiler "$(c++ --version | head -1)" --arg load_before "$load_before" \
        --arg load_after "$(cut -d' ' -f1-3 /proc/loadavg)" \
        '{context: $ARGS.named, benchmarks: []}' >"$out/run.json"
}

[ "${1:-}" = "--report-only" ] || measure
python3 bench/render_report.py bench/performance.md.in "$out"/*.json -o docs/performance.md
echo "Wrote docs/performance.md"
