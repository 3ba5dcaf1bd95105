#!/bin/bash
# Runs the cross-check of the fake SQL Server with the tedious package;
# skips (77) only when node or the package is missing.
#   peers_check.sh <test_wire_peers>
set -u
here="$(cd "$(dirname "$0")" && pwd)"
mod="${QUILVANE_SOURCE_DIR:-$here/../..}/third_party/tedious/node_modules/tedious"
if [ ! -d "$mod" ] || ! command -v node >/dev/null; then
  echo "tedious package or node missing (scripts/setup.sh installs them)"; exit 77
fi
export TEDIOUS_MODULE="$mod" TEDIOUS_SCRIPT="$here/tedious_read.cjs"
exec "$1"
