#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool: a shortcut
# tapped between two frames, a theme chosen through View > Appearance, and Quit. Judged by what it
# leaves behind: the saved preferences and the exit status.
#
#   e2e_menu.sh QUILVANE [SHOT.png]   (SHOT: the screen with the View menu open)
set -euo pipefail
bin=$1
shot=${2:-}
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert
new_profile

inner='
bin=$1 shot=$2 settings=$3
. "$XDO"
start_drawn "$bin"
click 640 400
# Pressed and let go while the program draws no frame (stopped meanwhile,
# as a busy machine may hold it): the shortcut still counts.
kill -STOP "$pid"
xdotool key ctrl+shift+a
kill -CONT "$pid"
saved "\"panel_visible\": true" || failed "Ctrl+Shift+A did not show the AI panel"
# View > Appearance > Light, with the mouse.
tap 278 12 "the View menu"
step "the Appearance menu" xdotool mousemove 300 295
[ -n "$shot" ] && import -window root "PNG24:$shot"
xdotool mousemove 650 295
shown 625 319 "Light"
settle
click 625 319
saved "\"theme\": \"Light\"" || failed "View > Appearance > Light was not applied"
quit_program
'
on_screen bash -c "$inner" e2e "$bin" "$shot" "$profile/Quilvane/settings.json"
echo "PASS"
