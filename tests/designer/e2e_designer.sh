#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on an SQLite
# file of its own: from the explorer's menu of a table, New Column… with a
# type picked from Common types, not null and a default, executed; Modify
# Table… with a column's type typed over, which rebuilds the table, saved;
# from the schema's menu, New Table… named, a column added, created. Judged
# by what the file holds afterwards: the new column, the new type with the
# rows and the AUTOINCREMENT key kept, the new table. The screens on the
# way are kept.
#
#   e2e_designer.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
for tool in xvfb-run xdotool import convert python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
mkdir -p "$shots"

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -m 700 "$profile/Quilvane"
python3 - "$profile/shop.sqlite" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.executescript("create table items (id integer primary key autoincrement, name text);"
                "insert into items (name) values ('pen'), ('ink');")
c.commit()
PY
cat >"$profile/Quilvane/connections.json" <<JSON
[{"id": "e2e-lite", "name": "shop", "driver": "Sqlite", "path": "$profile/shop.sqlite"}]
JSON
chmod 600 "$profile/Quilvane/connections.json"

inner='
. "$XDO"
typed() { xdotool type --delay 40 "$1"; sleep 0.3; }
rclick() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 3; sleep 0.15; xdotool mouseup 3; sleep 1; }
shot() { import -window root "PNG24:$shots/designer-e2e-$1.png"; }
start_drawn "$bin"
kill -0 $pid 2>/dev/null || exit 75
# The connection, then its main schema: the tables group opens with it.
click 75 186; sleep 2
click 85 216; sleep 2
# New Column… on items: the name field has the keyboard.
rclick 114 276
click 207 272; sleep 1.5
typed price
click 850 222; sleep 0.5         # Common types
click 820 263                    # INTEGER
click 797 311; typed 0           # Default
click 892 260                    # Not null
shot column
click 891 697; sleep 2           # Execute
# Modify Table… on items: the type of name typed over, then Save Changes.
rclick 114 276
click 207 155; sleep 2
click 600 366; press ctrl+a     # the type of name, below the rebuild notice'"'"'s room
typed "VARCHAR(40)"
press Return; sleep 0.5
shot modify
click 1068 744; sleep 2
# New Table… from the schema'"'"'s menu: named, a column added, created.
rclick 85 216
click 170 281; sleep 1.5
typed made
click 210 512; sleep 0.5         # Add Column, below the columns
click 300 335; typed label
shot new
click 1073 744; sleep 2
shot done
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
'
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
export bin shots
rc=75
for _ in 1 2 3; do
  rc=0
  XDO=$(cd "$(dirname "$0")/.." && pwd)/support/xdo.sh XDG_CONFIG_HOME=$profile HOME=$profile \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$inner" e2e || rc=$?
  [ $rc = 75 ] || break
  sleep 1
done
[ $rc = 0 ] || { echo "FAIL: the program run ended with $rc"; exit 1; }

python3 - "$profile/shop.sqlite" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
fail = []
cols = [(r[1], r[2].upper(), r[3], r[4]) for r in c.execute("pragma table_info(items)")]
want = [("id", "INTEGER", 1, None), ("name", "VARCHAR(40)", 0, None), ("price", "INTEGER", 1, "0")]
if cols != want: fail.append(f"items columns {cols}")
sql = c.execute("select sql from sqlite_schema where name = 'items'").fetchone()[0]
if "AUTOINCREMENT" not in sql.upper(): fail.append(f"items lost AUTOINCREMENT: {sql}")
rows = list(c.execute("select id, name, price from items order by id"))
if rows != [(1, "pen", 0), (2, "ink", 0)]: fail.append(f"items rows {rows}")
made = [(r[1], r[2].upper()) for r in c.execute("pragma table_info(made)")]
if made != [("id", "INTEGER"), ("label", "TEXT")]: fail.append(f"made columns {made}")
if fail:
    print("FAIL:", "; ".join(fail)); sys.exit(1)
print("ok")
PY
