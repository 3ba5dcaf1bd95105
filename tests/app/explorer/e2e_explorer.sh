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
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert psql python3
postgres_peer
db=quilvane_e2e_explorer
mkdir -p "$shots"
fresh_databases $db
sql $db -c "CREATE TABLE e2e_items (id int PRIMARY KEY, label text);
        INSERT INTO e2e_items VALUES (1, 'apple'), (2, 'banana'), (3, 'cherry');
        CREATE TABLE e2e_gone (id int);"

# A fresh profile whose one connection reads its password from a .pgpass file.
new_profile
write_connections "$(pg_connection e2e-pg "e2e pg" $db)"
file=$profile/Quilvane/connections.json
python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("create table fruit(name text)"); c.commit()' \
  "$profile/orchard.sqlite"

inner='
bin=$1 shots=$2 db=$3
. "$XDO"
fail_shot=$shots/explorer-e2e-failed.png
shot() { import -window root "PNG24:$shots/explorer-e2e-$1.png"; }
sql() { PGPASSFILE=$HOME/pgpass psql -qAtX -h "$host" -p "$port" -U "$user" -d "$db" -c "$1"; }
start_drawn "$bin"
# The connection, then its public schema: the tables group opens with it.
tap 75 186 "open the connection"
tap_shown 98 246 "open the public schema"
# A double click on e2e_items opens it and runs its query. A loaded machine
# can make the frames so slow that the two clicks count as two single ones
# (the first only selects the row): then it is tried again, until the
# tab of the console shows.
tab_shown() {
  import -window root "PNG24:$shots/explorer-e2e-probe.png"
  [ "$(convert "$shots/explorer-e2e-probe.png" -crop 140x24+312+40 -format "%[fx:standard_deviation>0.08]" info:)" = 1 ]
}
shown 145 336 "e2e_items"
xdotool mousemove 145 336
settle
for try in 1 2 3; do
  dclick_at 145 336
  settle
  tab_shown && break
done
tab_shown || failed "a double click on e2e_items did not open it"
rm -f "$shots/explorer-e2e-probe.png"
# The rows come when the query has answered: the labels (apple, banana)
# under the header, one line lower in the layout told below.
wait_text 80x70+392+465 || failed "the query of e2e_items showed no rows"
settle
shot rows
# The second row'"'"'s label, typed over and saved with Ctrl+S. The results
# buttons take a line of their own when the status beside them is long (the
# run'"'"'s duration decides), which moves the rows down by one line.
row2=503
[ "$(convert "$shots/explorer-e2e-rows.png" -crop 80x16+940+370 -format "%[fx:standard_deviation>0.08]" info:)" = 1 ] && row2=531
# A click selects the cell and Return opens it (a double click can be split
# in two when a loaded machine makes the frames slow).
step "select the second label" click 430 $row2
press Return
press ctrl+a
typed blueberry
keys Return "the edited cell"
press ctrl+s
edited() { [ "$(sql "SELECT label FROM e2e_items WHERE id = 2")" = blueberry ]; }
eventually edited || failed "Ctrl+S did not save the cell"
settle
shot saved
# e2e_gone: Delete Table… at the foot of its menu, then Delete.
menu_at 143 306 "the menu of e2e_gone"
tap 237 770 "Delete Table…"
shot delete
press_button 571 499 "Delete"
deleted() { [ "$(sql "SELECT count(*) FROM pg_tables WHERE tablename = '"'"'e2e_gone'"'"'")" = 0 ]; }
eventually deleted || failed "Delete did not drop e2e_gone"
settle
# Edit Connection…: a new name, and Production.
menu_at 75 186 "the connection'"'"'s menu"
tap 180 425 "Edit Connection…"
tap 843 346 "the name field"
press ctrl+a
typed "e2e prod"
tap 843 418 "the environment list"
tap 730 522 "Production"
shot edit
press_button 1004 680 "Save"
renamed() { grep -q "e2e prod" "$HOME/Quilvane/connections.json"; }
eventually renamed || failed "Save did not write the new name"
settle
# Ctrl+O: the file named in the panel opens as a connection.
keys ctrl+o "the file panel"
tap 520 549 "the file name field"
typed "$HOME/orchard.sqlite"
shot panel
press_button 469 579 "Open"
opened() { grep -q orchard.sqlite "$HOME/Quilvane/connections.json"; }
eventually opened || failed "the SQLite file did not become a connection"
settle
shot sqlite
quit_program
'
export host port user
on_screen bash -c "$inner" e2e "$bin" "$shots" $db

fail=0
rows=$(sql $db -c "SELECT id || ':' || label FROM e2e_items ORDER BY id" | tr '\n' ' ')
[ "$rows" = "1:apple 2:blueberry 3:cherry " ] || { echo "FAIL: e2e_items holds $rows"; fail=1; }
gone=$(sql $db -c "SELECT count(*) FROM pg_tables WHERE tablename = 'e2e_gone'")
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
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/explorer-e2e-*.png)"
