#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test:
# the CTest suite, a short fuzzing run of the cue file decoder and store and of
# the remote control's packet handler, and the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Most of the CTest suite waits on real time (sounds playing, a soak, the
# program under a virtual X server) and leaves the processors idle, so the
# sanitizer and fuzzing builds start meanwhile, in the idle scheduling class:
# they take only what the tests leave and cannot slow a timed check. When the
# suite ends they are raised to the normal priority where they stand. Each phase's wall
# and processor time goes to test-times.txt in the build folder;
# scripts/test-times.sh prints it with the slowest build steps and tests.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh --tests
build=$(realpath -m "${TARNWICK_BUILD_DIR:-$top/build}")
asan_build=$(realpath -m "${TARNWICK_ASAN_BUILD_DIR:-$top/build-asan}")
fuzz_build=$(realpath -m "${TARNWICK_FUZZ_BUILD_DIR:-$top/build-fuzz}")
export TARNWICK_ASAN_BUILD_DIR=$asan_build TARNWICK_FUZZ_BUILD_DIR=$fuzz_build
. scripts/timing.sh

mkdir -p "$build"
timing_start "$build/test-times.txt"

# Line tables only: backtraces keep their lines, the two builds stay quick.
timed configure cmake_configure -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTARNWICK_BENCH=OFF
timed build cmake --build "$build" -j"$(nproc)"

# The second builds, in the background and below every test in priority; a
# session of their own, so that a stop or a failure here ends them all.
second_builds() { # phase-name-prefix
    timed "${1}asan_build" bash scripts/sanitize.sh --build-only
    timed "${1}fuzz_build" bash scripts/fuzz.sh --build-only
}
background_log=$build/test-background-builds.log
setsid bash -c 'set -eu
    . scripts/timing.sh
    idle_self
    timed idle_asan_build bash scripts/sanitize.sh --build-only
    timed idle_fuzz_build bash scripts/fuzz.sh --build-only' >"$background_log" 2>&1 &
background=$!
trap 'kill -- -$background 2>/dev/null || true' EXIT

# Three tests at a time on two processors: most of them wait on sounds, a
# virtual display or a soak's clock and leave the processors idle.
(cd "$build" && timed ctest ctest --output-on-failure -j"${TARNWICK_TEST_JOBS:-3}" --timeout 600)

# An idle-class process may wait for a processor as long as anything else
# runs (on a shared machine, for good): what is left of the builds goes on at
# the normal priority, where it stands. Where this user may not raise a
# priority, the builds restart at it from where they were, losing only the
# steps under way.
if kill -0 "$background" 2>/dev/null; then
    if raise_group "$background"; then
        if ! timed wait_builds wait "$background"; then
            trap - EXIT
            echo "== the sanitizer or fuzzing build failed:" >&2
            tail -n 60 "$background_log" >&2
            exit 1
        fi
        trap - EXIT
    else
        kill -- -"$background" 2>/dev/null || true
        wait "$background" 2>/dev/null || true
        trap - EXIT
        second_builds ""
    fi
else
    trap - EXIT
    if ! wait "$background"; then
        echo "== the sanitizer or fuzzing build failed:" >&2
        tail -n 60 "$background_log" >&2
        exit 1
    fi
fi

echo "== fuzzing the cue file decoder and store, the remote control's packet handler and the MIDI parser"
timed fuzz bash scripts/fuzz.sh "${TARNWICK_FUZZ_SECONDS:-30}"

echo "== the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
# The soak and the repeated closes measure time and memory; under the
# sanitizers they would only take longer. The model tests run fewer random
# sequences there: the sanitizers look for memory faults, not new sequences.
TARNWICK_MODEL_SEQUENCES=${TARNWICK_ASAN_MODEL_SEQUENCES:-500} \
TARNWICK_REAL_MODEL_SEQUENCES=${TARNWICK_ASAN_REAL_MODEL_SEQUENCES:-6} \
    timed asan_ctest bash scripts/sanitize.sh --test-only -E 'tst_soak|e2e_close'
timing_total
