#!/usr/bin/env bash
# Where the test command's time goes: its phases (wall and processor time),
# the build steps and the tests that take longest, from the last run's build
# folders.
#   test-times.sh           prints the breakdown of the last scripts/test.sh
#   test-times.sh --clean   first runs scripts/test.sh in new build folders
#                           under a temporary folder, without a compiler
#                           cache, as a fresh machine would
#   test-times.sh --top N   the N slowest steps and tests (default 12)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
clean=0 count=12
while [ $# -gt 0 ]; do
    case "$1" in
    --clean) clean=1 ;;
    --top) count=${2:?}; shift ;;
    *) echo "usage: test-times.sh [--clean] [--top N]" >&2; exit 2 ;;
    esac
    shift
done

if [ "$clean" -eq 1 ]; then
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-times.XXXXXX")
    export TARNWICK_BUILD_DIR=$scratch/build TARNWICK_ASAN_BUILD_DIR=$scratch/build-asan
    export TARNWICK_FUZZ_BUILD_DIR=$scratch/build-fuzz CCACHE_DISABLE=1
    unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
    echo "== scripts/test.sh in $scratch (remove it when done)"
    status=0
    bash "$top/scripts/test.sh" >"$scratch/test.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { tail -n 40 "$scratch/test.log"; echo "scripts/test.sh failed ($status); the times so far:"; }
fi
build=${TARNWICK_BUILD_DIR:-$top/build}
asan=${TARNWICK_ASAN_BUILD_DIR:-$top/build-asan}
fuzz=${TARNWICK_FUZZ_BUILD_DIR:-$top/build-fuzz}

echo "== phases (seconds; cpu is user + system time of the processes the phase started; the idle_"
echo "   builds start beside ctest in the idle class and go on at the normal priority once it ends:"
echo "   wait_builds is the wait for them after ctest, its cpu theirs again; asan_build and fuzz_build"
echo "   redo them where the priority cannot be raised)"
if [ -f "$build/test-times.txt" ]; then
    printf '%-12s %8s %8s\n' phase wall cpu
    cat "$build/test-times.txt"
else
    echo "(none: $build/test-times.txt is written by scripts/test.sh)"
fi

# Ninja's log: start and end in ms per output; the last line of an output wins.
steps() {
    local dir=$1 label=$2
    [ -d "$dir" ] || { echo "($label: no build folder $dir)"; return; }
    [ -f "$dir/.ninja_log" ] || { echo "($label: no .ninja_log; a make build folder keeps no step times)"; return; }
    awk -v label="$label" -v count="$count" '
        /^#/ { next }
        { t[$4] = ($2 - $1) / 1000 }
        END {
            for (o in t) {
                kind = o ~ /\.(gch|pch)$/ ? "pch" : o ~ /\.o$/ ? "compile" : o ~ /\.a$/ ? "archive" : \
                       o ~ /(_autogen|\.moc$)/ ? "moc" : \
                       o ~ /(\.cpp$|\.h$|stamp$|\.ninja$|CMakeFiles)/ ? "other" : "link"
                n[kind]++; s[kind] += t[o]
            }
            printf "%s: ", label
            for (k in n) printf "%d %s steps %.0f s  ", n[k], k, s[k]
            printf "(step wall times, two at a time)\n"
            for (o in t) printf "%8.1f  %s\n", t[o], o | ("sort -rn | head -n " count)
            close("sort -rn | head -n " count)
        }' "$dir/.ninja_log"
}
echo
echo "== slowest build steps (wall seconds)"
steps "$build" build
steps "$asan" sanitizer-build
steps "$fuzz" fuzz-build

tests() {
    local dir=$1 label=$2 log=$1/Testing/Temporary/LastTest.log
    [ -f "$log" ] || { echo "($label: no test log)"; return; }
    awk -v label="$label" -v count="$count" '
        /^[0-9]+\/[0-9]+ Test: / { name = $3 }
        /^Test time = / { t[name] = $4; sum += $4 }
        END {
            printf "%s: %d tests, %.0f s summed over its tests\n", label, length(t), sum
            for (n in t) printf "%8.1f  %s\n", t[n], n | ("sort -rn | head -n " count)
            close("sort -rn | head -n " count)
        }' "$log"
}
echo
echo "== slowest tests (wall seconds)"
tests "$build" ctest
tests "$asan" sanitizer-ctest
