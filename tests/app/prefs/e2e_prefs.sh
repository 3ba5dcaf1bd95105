#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool: opens the
# Settings window with its shortcut, flips a switch on the Data page and
# raises the interface size (a new font atlas, uploaded between frames),
# then quits. Judged by the saved preferences and the exit status.
#
#   e2e_prefs.sh QUILVANE
set -euo pipefail
bin=$1
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES

inner='
bin=$1 settings=$2
press() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; }
click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 1; sleep 0.15; xdotool mouseup 1; sleep 0.4; }
saved() { for _ in $(seq 1 100); do grep -q "$1" "$settings" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
"$bin" & pid=$!
for _ in $(seq 1 150); do
  xdotool search --onlyvisible --name Quilvane >/dev/null 2>&1 && break
  sleep 0.1
done
# The window maps before its first frame: wait until the screen is drawn.
shot=$(mktemp --suffix=.png)
for _ in $(seq 1 60); do
  import -window root "PNG24:$shot" 2>/dev/null
  [ "$(convert "$shot" -format "%[fx:mean>0]" info: 2>/dev/null)" = 1 ] && break
  sleep 0.25
done
rm -f "$shot"
sleep 1
click 640 400
press ctrl+comma
sleep 1.5
# The Data tab, then its "Right-align numbers" switch (900 x 720 window, centred).
click 637 90
click 1028 619
saved "\"right_align_numbers\": false" || { echo "FAIL: the switch was not saved"; kill $pid; exit 1; }
# The Appearance tab, then "+" of the interface size.
click 527 90
click 916 416
saved "\"ui_size\": 15.0" || { echo "FAIL: the size was not saved"; kill $pid; exit 1; }
sleep 1
kill -0 $pid 2>/dev/null || { echo "FAIL: the program ended after the font change"; exit 1; }
press Escape
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid
'
XDG_CONFIG_HOME=$profile xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  bash -c "$inner" e2e "$bin" "$profile/Quilvane/settings.json"
echo "PASS"
