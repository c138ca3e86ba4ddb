#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# rovanta run --scope on a virtual X display: the run starts rovanta-scope (the one on
# PATH, this build's) following the run's record, and the scope tells on stderr that it
# saw the whole run to its end row (2 s, a sample every 10 ms). Once with --record, once with ROVANTA_SCOPE=1 and the
# record in a temporary file. The scopes, which stay open after the run, are ended by
# the pids rovanta run gives.
set -eu
dir=$(mktemp -d)
scopes=""
trap 'for pid in $scopes; do kill "$pid" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
PATH="$(dirname "$ROVANTA_TEST_ROVANTA_SCOPE"):$PATH"
ROVANTA_ROBOT_SIM=$ROVANTA_TEST_ROBOT_SIM
TMPDIR=$dir
export PATH ROVANTA_ROBOT_SIM TMPDIR

# Runs the line follower with rovanta run's OPTIONS, stderr to ERR; sets $record and
# adds the scope's pid to $scopes.
run() {
    err=$1
    shift
    "$ROVANTA_TEST_ROVANTA" run "$@" --for 2 -- "$ROVANTA_TEST_LINE_FOLLOWER" \
        >/dev/null 2>"$err"
    line=$(grep "^rovanta run: rovanta-scope (pid " "$err") || { cat "$err"; exit 1; }
    pid=${line#*pid }
    scopes="$scopes ${pid%%)*}"
    record=${line##* the record }
}

# Waits for the scope's line about the record's end (a failure bound, not a pace).
seen_end() {
    tries=0
    until grep -q "rovanta-scope: $(basename "$1"): 201 readings over 2.00 s, ended: time limit" "$2"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 1200 ]; then
            echo "no end seen by the scope in $2:"; cat "$2"
            return 1
        fi
        sleep 0.1
    done
}

run "$dir/err1" --scope --record "$dir/lap.csv"
[ "$record" = "$dir/lap.csv" ]
seen_end "$record" "$dir/err1"

ROVANTA_SCOPE=1 run "$dir/err2"
case $record in "$dir"/rovanta-run-*.csv) ;; *) echo "record $record"; exit 1 ;; esac
seen_end "$record" "$dir/err2"
echo "the scope followed both runs to their ends"
