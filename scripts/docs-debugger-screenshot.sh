#!/usr/bin/env bash
# Regenerates docs/debugger.png: the debugger window paused on a breakpoint
# inside a nested call, with its stack and variables, under Xvfb. Starts a
# throwaway PostgreSQL (tests/peers/peer.sh) for the run and stops it after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target debugger_demo >/dev/null
. "$here/scripts/lib/docs_profile.sh"
start_postgres
XDG_CONFIG_HOME=$profile "$here/scripts/screenshot.sh" "$here/docs/debugger.png" --settle 6 \
  -- "$here/build/tests/debugger_demo" "$peers/postgres.env" >/dev/null
echo "wrote docs/debugger.png"
