#!/usr/bin/env bash
# Regenerates docs/dump-window.png: the dump window after a finished
# PostgreSQL dump, with its log, under Xvfb. Starts a throwaway PostgreSQL
# (tests/peers/peer.sh) for the run and stops it after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target dump_demo >/dev/null
. "$here/scripts/lib/docs_profile.sh"
start_postgres
mkdir -p "$profile/dumps"
QUILVANE_PEERS_DIR=$peers XDG_CONFIG_HOME=$profile HOME=$profile \
  "$here/scripts/screenshot.sh" "$here/docs/dump-window.png" --settle 6 -- "$here/build/tests/dump_demo" "$profile/dumps" >/dev/null
echo "wrote docs/dump-window.png"
