#!/usr/bin/env bash
# Stops a running copy in the real program: a PostgreSQL table without a
# key (read in one page) goes to an SQLite file through the copy window.
# The script holds a lock on the source table, so the copy, once it has
# made its table, waits on its first read; Stop is pressed then, and the
# lock let go. Judged by the file the program leaves: the unfinished copy
# is gone again, and no row of it stayed. The screen with the stopped copy
# is kept. (A stop in the middle of a page is the job tests' part.)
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
  locks_on_big() { [ "$(sql -c "select count(*) from pg_locks where relation = 'big'::regclass and $1")" -ge 1 ]; }
  # A session of this script's own, fed through a pipe, holds the source.
  hold_source() {
    mkfifo "$profile/hold"
    sql <"$profile/hold" &
    holder=$!
    exec 7>"$profile/hold"
    echo "begin; lock table big in access exclusive mode;" >&7
    eventually locks_on_big granted || fail "the script could not lock the source"
  }
  let_source_go() { echo "commit;" >&7; exec 7>&-; wait "$holder"; }
  copy_window_to_sqlite
  # Copy Table and Rows. The pointer then waits on Stop (it shows in
  # place of nothing once the copy runs).
  xdotool mousemove 990 730
  wait_enabled 990 730 "Copy Table and Rows"
  settle
  hold_source
  click 990 730
  xdotool mousemove 869 730
  eventually copy_exists || fail "the copy was not made"
  eventually locks_on_big "not granted" || fail "the copy never read its source"
  # Nothing is counted yet: the progress bar is drawn, but does not sweep.
  held_still 3 || fail "the progress of the held copy moved by itself"
  wait_enabled 869 730 "Stop"
  # Stop changes nothing on screen while the read waits: the press drawn
  # (the button in its pressed blue) and then the release (lit by the
  # pointer again) tell that a frame took the click.
  xdotool mousedown 1
  eventually has_colour "$(around 869 730)" "#0F87FA" 5 || fail "Stop was not drawn pressed"
  xdotool mouseup 1
  eventually has_colour "$(around 869 730)" "#4296FA" 5 || fail "no frame was drawn after Stop"
  shot tools-frame-copy-stop-running
  let_source_go
  eventually copy_gone || fail "Stop did not stop the copy"
  settle
  kill -0 "$pid" 2>/dev/null || fail "the program ended after the stop"
  shot tools-frame-copy-stop-stopped
  quit_program
  exit 0
fi

flow_needs python3
fresh_db quilvane_e2e_copy_stop
sql -c "create table big as select g as n, 'row ' || g as label from generate_series(1, 100000) g"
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
