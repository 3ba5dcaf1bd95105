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
. "$(dirname "$0")/../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert python3
mkdir -p "$shots"
new_profile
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
bin=$1 shots=$2 file=$3
. "$XDO"
fail_shot=$shots/designer-e2e-failed.png
shot() { import -window root "PNG24:$shots/designer-e2e-$1.png"; }
has() { [ "$(python3 -c "import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone() is not None)" "$file" "$1" 2>/dev/null)" = True ]; }
start_drawn "$bin"
# The connection, then its main schema: the tables group opens with it.
tap 75 186 "open the connection"
tap_shown 85 216 "open the main schema"
shown 114 276 "items"
# New Column… on items: the name field has the keyboard.
menu_at 114 276 "the menu of items"
tap 207 272 "New Column…"
typed price
tap 850 222 "Common types"
tap 820 263 "INTEGER"
tap 797 311 "the default field"; typed 0
tap 892 260 "Not null"
shot column
press_button 891 697 "Execute"
eventually has "select 1 from pragma_table_info('"'"'items'"'"') where name = '"'"'price'"'"'" ||
  failed "Execute added no column"
settle
# Modify Table… on items: the type of name typed over, then Save Changes.
menu_at 114 276 "the menu of items"
tap 207 155 "Modify Table…"
# The type of name, below the room kept for the rebuild notice.
tap 600 366 "the type of name"
press ctrl+a
typed "VARCHAR(40)"
# The statement below follows the typing already; Return only ends the edit.
press Return
settle
shot modify
press_button 1068 744 "Save Changes"
eventually has "select 1 from pragma_table_info('"'"'items'"'"') where name = '"'"'name'"'"' and type = '"'"'VARCHAR(40)'"'"'" ||
  failed "Save Changes did not change items"
settle
# New Table… from the schema'"'"'s menu: named, a column added, created.
menu_at 85 216 "the schema'"'"'s menu"
tap 170 281 "New Table…"
typed made
tap 210 512 "Add Column, below the columns"
tap 300 335 "the new column'"'"'s name"; typed label
shot new
press_button 1073 744 "Create Table"
eventually has "select 1 from sqlite_schema where name = '"'"'made'"'"'" || failed "Create Table made no table"
settle
shot done
quit_program
'
on_screen bash -c "$inner" e2e "$bin" "$shots" "$profile/shop.sqlite"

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
