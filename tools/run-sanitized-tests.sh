#!/usr/bin/env bash
# Builds the panel and every test with AddressSanitizer, UndefinedBehaviorSanitizer and
# leak checks (in build-asan), and runs the tests headless. Any sanitizer report ends the
# test that caused it with an error, so the run fails. Used by developers and by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-packages.sh
install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

build=${1:-build-asan}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DROVANTA_SANITIZE=ON
cmake --build "$build" -j"$jobs"

# fast_unwind_on_malloc=0: Qt has no frame pointers, and the leak suppressions need
# whole stacks to tell Qt's own allocations from ours.
asan=detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:detect_stack_use_after_return=1
asan+=:strict_string_checks=1:check_initialization_order=1:strict_init_order=1
export ASAN_OPTIONS=$asan
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$jobs"
