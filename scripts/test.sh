#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test:
# the CTest suite, a short fuzzing run of the cue file decoder and store and of
# the remote control's packet handler, and the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh --tests
build=${TARNWICK_BUILD_DIR:-$top/build}
# Line tables only: backtraces keep their lines, the two builds stay quick.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest --output-on-failure -j2 --timeout 600)

echo "== fuzzing the cue file decoder and store, the remote control's packet handler and the MIDI parser"
bash scripts/fuzz.sh "${TARNWICK_FUZZ_SECONDS:-30}"

echo "== the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
# The soak and the repeated closes measure time and memory; under the
# sanitizers they would only take longer. The model tests run fewer random
# sequences there: the sanitizers look for memory faults, not new sequences.
TARNWICK_MODEL_SEQUENCES=${TARNWICK_ASAN_MODEL_SEQUENCES:-500} \
TARNWICK_REAL_MODEL_SEQUENCES=${TARNWICK_ASAN_REAL_MODEL_SEQUENCES:-6} \
    bash scripts/sanitize.sh -E 'tst_soak|e2e_close'

