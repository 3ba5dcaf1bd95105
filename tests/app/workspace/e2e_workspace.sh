#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, as a user
# would: a new console (on Local, the first connection of a fresh folder),
# a statement that makes a table run with the shortcut, then a query of
# it, then Quit. Judged by what it leaves behind: the Local database file
# holds the table with its row, read with DuckDB after the program quit.
#
#   e2e_workspace.sh QUILVANE DUCKDB_QUERY SHOT.png   (SHOT: the screen after the query)
set -euo pipefail
bin=$1 reader=$2 shot=$3
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert
new_profile
mkdir -p "$(dirname "$shot")"

inner='
bin=$1 shot=$2 fail_shot=$2
. "$XDO"
# The results pane tab whose left edge is at ($1, $2) is the selected one
# (drawn in the highlight blue): a statement without rows selects Output,
# one with rows Result.
selected_at() { eventually blue_at "$1" "$2"; }
start_drawn "$bin"
click 640 400
keys ctrl+t "a new console"
typed "create table answer as select 42 as x"
press ctrl+Return
selected_at 382 338 || failed "the create statement did not finish"
press ctrl+a
typed "select * from answer"
press ctrl+Return
selected_at 316 338 || failed "the query did not show its rows"
settle
import -window root "PNG24:$shot"
quit_program
'
on_screen bash -c "$inner" e2e "$bin" "$shot"
file=$profile/Quilvane/local.duckdb
[ -f "$file" ] || { echo "FAIL: no Local database at $file"; exit 1; }
got=$("$reader" "$file" "select x from answer") || { echo "FAIL: the table answer was not made"; exit 1; }
[ "$got" = 42 ] || { echo "FAIL: answer holds '$got', not 42"; exit 1; }
echo "PASS (screenshot: $shot)"
