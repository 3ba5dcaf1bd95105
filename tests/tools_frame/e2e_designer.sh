#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on an SQLite
# file whose connection turns foreign keys on: New Table… from the schema's
# menu makes pets, whose foreign key on owners(code) deletes with its owner
# (ON DELETE CASCADE), all set in the designer. Rows go into pets; then
# Modify Table… on owners types BIGINT over code, which rebuilds owners.
# Judged by the file: pets as designed, owners.code now BIGINT, and every
# pets row still there with its owner.
#
#   e2e_designer.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/e2e_flow.sh"
sqlite_flow shop
sqlite3 "$file" "CREATE TABLE owners (id integer PRIMARY KEY, code integer NOT NULL UNIQUE, name text);
                 INSERT INTO owners VALUES (1, 10, 'ann'), (2, 20, 'bob');"
sqlite_connection shop "$file" '"init_sql": "PRAGMA foreign_keys = ON;"'

inner='
bin=$1 shots=$2 file=$3 flow=designer-flow
has() { [ -n "$(sqlite3 "$file" "$1" 2>/dev/null)" ]; }
start_program "$bin"
# The connection, then its main schema: the tables group opens with it.
tree_open 75 186 || { shot failed; echo "FAIL: the connection did not open"; exit 1; }
tree_open 85 216 || { shot failed; echo "FAIL: the schema did not open"; exit 1; }
# New Table… from the schema'"'"'s menu.
rclick 85 216
clicked 170 281 || { shot failed; echo "FAIL: New Table… did not open the designer"; exit 1; }
typed pets
# Add Column sits below the rows.
tap 210 512 "Add Column"; tap 300 335 "the name of the new column"; typed owner_code
tap 210 512 "Add Column"; tap 300 365 "the name of the new column"; typed name
tap 600 335 "the type of owner_code"; press ctrl+a; typed INTEGER; press Return
# Keys: a foreign key on owner_code to owners(code), deleting with its owner.
tap 593 210 "the Keys tab"
tap 335 512 "+ Foreign Key"
tap 220 374 "owner_code"
tap 380 404 "References"; tap 310 459 "main.owners"
shown 193 458 "the columns of owners"
tap 220 458 "code"
tap 660 404 "On delete"; tap 650 483 "CASCADE"
shot new-table
press_button 1073 744 "Create Table"
eventually has "SELECT 1 FROM sqlite_schema WHERE name = '"'"'pets'"'"'" ||
  { shot failed; echo "FAIL: pets was not created"; exit 1; }
sqlite3 "$file" "INSERT INTO pets (owner_code, name) VALUES (10, '"'"'rex'"'"'), (10, '"'"'tom'"'"'), (20, '"'"'kit'"'"');"
# Modify Table… on owners: BIGINT typed over the type of code.
rclick 114 276
clicked 207 155 || { shot failed; echo "FAIL: Modify Table… did not open the designer"; exit 1; }
tap 600 366 "the type of code"; press ctrl+a; typed BIGINT; press Return   # below the rebuild notice'"'"'s room
shot modify
press_button 1068 744 "Save Changes"
eventually has "SELECT 1 FROM pragma_table_info('"'"'owners'"'"') WHERE name = '"'"'code'"'"' AND type = '"'"'BIGINT'"'"'" ||
  { shot failed; echo "FAIL: owners was not changed"; exit 1; }
settle
shot saved
quit_program
'
run_flow "$inner" "$bin" "$shots" "$file" || { echo "FAIL: the program run ended with $?"; exit 1; }

check "pets columns" "$(q "$file" "SELECT name, type, pk FROM pragma_table_info('pets')")" \
  "id INTEGER 1;owner_code INTEGER 0;name TEXT 0;"
check "pets foreign key" "$(q "$file" "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('pets')")" \
  "owners owner_code code CASCADE;"
check "owners columns" "$(q "$file" "SELECT name, upper(type), \"notnull\", pk FROM pragma_table_info('owners')")" \
  "id INTEGER 1 1;code BIGINT 1 0;name TEXT 0 0;"
check "owners rows" "$(q "$file" "SELECT id, code, name FROM owners ORDER BY id")" "1 10 ann;2 20 bob;"
check "pets rows" "$(q "$file" "SELECT p.name, o.name FROM pets p JOIN owners o ON o.code = p.owner_code ORDER BY p.id")" \
  "rex ann;tom ann;kit bob;"
check "foreign key check" "$(q "$file" "PRAGMA foreign_key_check")" ""
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/designer-flow-*.png)"
