#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool: a shortcut,
# a theme chosen through View > Appearance, and Quit. Judged by what it
# leaves behind: the saved preferences and the exit status.
#
#   e2e_menu.sh QUILVANE [SHOT.png]   (SHOT: the screen with the View menu open)
set -euo pipefail
bin=$1
shot=${2:-}
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES

inner='
bin=$1 shot=$2 settings=$3
. "$XDO"
start_drawn "$bin"
click 640 400
press ctrl+shift+a
saved "\"panel_visible\": true" || { echo "FAIL: Ctrl+Shift+A did not show the AI panel"; kill $pid; exit 1; }
# View > Appearance > Light, with the mouse.
click 278 12
xdotool mousemove 300 295
sleep 0.6
[ -n "$shot" ] && import -window root "PNG24:$shot"
xdotool mousemove 650 295
sleep 0.3
click 625 319
saved "\"theme\": \"Light\"" || { echo "FAIL: View > Appearance > Light was not applied"; kill $pid; exit 1; }
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid
'
XDO=$(cd "$(dirname "$0")/../.." && pwd)/support/xdo.sh XDG_CONFIG_HOME=$profile xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  bash -c "$inner" e2e "$bin" "$shot" "$profile/Quilvane/settings.json"
echo "PASS"
