#!/usr/bin/env bash
# Runs one node test of `quilvane --mcp` (raw_lines, sdk_client or
# conformance); skips when node or the pinned npm packages are missing.
set -euo pipefail
test=$1 bin=$2
here=$(cd "$(dirname "$0")" && pwd)
third=${QUILVANE_SOURCE_DIR:-$here/../..}/third_party
command -v node >/dev/null || { echo "skipped: no node"; exit 77; }
for p in mcp-sdk mcp-conformance; do
  [ -d "$third/$p/node_modules" ] || { echo "skipped: $p is not installed (scripts/setup.sh)"; exit 77; }
done
exec node "$here/$test.cjs" "$bin"
