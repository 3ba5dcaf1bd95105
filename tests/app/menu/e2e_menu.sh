#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool: a shortcut,
# a theme chosen through View > Appearance, and Quit. Judged by what it
# leaves behind: the saved preferences and the exit status.
#
#   e2e_menu.sh QUILVANE [SHOT.png]   (SHOT: the screen with the View menu open)
set -euo pipefail
bin=$1
shot=${2:-}
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES

inner='
bin=$1 shot=$2
# Keys are held for a few frames: the toolkit reads keys as state per frame.
press() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; }
"$bin" & pid=$!
for _ in $(seq 1 150); do
  xdotool search --onlyvisible --name Quilvane >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1
win=$(xdotool search --onlyvisible --name Quilvane | head -1)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
xdotool mousemove 640 400 click 1
sleep 0.3
# Ctrl+Shift+A: the AI panel, saved at once.
press ctrl+shift+a
sleep 0.5
# View > Appearance > Light, with the mouse.
xdotool mousemove 278 12 click 1
sleep 0.5
xdotool mousemove 300 295
sleep 0.5
[ -n "$shot" ] && import -window root "PNG24:$shot"
xdotool mousemove 650 295
sleep 0.3
xdotool mousemove 625 319 click 1
sleep 0.5
press ctrl+q
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid
'
XDG_CONFIG_HOME=$profile xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$inner" e2e "$bin" "$shot"
settings=$profile/Quilvane/settings.json
[ -f "$settings" ] || { echo "FAIL: no preferences were saved"; exit 1; }
grep -q '"panel_visible": true' "$settings" || { echo "FAIL: Ctrl+Shift+A did not show the AI panel"; cat "$settings"; exit 1; }
grep -q '"theme": "Light"' "$settings" || { echo "FAIL: View > Appearance > Light was not applied"; grep theme "$settings"; exit 1; }
echo "PASS"
