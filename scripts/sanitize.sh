#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own and runs the whole
# test suite there, with the same fixtures as the normal run.
#   sanitize.sh [--build-only | --test-only] [extra ctest arguments, e.g. -R tst_hostile]
# The folder is build-asan beside the sources unless TARNWICK_ASAN_BUILD_DIR
# names another. It is built with clang, as the normal build is;
# TARNWICK_ASAN_COMPILER=gcc builds a new folder with GCC instead. A folder
# keeps the compiler it was made with.
# scripts/test.sh builds with --build-only while the normal suite runs and
# tests with --test-only afterwards; TARNWICK_TEST_JOBS tests run at once
# (three by default, as there).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_ASAN_BUILD_DIR:-$top/build-asan}
. "$top/scripts/timing.sh"

step=all
case "${1:-}" in
--build-only) step=build; shift ;;
--test-only) step=test; shift ;;
esac

if [ "$step" != test ]; then
    # Light optimisation and debug info keep this second build quick while the
    # sanitizers still see every access.
    compiler=()
    case "${TARNWICK_ASAN_COMPILER:-clang}" in
    gcc) [ -f "$build/CMakeCache.txt" ] || compiler=(-DCMAKE_CXX_COMPILER=g++) ;;
    clang) [ -f "$build/CMakeCache.txt" ] || compiler=(-DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "TARNWICK_ASAN_COMPILER: gcc or clang" >&2; exit 2 ;;
    esac
    cmake_configure -S "$top" -B "$build" "${compiler[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
        -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF
    cmake --build "$build" -j2
fi
[ "$step" != build ] || exit 0

# Leaks are looked for; the libraries underneath keep a few allocations for
# the life of the process, and tests/lsan.supp names those, and only those.
# allocator_may_return_null: libraries below (SimpleIni, Qt's image readers)
# ask for memory with nothrow allocations and handle a null answer; a request
# too large to be met must get that answer rather than end the process.
# Every other error ends the test that meets it.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:allocator_may_return_null=1:strict_init_order=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j"${TARNWICK_TEST_JOBS:-3}" "$@"
