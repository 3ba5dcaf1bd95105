#!/usr/bin/env bash
# Stops a running copy in the real program: a PostgreSQL table of a million
# rows without a key (read in one page) goes to an SQLite file through the
# copy window; once its row counter moves, Stop. Judged by the file the
# program leaves: the unfinished copy is gone again, and no row of it
# stayed. The screen with the stopped copy is kept.
#
#   e2e_copy_stop.sh QUILVANE SHOT_DIR
set -euo pipefail
. "$(dirname "$0")/flow.sh"

if inside; then
  copy_exists() {
    python3 - "$profile/target.sqlite" <<'PY' 2>/dev/null
import sqlite3, sys
c = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
sys.exit(0 if c.execute("select count(*) from sqlite_schema where name = 'big_copy'").fetchone()[0] else 1)
PY
  }
  copy_gone() { ! copy_exists; }
  # SQLite keeps its journal while the page's transaction is open: the
  # first batch of the page is going in.
  writing() { [ -f "$profile/target.sqlite-journal" ]; }
  copy_window_to_sqlite
  # Copy Table and Rows; the screen need not hold still after it, as the
  # copy's progress moves. The pointer then waits on Stop (it shows in
  # place of nothing once the copy runs), pressed as soon as the first rows
  # are going in.
  xdotool mousemove 990 730
  settle
  click 990 730
  xdotool mousemove 869 730
  eventually copy_exists || fail "the copy was not made"
  eventually writing || fail "no rows went in"
  xdotool mousedown 1; sleep 0.1; xdotool mouseup 1
  shot tools-frame-copy-stop-running
  eventually copy_gone || fail "Stop did not stop the copy"
  settle
  kill -0 "$pid" 2>/dev/null || fail "the program ended after the stop"
  shot tools-frame-copy-stop-stopped
  quit_program
  exit 0
fi

flow_needs python3
fresh_db quilvane_e2e_copy_stop
sql -c "create table big as select g as n, 'row ' || g as label from generate_series(1, 1000000) g"
make_profile
sqlite_target

drive_program "$@"

python3 - "$profile/target.sqlite" <<'PY'
import os, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
left = [r[0] for r in c.execute("select name from sqlite_schema")]
if left:
    print("FAIL: the target still holds", left); sys.exit(1)
if os.path.exists(sys.argv[1] + "-journal"):
    print("FAIL: a transaction was left open in the target"); sys.exit(1)
print("PASS")
PY
