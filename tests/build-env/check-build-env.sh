#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Sources build/env.sh in an empty environment and checks what a user of the build then
# meets: each program found in the build (not an installed copy), rovanta --version,
# import rovanta from the build (skipped when the module is not built) and man -w
# rovanta finding the build's page (skipped without man-db).
# CTest gives ENV_SH, BUILD_DIR, PROGRAMS (the names), each one's path in
# ROVANTA_TEST_<NAME>, PYTHON_MODULE (ON when built) and VERSION.
failures=0

# Runs a shell command after sourcing env.sh, in an environment holding nothing else.
in_build_env() {
    # shellcheck disable=SC2016 # expanded by the inner shell
    env -i PATH=/usr/bin:/bin sh -c '. "$1" && eval "$2"' sh "$ENV_SH" "$1" 2>&1
}

# check NAME COMMAND EXPECTED: the command's output must match EXPECTED, a shell pattern.
check() {
    got=$(in_build_env "$2")
    # shellcheck disable=SC2254 # EXPECTED is a pattern
    case $got in
    $3) echo "ok   $1" ;;
    *) echo "FAIL $1: \`$2\` gave \"$got\", expected \"$3\""
       failures=$((failures + 1)) ;;
    esac
}

for program in $PROGRAMS; do
    variable=ROVANTA_TEST_$(echo "$program" | tr 'a-z-' 'A-Z_')
    built=""
    eval "built=\${$variable:?$variable is not set}"
    check "PATH finds the build's $program" "command -v $program" "$built"
done
check "rovanta --version" "rovanta --version" "rovanta $VERSION"

if [ "$PYTHON_MODULE" = ON ]; then
    check "import rovanta from the build" \
        "python3 -c 'import rovanta; print(rovanta.__file__)'" "$BUILD_DIR/python/*"
else
    echo "skip import rovanta: the Python module is not built"
fi

if command -v man >/dev/null; then
    check "man -w rovanta finds the build's page" "man -w rovanta" \
        "$BUILD_DIR/packaging/man/man1/rovanta.1*"
else
    echo "skip man -w rovanta: man-db is not installed"
fi

[ "$failures" -eq 0 ]
