#!/usr/bin/env bash
# Regenerates docs/designer-new-sqlite.png (a new SQLite table with two
# columns and a key) and docs/designer-keys.png (an existing PostgreSQL table
# on the Keys tab) under Xvfb. Starts a throwaway PostgreSQL
# (tests/peers/peer.sh) for the second and stops it after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target designer_demo >/dev/null
. "$here/scripts/lib/docs_profile.sh"
XDG_CONFIG_HOME=$profile "$here/scripts/screenshot.sh" "$here/docs/designer-new-sqlite.png" --settle 3 \
  -- "$here/build/tests/designer_demo" new-sqlite "$profile/shop.sqlite" >/dev/null
echo "wrote docs/designer-new-sqlite.png"
start_postgres
QUILVANE_PEERS_DIR=$peers XDG_CONFIG_HOME=$profile "$here/scripts/screenshot.sh" "$here/docs/designer-keys.png" \
  --settle 5 -- "$here/build/tests/designer_demo" keys >/dev/null
echo "wrote docs/designer-keys.png"
