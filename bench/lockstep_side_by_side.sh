#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The C++ example line follower for 60 s of simulated time round the oval through
# rovanta run, ROUNDS times back to back for each build given, in turns, so that each
# round meets the same load on the machine. Each build runs with its own robot-sim,
# client library and example. Prints each run's times real time, and each build's
# lowest, median and highest.
#
#   bench/lockstep_side_by_side.sh ROUNDS NAME=BUILD-FOLDER [RUN-OPTION...]...
#
# e.g. a build of an earlier commit against this one, and this one unpinned:
#   bench/lockstep_side_by_side.sh 15 "before=old/build" "after=build" \
#       "after-any-core=build --cpu-core any"
set -eu

rounds=$1
shift
times=$(mktemp)
trap 'rm -f "$times"' EXIT

for round in $(seq 1 "$rounds"); do
    for build in "$@"; do
        name=${build%%=*}
        command=${build#*=}
        folder=${command%% *}
        options=${command#"$folder"}
        folder=$(cd "$folder" && pwd)
        # shellcheck disable=SC2086 # the options' words
        wall=$(ROVANTA_ROBOT_SIM="$folder/tools/robot-sim/robot-sim" \
            "$folder/tools/rovanta/rovanta" run --world oval --for 60 $options \
            -- "$folder/examples/line_follower" 2>/dev/null | sed -n 's/^wall time: \([0-9.]*\) s$/\1/p')
        factor=$(awk -v w="$wall" 'BEGIN { printf "%.0f", 60 / w }')
        echo "$name $round ${wall}s ${factor}x"
        echo "$name $factor" >>"$times"
    done
done

echo
echo "build lowest median highest (times real time)"
for build in "$@"; do
    name=${build%%=*}
    grep "^$name " "$times" | cut -d' ' -f2 | sort -n | awk -v name="$name" '
        { t[NR] = $1 }
        END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
              printf "%s %d %d %d\n", name, t[1], m, t[NR] }'
done
