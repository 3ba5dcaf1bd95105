#!/usr/bin/env bash
# Regenerates the grid's screenshots under Xvfb: docs/grid-rows.png (100,000
# rows with a find, a selection and staged edits), docs/grid-transposed.png
# (200 rows transposed) and docs/grid-wide.png (300 columns).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}
"$here/scripts/build.sh" --target grid_demo >/dev/null
for mode in rows transposed wide; do
  # The window draws on input: a pointer move away from the table gives it
  # its frames once it is mapped.
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
"$1" "$2" & pid=$!
for _ in $(seq 1 150); do xdotool search --onlyvisible --name "Quilvane grid" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1; xdotool mousemove 1270 5; sleep 0.5; xdotool mousemove 1275 8; sleep 1
import -window root "PNG24:$3"; kill $pid' shot "$build/tests/grid_demo" "$mode" "$here/docs/grid-$mode.png"
done
echo "wrote docs/grid-rows.png docs/grid-transposed.png docs/grid-wide.png"
