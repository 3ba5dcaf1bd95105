#!/usr/bin/env bash
# Runs the providers' SDKs against the fake providers; skips when node or
# the pinned npm packages are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
third=${QUILVANE_SOURCE_DIR:-$here/../..}/third_party
command -v node >/dev/null || { echo "skipped: no node"; exit 77; }
for p in anthropic-sdk openai-sdk; do
  [ -d "$third/$p/node_modules" ] || { echo "skipped: $p is not installed (scripts/setup.sh)"; exit 77; }
done
exec node "$here/sdk_check.cjs" "$1"
