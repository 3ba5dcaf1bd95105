#!/usr/bin/env bash
# Regenerates docs/explorer-tree.png: the explorer with a PostgreSQL, a
# SQLite and the Local connection opened down to their objects.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target explorer_tree_demo >/dev/null
peers=$(mktemp -d)
profile=$(mktemp -d)
trap '"$here/tests/peers/peer.sh" stop postgres "$peers" >/dev/null 2>&1 || true; rm -rf "$peers" "$profile"' EXIT
"$here/tests/peers/peer.sh" start postgres "$peers" >/dev/null
export QUILVANE_PEERS_DIR=$peers XDG_CONFIG_HOME=$profile QUILVANE_CONFIG=$profile/connections.json \
  QUILVANE_SETTINGS=$profile/settings.json QUILVANE_QUERIES=$profile/saved_queries.json
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
"$1" & pid=$!
for _ in $(seq 1 100); do xdotool search --onlyvisible --name Quilvane >/dev/null 2>&1 && break; sleep 0.1; done
# Loading finishes in the background; a pointer move keeps frames coming.
for _ in 1 2 3 4 5 6; do sleep 1; xdotool mousemove 900 $((400 + RANDOM % 50)); done
import -window root "PNG24:$2"; kill $pid' shot "$here/build/tests/explorer_tree_demo" "$here/docs/explorer-tree.png"
echo "wrote docs/explorer-tree.png"
