#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on a database
# of its own on the harness's PostgreSQL: a table opened with a double click,
# one cell edited and saved with Ctrl+S, another table deleted from its
# context menu, the connection renamed and made Production in Edit
# Connection…, and an SQLite file opened with Ctrl+O through the file panel.
# Judged by what it leaves behind: psql sees exactly the edited row changed
# and the deleted table gone; the connections file holds the new name, the
# environment and the SQLite file. The screens on the way are kept.
#
#   e2e_explorer.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
for tool in xvfb-run xdotool import convert psql python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
peers=${QUILVANE_PEERS_DIR:?}
value() { sed -n "s/^$2=//p" "$peers/$1.env"; }
host=$(value postgres host) port=$(value postgres port) user=$(value postgres user)
password=$(value postgres password) admin=$(value postgres admin_user) admin_password=$(value postgres admin_password)
db=quilvane_e2e_explorer
mkdir -p "$shots"

PGPASSWORD=$admin_password psql -qX -o /dev/null -h "$host" -p "$port" -U "$admin" -d postgres \
  -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db OWNER $user"
sql() { PGPASSWORD=$password psql -qAtX -h "$host" -p "$port" -U "$user" -d "$db" -v ON_ERROR_STOP=1 "$@"; }
sql -c "CREATE TABLE e2e_items (id int PRIMARY KEY, label text);
        INSERT INTO e2e_items VALUES (1, 'apple'), (2, 'banana'), (3, 'cherry');
        CREATE TABLE e2e_gone (id int);"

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
python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("create table fruit(name text)"); c.commit()' \
  "$profile/orchard.sqlite"

inner='
bin=$1 shots=$2
. "$XDO"
typed() { xdotool type --delay 40 "$1"; sleep 0.3; }
rclick() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 3; sleep 0.15; xdotool mouseup 3; sleep 1; }
dclick() { xdotool mousemove "$1" "$2"; sleep 0.3; xdotool click --repeat 2 --delay 80 1; }
shot() { import -window root "PNG24:$shots/explorer-e2e-$1.png"; }
start_drawn "$bin"
# The connection, then its public schema: the tables group opens with it.
click 75 186; sleep 3
click 98 246; sleep 2
# A double click on e2e_items opens it and runs its query.
dclick 145 336; sleep 3
shot rows
# The second row'"'"'s label, typed over and saved with Ctrl+S. The results
# buttons take a line of their own when the status beside them is long (the
# run'"'"'s duration decides), which moves the rows down by one line.
row2=503
[ "$(convert "$shots/explorer-e2e-rows.png" -crop 80x16+940+370 -format "%[fx:standard_deviation>0.08]" info:)" = 1 ] && row2=531
dclick 430 $row2; sleep 0.5
press ctrl+a
typed blueberry
press Return; sleep 0.5
press ctrl+s; sleep 2
shot saved
# e2e_gone: Delete Table… at the foot of its menu, then Delete.
rclick 143 306
click 237 770; sleep 1
shot delete
click 571 499; sleep 2
# Edit Connection…: a new name, and Production.
rclick 75 186
click 180 425; sleep 1.5
click 843 346
press ctrl+a
typed "e2e prod"
click 843 418; sleep 0.5
click 730 522
shot edit
click 1004 680; sleep 2
# Ctrl+O: the file named in the panel opens as a connection.
press ctrl+o; sleep 1
click 520 549
typed "$HOME/orchard.sqlite"
shot panel
click 469 579; sleep 2
shot sqlite
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid
'
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
XDO=$(cd "$(dirname "$0")/../.." && pwd)/support/xdo.sh XDG_CONFIG_HOME=$profile HOME=$profile \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$inner" e2e "$bin" "$shots"

fail=0
rows=$(sql -c "SELECT id || ':' || label FROM e2e_items ORDER BY id" | tr '\n' ' ')
[ "$rows" = "1:apple 2:blueberry 3:cherry " ] || { echo "FAIL: e2e_items holds $rows"; fail=1; }
gone=$(sql -c "SELECT count(*) FROM pg_tables WHERE tablename = 'e2e_gone'")
[ "$gone" = 0 ] || { echo "FAIL: e2e_gone was not deleted"; fail=1; }
python3 - "$file" "$profile/orchard.sqlite" <<'PY' || fail=1
import json, sys
conns = json.load(open(sys.argv[1]))
pg = [c for c in conns if c["id"] == "e2e-pg"]
if not pg or pg[0].get("name") != "e2e prod" or pg[0].get("environment") != "Production":
    print("FAIL: the edited connection was saved as", pg); sys.exit(1)
if not [c for c in conns if c.get("driver") == "Sqlite" and c.get("path") == sys.argv[2]]:
    print("FAIL: the SQLite file is not a connection:", [c.get("path") for c in conns]); sys.exit(1)
PY
PGPASSWORD=$admin_password psql -qX -o /dev/null -h "$host" -p "$port" -U "$admin" -d postgres \
  -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" || true
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/explorer-e2e-*.png)"
