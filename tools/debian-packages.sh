# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the run and test scripts: the Debian 12 packages the project needs, and
# a function that installs the missing ones (as root, or through sudo).
# nodejs and npm: the browser edition's page (web/), bundled from npm's packages.
BUILD_PACKAGES=(cmake g++ make pkg-config ccache qtbase5-dev qtbase5-dev-tools
                libqt5serialport5-dev libqt5charts5-dev fonts-dejavu-core pybind11-dev
                python3-dev nlohmann-json3-dev nodejs npm)
# python3-jinja2: the performance report's renderer, tried on a sample among the tests.
# chromium: the grading report's page and the browser edition are tried in a real
# browser, headless (the latter driven by puppeteer-core, from npm, which needs nothing
# more).
# python3-mypy: the Python package's stubs are checked against it by mypy.stubtest.
# bubblewrap: robot-sim's sandbox (with prlimit and setpriv of util-linux, always there).
TEST_PACKAGES=(xvfb xauth python3 python3-jinja2 chromium python3-mypy bubblewrap)
# libqt6opengl6-dev: Qt6Charts's CMake files need Qt6OpenGL, and qt6-charts-dev does not pull it in.
QT6_PACKAGES=(qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libgl-dev
              libqt6opengl6-dev)
# The headless demo runs the panel on a virtual X display.
RUN_PACKAGES=(xvfb xauth)
PACKAGING_PACKAGES=(dpkg-dev desktop-file-utils appstream file lintian)
# Google Benchmark, callgrind for instruction counts, jq for the run's facts, and the
# report's renderer.
BENCH_PACKAGES=(libbenchmark-dev valgrind jq python3 python3-jinja2)
# clang with libFuzzer and the sanitizer runtimes; llvm for readable stack traces.
FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)
# The portable core to WebAssembly (the wasm preset), and the node that runs it for
# core_native_vs_wasm. Debian's emscripten brings its system libraries built, its
# toolchain (clang-14, lld-14, binaryen) and node-acorn, for its optimizer.
EMSCRIPTEN_PACKAGES=(emscripten nodejs)

# A node installed from elsewhere brings its own npm, which Debian's npm package
# conflicts with: npm is then there already.
provided_elsewhere() {
    [ "$1" = npm ] && command -v npm >/dev/null
}

install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" \
            || provided_elsewhere "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}
