# shellcheck shell=bash
# Sourced by the data-tool flows (e2e_import.sh, e2e_export.sh, e2e_copy.sh, e2e_copy_stop.sh,
# e2e_mock.sh). Each flow script runs twice: outside, it makes a database
# of its own on the harness's PostgreSQL and a fresh profile, runs itself
# again on a private X screen (FLOW_INSIDE=1) to drive the real program, and then
# judges what the program left behind. Inside, the helpers below and in xdo.sh
# wait on what the screen, the files or the databases show.
#
#   e2e_<flow>.sh QUILVANE SHOT_DIR

flow_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
peers=${QUILVANE_PEERS_DIR:?}
peer_value() { sed -n "s/^$2=//p" "$peers/$1.env"; }
pg_host=$(peer_value postgres host) pg_port=$(peer_value postgres port) pg_user=$(peer_value postgres user)
pg_password=$(peer_value postgres password)
pg_admin=$(peer_value postgres admin_user) pg_admin_password=$(peer_value postgres admin_password)

inside() { [ "${FLOW_INSIDE:-}" = 1 ]; }
fail() { echo "FAIL: $*"; exit 1; }

# Skips (77) when a tool the flow needs is missing.
flow_needs() {
  local tool
  for tool in Xvfb xauth mcookie xdotool import convert psql "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
  done
}

admin_sql() {
  PGOPTIONS="-c client_min_messages=warning" PGPASSWORD=$pg_admin_password psql -qX -o /dev/null -h "$pg_host" -p "$pg_port" -U "$pg_admin" -d postgres \
    -v ON_ERROR_STOP=1 "$@"
}
# The flow's database, as the connection's user: -c or -f as for psql.
sql() {
  PGPASSWORD=$pg_password psql -qAtX -h "$pg_host" -p "$pg_port" -U "$pg_user" -d "$db" -v ON_ERROR_STOP=1 "$@"
}

# A new empty database $1 (in $db) owned by the connection's user.
fresh_db() {
  db=$1
  trap flow_cleanup EXIT
  admin_sql -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "CREATE DATABASE $db OWNER $pg_user"
}

flow_cleanup() {
  [ -n "${profile:-}" ] && rm -rf "$profile"
  if [ -n "${db:-}" ]; then admin_sql -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" || true; fi
}

# A fresh profile (in $profile, also the home folder, with a Downloads
# folder) whose first connection is "e2e pg" on $db, its password read
# from a .pgpass file.
make_profile() {
  profile=$(mktemp -d)
  trap flow_cleanup EXIT
  mkdir -m 700 "$profile/Quilvane" "$profile/Downloads"
  printf '%s:%s:*:%s:%s\n' "$pg_host" "$pg_port" "$pg_user" "$pg_password" >"$profile/pgpass"
  chmod 600 "$profile/pgpass"
  cat >"$profile/Quilvane/connections.json" <<JSON
[{"id": "e2e-pg", "name": "e2e pg", "driver": "Postgres", "host": "$pg_host", "port": $pg_port, "database": "$db",
  "user": "$pg_user", "auth": "PgPass", "pgpass_file": "$profile/pgpass", "ssl_mode": "Disable",
  "explorer_databases": ["$db"]}]
JSON
  chmod 600 "$profile/Quilvane/connections.json"
}

# An empty SQLite file, $profile/target.sqlite, saved beside "e2e pg" as
# the connection "copy target".
sqlite_target() {
  python3 -c "import sqlite3, sys; sqlite3.connect(sys.argv[1]).close()" "$profile/target.sqlite"
  python3 - "$profile/Quilvane/connections.json" "$profile/target.sqlite" <<'PY'
import json, sys
conns = json.load(open(sys.argv[1]))
conns.append({"id": "e2e-lite", "name": "copy target", "driver": "Sqlite", "path": sys.argv[2]})
json.dump(conns, open(sys.argv[1], "w"))
PY
}

# Runs this script again on a private X screen, with the profile as home
# and configuration folder.
drive_program() {
  local bin=$1 shots=$2
  mkdir -p "$shots"
  unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
  FLOW_INSIDE=1 FLOW_BIN=$bin FLOW_SHOTS=$(cd "$shots" && pwd) db=$db profile=$profile \
    XDG_CONFIG_HOME=$profile HOME=$profile XDG_DATA_HOME=$profile/.local/share XDG_CACHE_HOME=$profile/.cache \
    "$flow_dir/../support/on_screen.sh" 1280x800 bash "$0" "$bin" "$shots"
}

# ---- inside the X screen ----------------------------------------------------

if inside; then
  . "$flow_dir/../support/xdo.sh"
  profile=${profile:?} db=${db:?}

  # Waits until the test $2 (given R G B) holds at the pixel $1 ("x y").
  pixel_is() {
    local rgb
    rgb=$(pixel $1)
    [ -n "$rgb" ] && $2 $rgb
  }
  wait_pixel() { eventually pixel_is "$1" "$2"; }
  # A control's face: the blue of buttons and drop-downs.
  blue() { [ "$3" -gt 60 ] && [ $(($3 - $1)) -gt 30 ]; }
  # Text drawn: a light pixel.
  light() { [ $((($1 + $2 + $3) / 3)) -gt 150 ]; }
  # Whether the table $1 of $db holds $2 rows.
  rows_in() { [ "$(sql -c "select count(*) from $1" 2>/dev/null)" = "$2" ]; }
  shot() { import -window root "PNG24:$FLOW_SHOTS/$1.png"; }
  # Names the failed step and keeps the screen it left.
  fail_shot=$FLOW_SHOTS/tools-frame-$(basename "$0" .sh | sed 's/^e2e_//')-failed.png
  fail() { failed "$@"; }
  # The copy window on the schema's first table, its target "copy target"
  # (sqlite_target) chosen; no input after that: the target's lists must
  # come in by themselves.
  copy_window_to_sqlite() {
    open_connection
    tap 98 246 "open the public schema"
    wait_text 90x14+100+300 || fail "the table did not show"
    menu_at 131 306 "the table's menu"
    tap 218 233 "Copy Table…"
    wait_pixel "1036 172" blue || fail "the copy window did not offer targets"
    tap 933 172 "the target connections"
    tap 900 252 "copy target (SQLite)"
    wait_pixel "1036 208" blue || fail "the target's databases did not load"
    wait_pixel "1036 244" blue || fail "the target's schemas did not load"
  }
  # The program on the profile, with its PostgreSQL connection opened in
  # the tree down to the public schema (the database opens with it).
  open_connection() {
    start_drawn "$FLOW_BIN"
    kill -0 "$pid" 2>/dev/null || fail "the program did not start"
    tap 75 186 "open the connection"
    wait_text 120x14+70+240 || fail "the public schema did not show"
  }
fi
