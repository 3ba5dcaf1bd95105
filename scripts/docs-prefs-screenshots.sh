#!/usr/bin/env bash
# Regenerates docs/prefs-appearance.png, docs/prefs-editor-colors.png,
# docs/prefs-data.png and docs/prefs-ai.png: the Settings window on a fresh profile under Xvfb,
# opened with its shortcut and switched between its three tabs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${QUILVANE_BUILD_DIR:-$here/build}/quilvane
[ -n "${QUILVANE_NO_BUILD:-}" ] || "$here/scripts/build.sh" --target quilvane >/dev/null
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$0: $tool missing: run scripts/setup.sh" >&2; exit 1; }
done
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES

inner='
bin=$1 docs=$2
. "$XDO"
start_drawn "$bin"
click 640 400
press ctrl+comma
sleep 1
# The tabs sit centred at the top of the 900-point window.
xdotool mousemove 20 780; sleep 0.5
import -window root "PNG24:$docs/prefs-appearance.png"
# Further down the same page: the editor colours with their preview.
xdotool mousemove 640 400; sleep 0.2
for _ in $(seq 1 12); do xdotool click 5; sleep 0.05; done
sleep 0.5
import -window root "PNG24:$docs/prefs-editor-colors.png"
for _ in $(seq 1 30); do xdotool click 4; sleep 0.05; done
sleep 0.3
click 637 90
xdotool mousemove 20 780; sleep 0.5
import -window root "PNG24:$docs/prefs-data.png"
click 746 90
xdotool mousemove 20 780; sleep 0.5
import -window root "PNG24:$docs/prefs-ai.png"
kill -TERM $pid; wait $pid 2>/dev/null || true
'
XDO=$here/tests/support/xdo.sh XDG_CONFIG_HOME=$profile xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  bash -c "$inner" prefs "$bin" "$here/docs"
echo "wrote docs/prefs-{appearance,editor-colors,data,ai}.png"
