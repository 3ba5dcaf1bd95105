#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool: opens the
# Settings window with its shortcut, flips a switch on the Data page and
# raises the interface size (a new font atlas, uploaded between frames),
# then quits. Judged by the saved preferences, the exit status and the
# window layout file, private (0600) like every other file of the folder.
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
. "$XDO"
start_drawn "$bin"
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
mode=$(stat -c %a "${settings%/*}/imgui.ini" 2>/dev/null) || { echo "FAIL: no window layout was saved"; exit 1; }
[ "$mode" = 600 ] || { echo "FAIL: imgui.ini is $mode, not 600"; exit 1; }
'
XDO=$(cd "$(dirname "$0")/../.." && pwd)/support/xdo.sh XDG_CONFIG_HOME=$profile xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  bash -c "$inner" e2e "$bin" "$profile/Quilvane/settings.json"
echo "PASS"
