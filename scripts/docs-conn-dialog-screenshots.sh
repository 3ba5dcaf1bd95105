#!/usr/bin/env bash
# Regenerates docs/conn-dialog-<engine>.png: the connection dialog on a new
# connection of each engine (General tab) over the main window, under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target conn_dialog_demo >/dev/null
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
for engine in Postgres MySql MariaDb Oracle MsSql Snowflake Sqlite DuckDb MongoDb Odbc; do
  name=$(echo "$engine" | tr '[:upper:]' '[:lower:]')
  XDG_CONFIG_HOME=$profile "$here/scripts/screenshot.sh" "$here/docs/conn-dialog-$name.png" --settle 5 \
    -- "$here/build/tests/conn_dialog_demo" "$engine" >/dev/null
  echo "wrote docs/conn-dialog-$name.png"
done
