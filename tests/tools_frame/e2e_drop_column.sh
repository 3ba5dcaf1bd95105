#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on an SQLite
# file of its own: Modify Table… on a table whose isbn column has a UNIQUE
# key, an index and a CHECK of its own; ✖ on isbn and Save Changes rebuild
# the table without the column and without what used it. Judged by the
# file: isbn, its key, index and check gone, every row kept.
#
#   e2e_drop_column.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/e2e_flow.sh"
sqlite_flow books
sqlite3 "$file" "CREATE TABLE book (id integer PRIMARY KEY, title text, isbn text UNIQUE CHECK (length(isbn) = 4));
                 CREATE INDEX book_isbn ON book (isbn);
                 INSERT INTO book VALUES (1, 'Emma', 'E001'), (2, 'Ulysses', 'U002'), (3, 'Dracula', NULL);"
sqlite_connection books "$file"

inner='
bin=$1 shots=$2 file=$3 flow=drop-column-flow
fail_shot=$shots/$flow-failed.png
no_isbn() { [ -z "$(sqlite3 "$file" "SELECT 1 FROM pragma_table_info('"'"'book'"'"') WHERE name = '"'"'isbn'"'"'" 2>/dev/null)" ]; }
start_program "$bin"
tree_open 75 186 || failed "the connection did not open"
tree_open 85 216 || failed "the schema did not open"
# Modify Table… from the table'"'"'s menu.
rclick 114 276
clicked 207 155 || failed "Modify Table… did not open the designer"
tap 1116 396 "✖ on isbn"          # below the rebuild notice'"'"'s room
shot dropped
press_button 1068 744 "Save Changes"
eventually no_isbn || failed "isbn was not dropped"
settle
shot saved
quit_program
'
run_flow "$inner" "$bin" "$shots" "$file" || { echo "FAIL: the program run ended with $?"; exit 1; }

check "columns" "$(q "$file" "SELECT name FROM pragma_table_info('book')")" "id;title;"
check "rows" "$(q "$file" "SELECT id, title FROM book ORDER BY id")" "1 Emma;2 Ulysses;3 Dracula;"
check "indexes" "$(q "$file" "SELECT name FROM pragma_index_list('book')")" ""
check "table" "$(q "$file" "SELECT sql LIKE '%isbn%' FROM sqlite_schema WHERE name = 'book'")" "0;"
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/drop-column-flow-*.png)"
