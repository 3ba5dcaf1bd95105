#!/usr/bin/env bash
# Regenerates docs/er-diagram.png: the ER window with a 30-table diagram and
# one table selected, under Xvfb. No database is needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target er_demo >/dev/null
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
XDG_CONFIG_HOME=$profile HOME=$profile \
  "$here/scripts/screenshot.sh" "$here/docs/er-diagram.png" --settle 4 -- "$here/build/tests/er_demo" >/dev/null
echo "wrote docs/er-diagram.png"
