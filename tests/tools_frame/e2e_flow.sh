# Sourced by the tool-window flows (e2e_*.sh here). Outside the X session:
# the tool check, a fresh profile, the postgres peer's values and the
# program's run under xvfb-run. Inside it (after tests/support/xdo.sh): the
# clicks, the screenshots and the waits on a condition.

# Skips the flow (77) when a tool it needs is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
  done
}

# A fresh profile in $profile (removed on exit) with its 0700 Quilvane folder.
new_profile() {
  profile=$(mktemp -d)
  trap 'rm -rf "$profile"' EXIT
  mkdir -m 700 "$profile/Quilvane"
}

# The start of a flow on an SQLite file of its own, $profile/NAME.sqlite
# in $file: sqlite_flow NAME (the tools checked, $shots made, the profile
# fresh).
sqlite_flow() {
  need_tools xvfb-run xdotool import convert compare sqlite3
  mkdir -p "$shots"
  new_profile
  file=$profile/$1.sqlite
}
# connections.json holding one SQLite connection: sqlite_connection NAME FILE
# [MORE_JSON_FIELDS].
sqlite_connection() {
  printf '[{"id": "e2e-lite", "name": "%s", "driver": "Sqlite", "path": "%s"%s}]\n' "$1" "$2" "${3:+, $3}" \
    >"$profile/Quilvane/connections.json"
  chmod 600 "$profile/Quilvane/connections.json"
}
# Judging what a flow left: check WHAT GOT WANT, marking $fail; q FILE SQL
# gives the rows joined by ";".
fail=0
check() { [ "$2" = "$3" ] || { echo "FAIL: $1: got [$2], want [$3]"; fail=1; }; }
q() { sqlite3 -separator ' ' "$1" "$2" | tr '\n' ';'; }

# The postgres peer: host, port, user, password, admin, admin_password.
postgres_peer() {
  local peers=${QUILVANE_PEERS_DIR:?}
  value() { sed -n "s/^$1=//p" "$peers/postgres.env"; }
  host=$(value host) port=$(value port) user=$(value user) password=$(value password)
  admin=$(value admin_user) admin_password=$(value admin_password)
}
admin_sql() { PGOPTIONS="-c client_min_messages=warning" PGPASSWORD=$admin_password psql -qX -o /dev/null -h "$host" -p "$port" -U "$admin" -d postgres "$@"; }
# psql as the peer's user: sql DB [psql args].
sql() {
  local db=$1; shift
  PGPASSWORD=$password psql -qAtX -h "$host" -p "$port" -U "$user" -d "$db" -v ON_ERROR_STOP=1 "$@"
}
# A table's row count and a checksum of its rows: table_sum DB TABLE.
table_sum() { sql "$1" -c "SELECT count(*) || ' ' || md5(string_agg(t::text, ',' ORDER BY t::text)) FROM $2 t"; }
# Fresh databases owned by the peer's user, dropped again by drop_databases.
fresh_databases() {
  local db args=()
  for db in "$@"; do args+=(-c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "CREATE DATABASE $db OWNER $user"); done
  admin_sql "${args[@]}"
}
drop_databases() {
  local db args=()
  for db in "$@"; do args+=(-c "DROP DATABASE IF EXISTS $db WITH (FORCE)"); done
  admin_sql "${args[@]}" || true
}

# The start of a flow on a fresh database of the postgres peer:
# postgres_flow DB [TOOL...], with $shots made.
postgres_flow() {
  local db=$1
  shift
  need_tools xvfb-run xdotool import convert compare psql "$@"
  mkdir -p "$shots"
  postgres_peer
  fresh_databases "$db"
}

# A connection entry on the postgres peer whose password comes from the
# profile's .pgpass: pg_connection ID NAME DATABASE.
pg_connection() {
  if [ ! -f "$profile/pgpass" ]; then
    printf '%s:%s:*:%s:%s\n' "$host" "$port" "$user" "$password" >"$profile/pgpass"
    chmod 600 "$profile/pgpass"
  fi
  printf '{"id": "%s", "name": "%s", "driver": "Postgres", "host": "%s", "port": %s, "database": "%s",
  "user": "%s", "auth": "PgPass", "pgpass_file": "%s", "ssl_mode": "Disable", "explorer_databases": ["%s"]}' \
    "$1" "$2" "$host" "$port" "$3" "$user" "$profile/pgpass" "$3"
}
# connections.json from the entries given.
write_connections() {
  local file=$profile/Quilvane/connections.json IFS=,
  printf '[%s]\n' "$*" >"$file"
  chmod 600 "$file"
}

# Runs the inner script under Xvfb with the profile, its arguments after it.
# An inner script that exits 75 found the program gone at start: tried again.
run_flow() {
  local inner=$1 rc=75 here
  shift
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
  for _ in 1 2 3; do
    rc=0
    XDO=$here/../support/xdo.sh FLOW=$here/e2e_flow.sh XDG_CONFIG_HOME=$profile HOME=$profile \
      xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c ". \"\$XDO\"; . \"\$FLOW\"; $inner" e2e "$@" || rc=$?
    [ $rc = 75 ] || break
    sleep 1
  done
  return $rc
}

# --- inside the X session ---

typed() { xdotool type --delay 40 "$1"; sleep 0.3; }
rclick() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 3; sleep 0.15; xdotool mouseup 3; sleep 1; }
dclick() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool click --repeat 2 --delay 80 1; sleep 0.4; }
# shot NAME: the screen as $shots/$flow-NAME.png.
shot() { import -window root "PNG24:$shots/$flow-$1.png"; }

# Polls the command every 0.1 s for up to $1 seconds.
within() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq 1 $tenths); do "$@" && return 0; sleep 0.1; done
  return 1
}
# mark keeps the screen as it is; moved [PIXELS] [SECONDS] [AREA] waits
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
moved() { within "${2:-10}" differs "${1:-30000}" "${3:-}"; }
# clicked X Y [PIXELS] [SECONDS]: a click at (X, Y) that must change the
# screen (see moved); the pointer's own hover light is kept before it.
clicked() {
  xdotool mousemove "$1" "$2"; sleep 0.3
  mark
  xdotool mousedown 1; sleep 0.15; xdotool mouseup 1
  moved "${3:-30000}" "${4:-10}"
}
# tree_open X Y: a click on the explorer's node at (X, Y) that must show new
# rows under it; the pointer rests below the tree, where nothing lights up.
tree_open() {
  xdotool mousemove 150 700; sleep 0.3
  mark
  click "$1" "$2"
  xdotool mousemove 150 700
  moved 100 10 "290x60+0+$(($2 + 15))"
}
# plain AREA: that part of the screen is one flat colour (nothing drawn there).
plain() {
  local now=${TMPDIR:-/tmp}/flow-now-$$.png
  import -window root "PNG24:$now" 2>/dev/null || return 1
  [ "$(convert "$now" -crop "$1" +repage -format "%[fx:standard_deviation < 0.005]" info: 2>/dev/null)" = 1 ]
}
# Starts the program; 75 when it did not come up.
# A flow that stops early takes the program down with it.
start_program() {
  start_drawn "$@"
  kill -0 $pid 2>/dev/null || exit 75
  trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
}
# Ctrl+Q, and the program must be gone within 10 s.
quit_program() {
  press ctrl+q
  within 10 eval '! kill -0 $pid 2>/dev/null' || { kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; }
  rm -f "${TMPDIR:-/tmp}"/flow-mark-$$.png "${TMPDIR:-/tmp}"/flow-now-$$.png
}
