#!/usr/bin/env bash
# Builds the navigation walk (every page, sheet and dialog opened and closed in turn) with AddressSanitizer
# into build-asan/ and runs it once: a use after free, an overflow or a use out of scope fails it.
# Extra arguments go to the test program (e.g. --gtest_filter=...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${MORVANE_ASAN_BUILD_DIR:-$root/build-asan}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_SANITIZE=address \
    -DMORVANE_BUILD_BENCH=OFF
fi
MORVANE_BUILD_DIR="$build" "$root/scripts/build.sh" --target pages_walk_tests
export QT_QPA_PLATFORM=offscreen
export MORVANE_BIN_DIR="$build/bin"
# Leaks are reported too, except those of the system libraries underneath Qt (fonts, the session bus),
# which keep their caches until the process ends.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/asan_walk.supp:print_suppressions=0}"
exec "$build/bin/pages_walk_tests" "$@"
