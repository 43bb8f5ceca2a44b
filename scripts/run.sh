#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it on the demo show.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
build=${TARNWICK_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarnwick demo_show
exec "$build/app/tarnwick" "$build/demo/Demo Show.cue"
