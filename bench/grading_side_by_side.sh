#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# rovanta grade on a class of 30 copies of examples/line_follower.py, 5 seeds of the
# line-lap challenge (4 variants: 600 runs of 60 s of simulated time) at --jobs 2, for
# each grader given, in turns, so that each round meets the same load on the machine.
# Each build grades with its own robot-sim and Python module. Prints each grading's wall
# time, and each build's median.
#
#   bench/grading_side_by_side.sh ROUNDS NAME=BUILD-FOLDER [GRADE-OPTION...]...
#
# e.g. a build of an earlier commit against this one, sandboxed and not, on two cores:
#   taskset -c 4,5 bench/grading_side_by_side.sh 3 "before=old/build" \
#       "after=build --unsandboxed" "sandboxed=build"
set -eu

rounds=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/class"
for i in $(seq -w 1 30); do
    cp "$here/examples/line_follower.py" "$work/class/student$i.py"
done

for round in $(seq 1 "$rounds"); do
    for grader in "$@"; do
        name=${grader%%=*}
        command=${grader#*=}
        folder=${command%% *}
        options=${command#"$folder"}
        folder=$(cd "$folder" && pwd)
        rm -rf "$work/out"
        start=$(date +%s.%N)
        # shellcheck disable=SC2086 # the options' words
        ROVANTA_ROBOT_SIM="$folder/tools/robot-sim/robot-sim" PYTHONPATH="$folder/python" \
            "$folder/tools/rovanta/rovanta" grade line-lap "$work"/class/*.py --seeds 1,2,3,4,5 --jobs 2 \
            --out "$work/out" $options >"$work/stdout" 2>"$work/stderr" || {
            echo "$name: rovanta grade failed:" >&2
            cat "$work/stderr" >&2
            exit 1
        }
        end=$(date +%s.%N)
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
        echo "$name $round $seconds $(head -c 60 "$work/stdout")"
        echo "$name $seconds" >>"$work/times"
    done
done

echo
echo "grader median_s runs_per_s"
for grader in "$@"; do
    name=${grader%%=*}
    grep "^$name " "$work/times" | cut -d' ' -f2 | sort -n | awk -v name="$name" '
        { t[NR] = $1 }
        END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
              printf "%s %.1f %.2f\n", name, m, 600 / m }'
done
