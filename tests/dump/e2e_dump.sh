#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on a database
# of its own on the harness's PostgreSQL: the database's "Dump…" entry
# opens the dump window and "Dump" writes the file; the database's
# "Restore…" entry, the file typed in, a new database named with "Create it
# first", then "Restore" and "Restore Now" bring the table back. Judged by
# what it leaves behind: the dump file (0600) and the restored table's
# rows, read with psql. The screens on the way are kept.
#
#   e2e_dump.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
for tool in xvfb-run xdotool import convert psql pg_restore; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
peers=${QUILVANE_PEERS_DIR:?}
value() { sed -n "s/^$2=//p" "$peers/$1.env"; }
host=$(value postgres host) port=$(value postgres port) user=$(value postgres user)
password=$(value postgres password) admin=$(value postgres admin_user) admin_password=$(value postgres admin_password)
db=quilvane_e2e_dump restored=quilvane_e2e_restored
mkdir -p "$shots"

admin_sql() { PGPASSWORD=$admin_password psql -qX -o /dev/null -h "$host" -p "$port" -U "$admin" -d postgres "$@"; }
admin_sql -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "DROP DATABASE IF EXISTS $restored WITH (FORCE)" \
  -c "CREATE DATABASE $db OWNER $user"
sql() { PGPASSWORD=$password psql -qAtX -h "$host" -p "$port" -U "$user" -v ON_ERROR_STOP=1 "$@"; }
sql -d "$db" -c "CREATE TABLE e2e_fruit (id int PRIMARY KEY, name text);
                 INSERT INTO e2e_fruit SELECT g, 'fruit ' || g FROM generate_series(1, 250) g;"
want=$(sql -d "$db" -c "SELECT md5(string_agg(id || ':' || name, ',' ORDER BY id)) FROM e2e_fruit")

# A fresh profile whose one connection reads its password from a .pgpass
# file; dumps go to its Downloads folder.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -m 700 "$profile/Quilvane" "$profile/Downloads"
printf '%s:%s:*:%s:%s\n' "$host" "$port" "$user" "$password" >"$profile/pgpass"
chmod 600 "$profile/pgpass"
cat >"$profile/Quilvane/connections.json" <<JSON
[{"id": "e2e-pg", "name": "e2e pg", "driver": "Postgres", "host": "$host", "port": $port, "database": "$db",
  "user": "$user", "auth": "PgPass", "pgpass_file": "$profile/pgpass", "ssl_mode": "Disable",
  "explorer_databases": ["$db"]}]
JSON
chmod 600 "$profile/Quilvane/connections.json"
dumpfile=$profile/Downloads/$db.dump

inner='
bin=$1 shots=$2 dumpfile=$3 restored=$4
. "$XDO"
typed() { xdotool type --delay 30 "$1"; sleep 0.3; }
rclick() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 3; sleep 0.15; xdotool mouseup 3; sleep 1; }
shot() { import -window root "PNG24:$shots/dump-e2e-$1.png"; }
start_drawn "$bin"
# The connection, then a right click on its database: Dump….
click 75 186; sleep 3
rclick 90 216
shot db-menu
click 158 287; sleep 2
shot dump-window
# Dump, at the foot of the window, once the tools are found.
click 959 705
for _ in $(seq 1 100); do [ -s "$dumpfile" ] && break; sleep 0.1; done
sleep 2
shot dumped
click 895 705; sleep 1
# The database: Restore…, the file typed, a new database created first.
rclick 90 216
click 164 326; sleep 2
shot restore-window
click 720 328
typed "$dumpfile"
click 857 436
press ctrl+a
typed "$restored"
click 952 481; sleep 0.5
shot restore-filled
click 965 705; sleep 1
shot restore-question
click 965 705; sleep 5
shot restored
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid
'
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
XDO=$(cd "$(dirname "$0")/.." && pwd)/support/xdo.sh XDG_CONFIG_HOME=$profile HOME=$profile \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$inner" e2e "$bin" "$shots" "$dumpfile" "$restored"

fail=0
if [ ! -s "$dumpfile" ]; then
  echo "FAIL: no dump file at $dumpfile"; fail=1
else
  [ "$(stat -c %a "$dumpfile")" = 600 ] || { echo "FAIL: the dump file is $(stat -c %a "$dumpfile")"; fail=1; }
  pg_restore -l "$dumpfile" | grep -q "TABLE public e2e_fruit" || { echo "FAIL: the dump has no e2e_fruit"; fail=1; }
fi
got=$(sql -d "$restored" -c "SELECT md5(string_agg(id || ':' || name, ',' ORDER BY id)) FROM e2e_fruit" 2>&1) || true
[ "$got" = "$want" ] || { echo "FAIL: the restored table reads $got, not $want"; fail=1; }
admin_sql -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "DROP DATABASE IF EXISTS $restored WITH (FORCE)" || true
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/dump-e2e-*.png)"
