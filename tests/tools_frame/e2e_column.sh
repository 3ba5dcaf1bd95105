#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on a database
# of its own on the harness's PostgreSQL: the table's columns shown in the
# explorer, then New Column… from its menu with a typed type, not null, a
# default and a comment, executed. The explorer shows the new column without
# a refresh. Judged with psql: the column with its type, default and comment,
# every old row holding the default.
#
#   e2e_column.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/e2e_flow.sh"
db=quilvane_e2e_column
postgres_flow $db
sql $db -c "CREATE TABLE e2e_items (id int PRIMARY KEY, name text);
            INSERT INTO e2e_items SELECT g, 'item ' || g FROM generate_series(1, 40) g;"
new_profile
write_connections "$(pg_connection e2e-pg "e2e pg" $db)"

inner='
bin=$1 shots=$2 flow=column-flow
start_program "$bin"
# The connection, its public schema (the tables group opens with it), the
# table: its columns id and name.
tree_open 75 186 || { shot failed; echo "FAIL: the connection did not open"; exit 1; }
tree_open 98 246 || { shot failed; echo "FAIL: the schema did not open"; exit 1; }
tree_open 78 306 || { shot failed; echo "FAIL: the table did not open"; exit 1; }
rclick 143 306
clicked 237 272 || { shot failed; echo "FAIL: New Column… did not open its dialog"; exit 1; }
typed price
tap 729 222 "Type"; typed "numeric(10,2)"
tap 892 260 "Not null"
tap 797 311 "Default"; typed 0
tap 797 362 "Comment"; typed "unit price"
shot dialog
# Execute: the dialog closes and the table'"'"'s third column shows up where
# its keys were.
wait_enabled 891 697 "Execute"
xdotool mousemove 150 700; settle
mark
click 891 697
moved || { shot failed; echo "FAIL: Execute did not close the dialog"; exit 1; }
xdotool mousemove 150 700
moved 300 "290x24+0+414" || { shot failed; echo "FAIL: the explorer did not show the new column"; exit 1; }
settle
shot done
quit_program
'
run_flow "$inner" "$bin" "$shots" || { echo "FAIL: the program run ended with $?"; exit 1; }

fail=0
check() { [ "$2" = "$3" ] || { echo "FAIL: $1: got [$2], want [$3]"; fail=1; }; }
check "the new column" "$(sql $db -F ' ' -c "SELECT format_type(atttypid, atttypmod), attnotnull,
    pg_get_expr(adbin, adrelid), col_description(attrelid, attnum)
  FROM pg_attribute LEFT JOIN pg_attrdef ON adrelid = attrelid AND adnum = attnum
  WHERE attrelid = 'e2e_items'::regclass AND attname = 'price'")" "numeric(10,2) t 0 unit price"
check "the rows" "$(sql $db -F ' ' -c "SELECT count(*), count(*) FILTER (WHERE price = 0) FROM e2e_items")" "40 40"
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/column-flow-*.png)"
