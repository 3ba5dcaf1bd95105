#!/usr/bin/env bash
# Drives the real program with keys sent as quickly as xdotool sends them:
# each press and its release at once, several keys within one frame, the
# modifier let go with its key. Quick BackSpaces and Lefts each count; a
# quick Ctrl+Enter runs and types no new line; a quick Ctrl+T opens a
# console and a quick Ctrl+W closes it while the editor has the keys; a
# quick Ctrl+C copies a grid cell and a quick Ctrl+V pastes; a quick Ctrl+Q
# quits. Then, without QUILVANE_STILL, the caret blinks on its own. Judged
# by what the program leaves: the clipboard, and the Local database file
# read with DuckDB after the program quit.
#
#   e2e_quick_keys.sh QUILVANE DUCKDB_QUERY SHOT.png   (SHOT: the screen after the copy)
set -euo pipefail
bin=$1 reader=$2 shot=$3
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert xclip
new_profile
mkdir -p "$(dirname "$shot")"

inner='
bin=$1 shot=$2 fail_shot=$2
. "$XDO"
quick() { xdotool key --delay 0 "$@"; }
selected_at() { eventually blue_at "$1" "$2"; }
clip() { xclip -o -selection clipboard 2>/dev/null; }
clip_is() { [ "$(clip)" = "$1" ]; }
start_drawn "$bin"
click 640 400
keys ctrl+t "a new console"
typed "create table k as select 1 as abcdefgh"
xdotool key --delay 4 BackSpace BackSpace BackSpace Left Left Left x y
settle
quick ctrl+Return
selected_at 382 338 || failed "a quick Ctrl+Enter did not run"

# A second console by a quick Ctrl+T, its statement run by a quick Ctrl+Enter
# (had the Ctrl+T been lost, the text would join the first console'"'"'s).
quick ctrl+t
shown 524 51 "the tab of the second console"
typed "insert into k values (2)"
quick ctrl+Return
selected_at 382 338 || failed "the second console did not run"
quick ctrl+w
wait_gone "$(around 524 51)" || failed "a quick Ctrl+W did not close the second console"

# A grid cell copied by a quick Ctrl+C, over an older clipboard.
printf stale | xclip -selection clipboard
click 640 150
quick ctrl+a
typed "select '"'"'copied_cell'"'"' as v"
quick ctrl+Return
selected_at 316 338 || failed "the query did not show its rows"
# The row under the header; the bar above the grid takes a second line when
# the run'"'"'s time leaves Export no room beside it.
if blue_at 975 344; then cell_y=445; else cell_y=475; fi
click 388 $cell_y
settle
quick ctrl+c
eventually clip_is copied_cell || failed "a quick Ctrl+C left \"$(clip)\" on the clipboard"
import -window root "PNG24:$shot"

# A statement pasted by a quick Ctrl+V.
printf "insert into k values (5)" | xclip -selection clipboard
click 640 150
quick ctrl+a
quick ctrl+v
settle
quick ctrl+Return
selected_at 382 338 || failed "the pasted statement did not run"
quick ctrl+q
eventually gone || { kill -KILL "$pid"; failed "a quick Ctrl+Q did not quit"; }
wait "$pid"

# The caret blinks: with things let move, the screen changes by itself.
unset QUILVANE_STILL
start_drawn "$bin"
click 640 400
keys ctrl+t "a console for the caret"
typed "select 1"
remember
eventually changed || failed "the caret never blinked"
press ctrl+q
eventually gone || { kill -KILL "$pid"; failed "Ctrl+Q did not quit"; }
'
on_screen bash -c "$inner" e2e "$bin" "$shot"
file=$profile/Quilvane/local.duckdb
got=$("$reader" "$file" "select string_agg(abxycde::varchar, ',' order by abxycde) from k") ||
  { echo "FAIL: table k has no column abxycde: the quick presses were not each counted"; exit 1; }
[ "$got" = "1,2,5" ] || { echo "FAIL: k holds '$got', not 1,2,5"; exit 1; }
echo "PASS"
