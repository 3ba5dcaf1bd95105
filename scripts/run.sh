#!/usr/bin/env bash
# Sets up, builds and starts Quilvane; arguments go to the program (--mcp for
# the headless server).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --target quilvane >&2
exec "${QUILVANE_BUILD_DIR:-$here/build}/quilvane" "$@"
