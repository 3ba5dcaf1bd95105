#!/usr/bin/env bash
# Regenerates docs/main-window.png: the main window on a fresh profile under
# Xvfb, with one console open so the status bar shows its target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target quilvane >/dev/null
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
XDG_CONFIG_HOME=$profile "$here/scripts/screenshot.sh" "$here/docs/main-window.png" --settle 3
echo "wrote docs/main-window.png"
