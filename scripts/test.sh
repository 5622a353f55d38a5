#!/usr/bin/env bash
# Installs what is missing, builds everything (the benchmark programs too) and runs the whole test suite
# through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_deps.sh"
"$root/scripts/build.sh"
# The benchmark programs are built too (not run), so a change that breaks one fails here.
"$root/scripts/build.sh" --target benchmarks
cd "${MORVANE_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
