#!/usr/bin/env bash
# Configures and builds into ./build (or $QUILVANE_BUILD_DIR): with no
# arguments the program, its tests, the benchmarks and the screenshot
# programs; with arguments, what they name (for example --target quilvane).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if (($#)); then
  cmake --build "$build" "$@"
else
  cmake --build "$build" --target all extras
fi
