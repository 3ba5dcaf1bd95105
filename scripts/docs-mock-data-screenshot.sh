#!/usr/bin/env bash
# Regenerates docs/mock-data.png: the Generate Data window on a PostgreSQL
# table with a foreign key, unique and CHECK columns, under Xvfb. Starts a
# throwaway PostgreSQL (tests/peers/peer.sh) for the run and stops it after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target mock_demo >/dev/null
. "$here/scripts/lib/docs_profile.sh"
start_postgres
XDG_CONFIG_HOME=$profile QUILVANE_PEERS_DIR=$peers "$here/scripts/screenshot.sh" "$here/docs/mock-data.png" \
  --settle 4 -- "$here/build/tests/mock_demo" >/dev/null
echo "wrote docs/mock-data.png"
