#!/usr/bin/env bash
# Drives the real program on a private X screen: a stand-in drag source
# (xdnd_source) drags a file over the window, as a file manager would, and
# the explorer shows the drop note until the drag leaves; the window then
# looks as it did before. Judged by the screen.
#
#   e2e_drop_overlay.sh QUILVANE XDND_SOURCE SHOT.png   (SHOT: the screen during the drag)
set -euo pipefail
bin=$1 source=$2 shot=$3
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert
new_profile
mkdir -p "$(dirname "$shot")"

inner='
bin=$1 source=$2 shot=$3 fail_shot=$3
. "$XDO"
start_drawn "$bin"
window=$(xdotool search --onlyvisible --name Quilvane | head -1)
[ -n "$window" ] || failed "no window to drag over"
# The pointer rests where the drag will be, so its hover is the same before,
# during and after the drag.
x=120 y=500
xdotool mousemove $x $y
settle
before=$(screen_sum)
# The source holds its window open while its standard input is open.
mkfifo "$HOME/drag"
"$source" "$window" $x $y <"$HOME/drag" &
drag=$!
exec 3>"$HOME/drag"
eventually changed_from "$before" || failed "the drag entering changed nothing"
settle
import -window root "PNG24:$shot"
# The note over the explorer: its outline in the drag colour down the
# right edge of the panel.
eventually overlay_shown || failed "no drop note over the explorer"
echo leave >&3
eventually same_as "$before" || failed "the drop note stayed after the drag left"
exec 3>&-
wait $drag
quit_program
'
# Helpers of the inner script, defined before xdo.sh is read.
helpers='
changed_from() { [ "$(screen_sum)" != "$1" ]; }
same_as() { [ "$(screen_sum)" = "$1" ]; }
overlay_shown() { has_colour 8x500+282+200 "#E8E904" 400; }
'
on_screen bash -c "$helpers$inner" e2e "$bin" "$source" "$shot"
echo "PASS"
