#!/usr/bin/env bash
# Regenerates docs/import-window.png (a file with problem rows),
# docs/export-window.png (the HTML kind) and docs/csv-formats.png (the CSV
# Formats editor) under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target import_export_demo >/dev/null
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
for shot in import:import-window export:export-window formats:csv-formats; do
  mode=${shot%%:*} name=${shot#*:}
  XDG_CONFIG_HOME=$profile HOME=$profile \
    "$here/scripts/screenshot.sh" "$here/docs/$name.png" --settle 3 -- \
    "$here/build/tests/import_export_demo" "$mode" "$profile" >/dev/null
  echo "wrote docs/$name.png"
done
