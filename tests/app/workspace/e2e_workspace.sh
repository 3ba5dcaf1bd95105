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
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
mkdir -p "$(dirname "$shot")"

inner='
bin=$1 shot=$2
. "$XDO"
typed() { xdotool type --delay 30 "$1"; sleep 0.3; }
# Waits up to 30 s for the results pane tab whose left edge is at ($1, $2) to
# be the selected one (drawn in the highlight blue): a statement without rows
# selects Output, one with rows Result.
selected_at() {
  for _ in $(seq 1 60); do
    b=$(import -window root -crop 1x1+$1+$2 txt:- 2>/dev/null | sed -n "s/.*srgb([0-9]*,[0-9]*,\([0-9]*\)).*/\1/p")
    [ -n "$b" ] && [ "$b" -gt 60 ] && return 0
    sleep 0.5
  done
  return 1
}
start_drawn "$bin"
click 640 400
press ctrl+t
sleep 1
typed "create table answer as select 42 as x"
press ctrl+Return
selected_at 382 338 || { import -window root "PNG24:$shot"; echo "FAIL: the create statement did not finish"; kill $pid; exit 1; }
press ctrl+a
typed "select * from answer"
press ctrl+Return
selected_at 316 338 || echo "the query did not show its rows"
sleep 0.5
import -window root "PNG24:$shot"
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid
'
XDO=$(cd "$(dirname "$0")/../.." && pwd)/support/xdo.sh XDG_CONFIG_HOME=$profile \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$inner" e2e "$bin" "$shot"
file=$profile/Quilvane/local.duckdb
[ -f "$file" ] || { echo "FAIL: no Local database at $file"; exit 1; }
got=$("$reader" "$file" "select x from answer") || { echo "FAIL: the table answer was not made"; exit 1; }
[ "$got" = 42 ] || { echo "FAIL: answer holds '$got', not 42"; exit 1; }
echo "PASS (screenshot: $shot)"
