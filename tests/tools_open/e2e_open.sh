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
. "$(dirname "$0")/../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert compare psql python3
postgres_peer
db=quilvane_e2e_tools
mkdir -p "$shots"
fresh_databases $db
sql $db -c "CREATE TABLE e2e_a (id int PRIMARY KEY, label text);
        CREATE TABLE e2e_b (id int PRIMARY KEY, a_id int REFERENCES e2e_a(id));"

# A fresh profile whose one connection reads its password from a .pgpass file.
new_profile
write_connections "$(pg_connection e2e-pg "e2e pg" $db)"

inner='
bin=$1 shots=$2
. "$XDO"
fail_shot=$shots/tools-e2e-failed.png
shot() { import -window root "PNG24:$shots/tools-e2e-$1.png"; }
# Pixels that differ from the screen before the window opened.
changed() { compare -metric AE -fuzz 8% "$shots/tools-e2e-tree.png" "$shots/tools-e2e-$1.png" null: 2>&1 | cut -d" " -f1; }
start_drawn "$bin"
# The connection, its database, its public schema: the tables group opens with it.
tap 75 186 "open the connection"
tap_shown 98 246 "open the public schema"
shown 143 306 "e2e_a"
shown 130 336 "e2e_b"
settle
shot tree
fail=0
# e2e_a'"'"'s menu, one entry at a time: (x, y) of the entry, the name of its shot.
for entry in "244 395 generate" "230 233 copy" "233 194 import" "235 596 diagram"; do
  set -- $entry
  menu_at 143 306 "the menu of e2e_a"
  tap $1 $2 "$3"
  shot $3
  n=$(changed $3)
  echo "$3: $n pixels changed"
  [ "${n%.*}" -gt 40000 ] || { echo "FAIL: $3 did not open its window"; fail=1; }
  if [ $3 = import ]; then
    # The file panel comes up over the window: Cancel on both.
    tap 402 579 "Cancel in the file panel"
    tap 955 741 "Cancel in the import window"
  else
    keys Escape "Escape on $3"
  fi
done
shot closed
n=$(changed closed)
[ "${n%.*}" -lt 40000 ] || { echo "FAIL: the windows did not close ($n pixels changed)"; fail=1; }
# The compare tools: e2e_b picked (its rows open in a console), e2e_a
# Ctrl-clicked beside it; e2e_a'"'"'s menu compares the two.
tap 130 336 "pick e2e_b"
xdotool keydown ctrl; click 130 306; xdotool keyup ctrl
settle
shot picked
for entry in "240 518 compare" "240 557 compare-data"; do
  set -- $entry
  menu_at 143 306 "the menu of e2e_a"
  shot menu-$3
  tap $1 $2 "$3"
  shot $3
  n=$(compare -metric AE -fuzz 8% "$shots/tools-e2e-picked.png" "$shots/tools-e2e-$3.png" null: 2>&1 | cut -d" " -f1)
  echo "$3: $n pixels changed"
  [ "${n%.*}" -gt 40000 ] || { echo "FAIL: $3 did not open its window"; fail=1; }
  keys Escape "Escape on $3"
done
quit_program
exit $fail
'
on_screen bash -c "$inner" e2e "$bin" "$shots"
echo "PASS (screenshots: $shots/tools-e2e-*.png)"
