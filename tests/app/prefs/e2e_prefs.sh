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
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert
new_profile

inner='
bin=$1 settings=$2
. "$XDO"
start_drawn "$bin"
click 640 400
keys ctrl+comma "the Settings window"
# The Data tab, then its "Right-align numbers" switch (900 x 720 window, centred).
tap 637 90 "the Data tab"
tap 1028 619 "Right-align numbers"
saved "\"right_align_numbers\": false" || failed "the switch was not saved"
# The Appearance tab, then "+" of the interface size.
tap 527 90 "the Appearance tab"
tap 916 416 "+ of the interface size"
saved "\"ui_size\": 15.0" || failed "the size was not saved"
# Drawn again with the new atlas, and still running.
settle
kill -0 $pid 2>/dev/null || failed "the program ended after the font change"
press Escape
quit_program
mode=$(stat -c %a "${settings%/*}/imgui.ini" 2>/dev/null) || failed "no window layout was saved"
[ "$mode" = 600 ] || failed "imgui.ini is $mode, not 600"
'
on_screen bash -c "$inner" e2e "$bin" "$profile/Quilvane/settings.json"
echo "PASS"
