#!/usr/bin/env bash
# Builds the fuzz targets with clang in a build folder of their own and runs
# each for the given number of seconds (default 30): the cue file decoder and
# store for that long, the remote control's packet handler and the MIDI
# parser for at most 20 s of it (TARNWICK_OSC_FUZZ_SECONDS sets it outright). Exits non-zero when a
# target crashes; the crashing input is kept in the build folder.
#   fuzz.sh [seconds]
#   fuzz.sh --build-only   builds the targets and runs nothing
set -eu
secs=${1:-30}
build_only=0
[ "$secs" = --build-only ] && build_only=1 secs=0
case "$secs" in ''|*[!0-9]*) echo "usage: fuzz.sh [seconds | --build-only]" >&2; exit 2 ;; esac
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_FUZZ_BUILD_DIR:-$top/build-fuzz}
. "$top/scripts/timing.sh"

CC=clang CXX=clang++ cmake_configure -S "$top/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2 >/dev/null
[ "$build_only" -eq 0 ] || exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The store flushes every change; on a memory file system that costs little.
scratch=$work
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=$(mktemp -d /dev/shm/tarnwick-fuzz.XXXXXX)
    trap 'rm -rf "$work" "$scratch"' EXIT
fi

osc_secs=${TARNWICK_OSC_FUZZ_SECONDS:-$((secs < 20 ? secs : 20))}

# name:longest input:seconds
targets="cuerecord:400:$secs cuestore:4096:$secs oscpacket:4098:$osc_secs midiparser:1024:$osc_secs"

# The targets run side by side, each in one process: the run takes as long as
# the longest of them rather than their sum.
for target in $targets; do
    name=${target%%:*}
    rest=${target#*:}
    maxlen=${rest%%:*}
    tsecs=${rest##*:}
    mkdir -p "$work/$name" "$build/artifacts"
    # New inputs go to the first folder; the committed seeds stay untouched.
    (
        set +e
        TMPDIR=$scratch "$build/fuzz_$name" -max_total_time="$tsecs" -max_len="$maxlen" -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$name-" "$work/$name" "$top/fuzz/corpus/$name" >"$work/$name.log" 2>&1
        echo $? >"$work/$name.rc"
    ) &
done
wait

failed=0
for target in $targets; do
    name=${target%%:*}
    tsecs=${target##*:}
    log="$work/$name.log"
    rc=$(cat "$work/$name.rc")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    if [ "$rc" -ne 0 ]; then
        echo "fuzz_$name: FAILED (exit $rc) after ${runs:-?} executions"
        grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 20 || tail -n 30 "$log"
        failed=1
    else
        echo "fuzz_$name: ${runs:-?} executions in ${took:-$tsecs} s, no crash"
    fi
done
exit $failed
