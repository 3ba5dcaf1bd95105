#!/usr/bin/env bash
# Regenerates the central workspace's screenshots under Xvfb, against a
# throwaway PostgreSQL: docs/workspace-start.png (no console open),
# docs/workspace-postgres.png (coloured SQL and a 10,000-row result),
# docs/workspace-dry-run.png (a dry-run report), docs/workspace-production.png
# (a console on a Production connection) and docs/workspace-completion.png
# (the completion list open in a PostgreSQL console).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}
"$here/scripts/build.sh" --target workspace_demo >/dev/null
peers=$(mktemp -d)
profile=$(mktemp -d)
trap '"$here/tests/peers/peer.sh" stop postgres "$peers" >/dev/null 2>&1 || true; rm -rf "$peers" "$profile"' EXIT
"$here/tests/peers/peer.sh" start postgres "$peers" >/dev/null

shoot() {  # mode, output file, text to type (optional)
  rm -rf "$profile"/*
  XDG_CONFIG_HOME=$profile QUILVANE_PEERS_DIR=$peers \
  QUILVANE_CONFIG=$profile/connections.json QUILVANE_SETTINGS=$profile/settings.json \
  QUILVANE_QUERIES=$profile/saved_queries.json \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
"$1" "$2" & pid=$!
for _ in $(seq 1 150); do xdotool search --onlyvisible --name Quilvane >/dev/null 2>&1 && break; sleep 0.1; done
sleep 4
if [ -n "$4" ]; then
  xdotool mousemove 760 160; sleep 0.2; xdotool click 1; sleep 0.5
  xdotool type --delay 60 "$4"; sleep 1.5
else
  xdotool mousemove 1270 790; sleep 0.5; xdotool mousemove 1275 795; sleep 1
fi
import -window root "PNG24:$3"; kill $pid' shot "$build/tests/workspace_demo" "$1" "$2" "${3:-}"
  echo "wrote ${2#"$here/"}"
}
shoot start "$here/docs/workspace-start.png"
shoot postgres "$here/docs/workspace-postgres.png"
shoot dryrun "$here/docs/workspace-dry-run.png"
shoot production "$here/docs/workspace-production.png"
shoot complete "$here/docs/workspace-completion.png" "select * from orders o where o.st"
