#!/usr/bin/env bash
# Regenerates docs/compare-structure.png (the structure compare window) and
# docs/compare-data.png (a finished data compare with its differences) from
# fixture tables, under Xvfb. No database is needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target compare_demo >/dev/null
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# The window draws on input: a pointer move beside the window gives it its
# frames once it is mapped, and no cell's tooltip is up in the picture.
for mode in structure data; do
  XDG_CONFIG_HOME=$profile HOME=$profile \
    "$here/scripts/screenshot.sh" "$here/docs/compare-$mode.png" --settle 4 -- bash -c '
"$0" "$1" & pid=$!
trap "kill \$pid" TERM
sleep 1.5; xdotool mousemove 1210 300; sleep 0.3; xdotool mousemove 1215 305
wait $pid' "$here/build/tests/compare_demo" "$mode" >/dev/null
  echo "wrote docs/compare-$mode.png"
done
