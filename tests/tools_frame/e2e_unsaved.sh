#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on an SQLite
# file of its own: a console's grid gets a staged edit, then Ctrl+W asks
# Save, Discard or Cancel. Cancel keeps the console, Save writes the edit
# and closes it, Discard closes without writing; Ctrl+Q with an edit staged
# asks the same, and Save writes it and quits. Judged by the file the
# program leaves: the saved edits there, the discarded one not.
#
#   e2e_unsaved.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/e2e_flow.sh"
sqlite_flow shop
sqlite3 "$file" "CREATE TABLE fruit (id integer PRIMARY KEY, name text);
                 INSERT INTO fruit VALUES (1, 'apple'), (2, 'pear');"
sqlite_connection shop "$file"

inner='
bin=$1 shots=$2 file=$3 flow=unsaved-flow
fail_shot=$shots/$flow-failed.png
name_of() { sqlite3 "$file" "SELECT name FROM fruit WHERE id = $1" 2>/dev/null; }
holds() { [ "$(name_of "$1")" = "$2" ]; }
# A console on shop with the rows of fruit, the name of row $1 typed over
# with $2 and left staged.
staged_console() {
  keys ctrl+t "a new console"
  typed "select * from fruit"
  mark
  press ctrl+Return
  moved 300 "400x80+312+460" || failed "the rows did not show"
  # A click selects the cell and Return opens it: a double click can be
  # split in two when a loaded machine makes the frames slow.
  tap 416 $((447 + 28 * $1)) "the name in row $1"
  press Return
  press ctrl+a; typed "$2"; press Return
  settle
}
# Ctrl+W or Ctrl+Q: the question must come up over the window.
asked() {
  settle
  mark
  press "$1"
  moved 20000 "460x240+410+280" || failed "$1 did not ask about the staged edit"
}
start_program "$bin"
tree_open 75 186 || failed "the connection did not open"

staged_console 1 banana
asked ctrl+w
shot asked
clicked 467 499 || failed "Cancel did not close the question"
holds 1 apple || failed "Cancel wrote the edit"
asked ctrl+w
clicked 675 499 || failed "Save did not close the question"
eventually holds 1 banana || failed "Save did not write the edit"
settle
shot saved

staged_console 1 cherry
asked ctrl+w
clicked 571 499 || failed "Discard did not close the console"
holds 1 banana || failed "Discard wrote the edit"

staged_console 2 plum
asked ctrl+q
shot quit-asked
xdotool mousemove 675 499; wait_enabled 675 499 "Save"; settle; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1
eventually gone || failed "Save did not quit after writing"
'
run_flow "$inner" "$bin" "$shots" "$file" || { echo "FAIL: the program run ended with $?"; exit 1; }

check "rows" "$(q "$file" "SELECT id, name FROM fruit ORDER BY id")" "1 banana;2 plum;"
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/unsaved-flow-*.png)"
