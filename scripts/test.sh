#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to ctest
# (for example: -L mql).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
cd "$build"
exec ctest --output-on-failure -j "$(nproc)" "$@"
