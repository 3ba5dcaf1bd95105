#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on a database
# of its own on the harness's PostgreSQL: a table's context menu opens
# "Generate Data…", "Copy Table…" and "Import Data…" in their windows, "Show Diagram"
# draws the schema, and with a second table picked "Compare Structure" and
# "Compare Data" open the compare windows; each window is closed (Escape, or its Cancel buttons)
# before the next, and the screen is as before at the end. The screens on
# the way are kept.
#
#   e2e_open.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
for tool in xvfb-run xdotool import convert compare psql python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
peers=${QUILVANE_PEERS_DIR:?}
value() { sed -n "s/^$2=//p" "$peers/$1.env"; }
host=$(value postgres host) port=$(value postgres port) user=$(value postgres user)
password=$(value postgres password) admin=$(value postgres admin_user) admin_password=$(value postgres admin_password)
db=quilvane_e2e_tools
mkdir -p "$shots"

PGPASSWORD=$admin_password psql -qX -o /dev/null -h "$host" -p "$port" -U "$admin" -d postgres \
  -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db OWNER $user"
sql() { PGPASSWORD=$password psql -qAtX -h "$host" -p "$port" -U "$user" -d "$db" -v ON_ERROR_STOP=1 "$@"; }
sql -c "CREATE TABLE e2e_a (id int PRIMARY KEY, label text);
        CREATE TABLE e2e_b (id int PRIMARY KEY, a_id int REFERENCES e2e_a(id));"

# A fresh profile whose one connection reads its password from a .pgpass file.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -m 700 "$profile/Quilvane"
printf '%s:%s:*:%s:%s\n' "$host" "$port" "$user" "$password" >"$profile/pgpass"
chmod 600 "$profile/pgpass"
file=$profile/Quilvane/connections.json
cat >"$file" <<JSON
[{"id": "e2e-pg", "name": "e2e pg", "driver": "Postgres", "host": "$host", "port": $port, "database": "$db",
  "user": "$user", "auth": "PgPass", "pgpass_file": "$profile/pgpass", "ssl_mode": "Disable",
  "explorer_databases": ["$db"]}]
JSON
chmod 600 "$file"

inner='
bin=$1 shots=$2
. "$XDO"
rclick() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 3; sleep 0.15; xdotool mouseup 3; sleep 1; }
shot() { import -window root "PNG24:$shots/tools-e2e-$1.png"; }
# Pixels that differ from the screen before the window opened.
changed() { compare -metric AE -fuzz 8% "$shots/tools-e2e-tree.png" "$shots/tools-e2e-$1.png" null: 2>&1 | cut -d" " -f1; }
start_drawn "$bin"
# The connection, its database, its public schema: the tables group opens with it.
click 75 186; sleep 3
click 98 246; sleep 2
shot tree
fail=0
# e2e_a'"'"'s menu, one entry at a time: (x, y) of the entry, the name of its shot.
for entry in "244 395 generate" "230 233 copy" "233 194 import" "235 596 diagram"; do
  set -- $entry
  rclick 143 306
  click $1 $2; sleep 2.5
  shot $3
  n=$(changed $3)
  echo "$3: $n pixels changed"
  [ "${n%.*}" -gt 40000 ] || { echo "FAIL: $3 did not open its window"; fail=1; }
  if [ $3 = import ]; then
    # The file panel comes up over the window: Cancel on both.
    click 402 579; sleep 0.5
    click 955 741; sleep 1
  else
    press Escape; sleep 1
  fi
done
shot closed
n=$(changed closed)
[ "${n%.*}" -lt 40000 ] || { echo "FAIL: the windows did not close ($n pixels changed)"; fail=1; }
# The compare tools: e2e_b picked (its rows open in a console), e2e_a
# Ctrl-clicked beside it; e2e_a'"'"'s menu compares the two.
click 130 336; sleep 2
xdotool keydown ctrl; click 130 306; xdotool keyup ctrl; sleep 1
shot picked
for entry in "240 518 compare" "240 557 compare-data"; do
  set -- $entry
  rclick 143 306
  shot menu-$3
  click $1 $2; sleep 2.5
  shot $3
  n=$(compare -metric AE -fuzz 8% "$shots/tools-e2e-picked.png" "$shots/tools-e2e-$3.png" null: 2>&1 | cut -d" " -f1)
  echo "$3: $n pixels changed"
  [ "${n%.*}" -gt 40000 ] || { echo "FAIL: $3 did not open its window"; fail=1; }
  press Escape; sleep 1
done
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid
exit $fail
'
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
XDO=$(cd "$(dirname "$0")/.." && pwd)/support/xdo.sh XDG_CONFIG_HOME=$profile HOME=$profile \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$inner" e2e "$bin" "$shots"

PGPASSWORD=$admin_password psql -qX -o /dev/null -h "$host" -p "$port" -U "$admin" -d postgres \
  -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" || true
echo "PASS (screenshots: $shots/tools-e2e-*.png)"
