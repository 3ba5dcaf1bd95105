#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to ctest
# (for example: -L mql).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
# The ThreadSanitizer tree for the tsan label (ctest would build it too, but
# inside one test's time limit and beside other tests).
QUILVANE_TSAN_DIR="$build-tsan" "$here/scripts/tsan.sh" build
cd "$build"
exec ctest --output-on-failure -j "$(nproc)" "$@"
