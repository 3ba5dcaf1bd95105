#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on a database
# of its own on the harness's PostgreSQL with two tables that differ in
# rows only on one side, changed values, NULLs both ways and texts with
# quotes and backslashes: the two tables picked (click, Ctrl-click), "Compare
# Data" from the menu, Compare, "Sync Script" › "Make Right Match Left",
# which opens the script in a new console, run there with Ctrl+Enter, then
# Compare again. Judged with psql: the right table reads the same as the
# left, which is as it was.
#
#   e2e_compare.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/e2e_flow.sh"
db=quilvane_e2e_compare
postgres_flow $db
# The counts keep the widths of the window's summary line (two digits
# changed and only left, one only right, three the same): the Sync Script
# button stays where the flow clicks it.
sql $db -c "
  CREATE TABLE e2e_left (id int PRIMARY KEY, name text, qty int, note text);
  INSERT INTO e2e_left SELECT g, 'n' || g, g, CASE WHEN g % 5 = 0 THEN NULL ELSE 'it''s ' || g END
    FROM generate_series(1, 300) g;
  INSERT INTO e2e_left VALUES (900, 'O''Brien \\ \"ü\"', NULL, E'two\\nlines');
  CREATE TABLE e2e_right AS SELECT * FROM e2e_left WHERE id % 10 <> 3;
  ALTER TABLE e2e_right ADD PRIMARY KEY (id);
  UPDATE e2e_right SET qty = -qty WHERE id % 17 = 0;
  UPDATE e2e_right SET note = NULL WHERE id % 7 = 0 AND note IS NOT NULL;
  UPDATE e2e_right SET note = 'x' WHERE id % 55 = 0;
  UPDATE e2e_right SET name = 'O''Brien' WHERE id = 900;
  INSERT INTO e2e_right VALUES (1000, 'extra', 5, NULL), (1001, 'extra ''2''', 6, 'y');"
rows() { table_sum $db "$1"; }
left_before=$(rows e2e_left)
[ "$(rows e2e_right)" != "$left_before" ] || { echo "FAIL: the tables start out the same"; exit 1; }
new_profile
write_connections "$(pg_connection e2e-pg "e2e pg" $db)"

inner='
bin=$1 shots=$2 left=$3 db=$4 flow=compare-flow
postgres_peer
same() { [ "$(table_sum $db e2e_right)" = "$left" ]; }
# The window'"'"'s differences table, below its summary line.
table_area=960x440+150+245
start_program "$bin"
tree_open 75 186 || { shot failed; echo "FAIL: the connection did not open"; exit 1; }
tree_open 98 246 || { shot failed; echo "FAIL: the schema did not open"; exit 1; }
# e2e_left picked (a click also shows its rows), e2e_right added with Ctrl.
shown 144 336 "e2e_right"
tap 140 306 "e2e_left"
xdotool keydown ctrl; tap 144 336 "e2e_right with Ctrl"; xdotool keyup ctrl
rclick 144 336
clicked 236 554 || { shot failed; echo "FAIL: Compare Data did not open its window"; exit 1; }
wait_enabled 198 191 "Compare"
xdotool mousemove 640 600; settle; mark
click 198 191                      # Compare
moved 20000 $table_area || { shot failed; echo "FAIL: the comparison showed no differences"; exit 1; }
settle
shot differences
press_button 885 227 "Sync Script"
shown 933 258 "Make Right Match Left"
tap 933 258 "Make Right Match Left"
# The script'"'"'s console lies under the window; its editor shows at the right.
click 1200 200
press ctrl+Return
eventually same || { shot failed; echo "FAIL: running the sync script did not make the tables the same"; exit 1; }
shot synced
# Compare again: no differences left.
xdotool mousemove 198 191
wait_enabled 198 191 "Compare"
settle
mark
click 198 191
moved 20000 $table_area || { shot failed; echo "FAIL: the second comparison drew nothing"; exit 1; }
xdotool mousemove 640 600
eventually plain $table_area || { shot failed; echo "FAIL: the second comparison still shows differences"; exit 1; }
settle
shot identical
quit_program
'
run_flow "$inner" "$bin" "$shots" "$left_before" $db || { echo "FAIL: the program run ended with $?"; exit 1; }

fail=0
[ "$(rows e2e_left)" = "$left_before" ] || { echo "FAIL: the left table changed"; fail=1; }
[ "$(rows e2e_right)" = "$left_before" ] || { echo "FAIL: the right table reads $(rows e2e_right), not $left_before"; fail=1; }
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/compare-flow-*.png)"
