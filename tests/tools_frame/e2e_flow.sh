# Sourced by the tool-window flows (e2e_*.sh here). Outside the X session
# (with tests/support/e2e.sh): the postgres flow's start and the program's
# run on a private X screen. Inside it (after tests/support/xdo.sh): the
# clicks, the screenshots and the waits on a condition.

. "$(dirname "${BASH_SOURCE[0]}")/../support/e2e.sh"

# The start of a flow on an SQLite file of its own, $profile/NAME.sqlite
# in $file: sqlite_flow NAME (the tools checked, $shots made, the profile
# fresh).
sqlite_flow() {
  need_tools Xvfb xauth mcookie xdotool import convert compare sqlite3
  mkdir -p "$shots"
  new_profile
  file=$profile/$1.sqlite
}
# connections.json holding one SQLite connection: sqlite_connection NAME FILE
# [MORE_JSON_FIELDS].
sqlite_connection() {
  write_connections "$(printf '{"id": "e2e-lite", "name": "%s", "driver": "Sqlite", "path": "%s"%s}' "$1" "$2" "${3:+, $3}")"
}
# Judging what a flow left: check WHAT GOT WANT, marking $fail; q FILE SQL
# gives the rows joined by ";".
fail=0
check() { [ "$2" = "$3" ] || { echo "FAIL: $1: got [$2], want [$3]"; fail=1; }; }
q() { sqlite3 -separator ' ' "$1" "$2" | tr '\n' ';'; }

# A table's row count and a checksum of its rows: table_sum DB TABLE.
table_sum() { sql "$1" -c "SELECT count(*) || ' ' || md5(string_agg(t::text, ',' ORDER BY t::text)) FROM $2 t"; }

# The start of a flow on a fresh database of the postgres peer:
# postgres_flow DB [TOOL...], with $shots made.
postgres_flow() {
  local db=$1
  shift
  need_tools Xvfb xauth mcookie xdotool import convert compare psql "$@"
  mkdir -p "$shots"
  postgres_peer
  fresh_databases "$db"
}

# Runs the inner script on a private X screen with the profile, its
# arguments after it.
run_flow() {
  local inner=$1
  shift
  FLOW=$e2e_support/../tools_frame/e2e_flow.sh on_screen bash -c ". \"\$XDO\"; . \"\$FLOW\"; $inner" e2e "$@"
}

# --- inside the X session ---

rclick() { menu_at "$1" "$2"; }
dclick() { dclick_at "$1" "$2"; settle; }
# shot NAME: the screen as $shots/$flow-NAME.png; a failed step keeps
# $shots/$flow-failed.png.
shot() { fail_shot=$shots/$flow-failed.png; import -window root "PNG24:$shots/$flow-$1.png"; }

# mark keeps the screen as it is; moved [PIXELS] [AREA] waits
# until at least PIXELS (30000) of it, or of AREA (WxH+X+Y), differ from the
# kept one: a window opened or closed, a tree node opened, a result drawn.
mark() { import -window root "PNG24:${TMPDIR:-/tmp}/flow-mark-$$.png"; }
differs() {
  local before=${TMPDIR:-/tmp}/flow-mark-$$.png now=${TMPDIR:-/tmp}/flow-now-$$.png n
  import -window root "PNG24:$now" 2>/dev/null || return 1
  if [ -n "${2:-}" ]; then before="$before[$2]" now="$now[$2]"; fi
  n=$(compare -metric AE -fuzz 8% "$before" "$now" null: 2>&1 | cut -d" " -f1)
  [ "${n%.*}" -ge "$1" ] 2>/dev/null
}
moved() { eventually differs "${1:-30000}" "${2:-}"; }
# clicked X Y [PIXELS]: a click at (X, Y) that must change the screen (see
# moved); the pointer's own hover light is kept before it.
clicked() {
  xdotool mousemove "$1" "$2"
  settle
  mark
  xdotool mousedown 1; sleep 0.1; xdotool mouseup 1
  moved "${3:-30000}" && settle
}
# tree_open X Y: a click on the explorer's node at (X, Y) that must show new
# rows under it; the pointer rests below the tree, where nothing lights up.
tree_open() {
  xdotool mousemove 150 700
  settle
  mark
  click "$1" "$2"
  # The pointer stays until the click is taken: the toolkit reads where it
  # is each frame.
  moved 100 "290x60+0+$(($2 + 15))" || return 1
  xdotool mousemove 150 700
  settle
}
# plain AREA: that part of the screen is one flat colour (nothing drawn there).
plain() {
  local now=${TMPDIR:-/tmp}/flow-now-$$.png
  import -window root "PNG24:$now" 2>/dev/null || return 1
  [ "$(convert "$now" -crop "$1" +repage -format "%[fx:standard_deviation < 0.005]" info: 2>/dev/null)" = 1 ]
}
# Starts the program; a flow that stops early takes the program down with it.
start_program() {
  start_drawn "$@"
  trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -f "${TMPDIR:-/tmp}"/flow-mark-$$.png "${TMPDIR:-/tmp}"/flow-now-$$.png' EXIT
}
