#!/usr/bin/env bash
# Regenerates the grid's screenshots under Xvfb: docs/grid-rows.png (100,000
# rows with a find, a selection and staged edits), docs/grid-transposed.png
# (200 rows transposed) and docs/grid-wide.png (300 columns).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}
"$here/scripts/build.sh" --target grid_demo >/dev/null
for mode in rows transposed wide; do
  "$here/scripts/screenshot.sh" "$here/docs/grid-$mode.png" --settle 2 -- "$build/tests/grid_demo" "$mode" >/dev/null
done
echo "wrote docs/grid-rows.png docs/grid-transposed.png docs/grid-wide.png"
