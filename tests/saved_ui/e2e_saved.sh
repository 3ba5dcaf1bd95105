#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on the
# harness's PostgreSQL. First with the program's own file: select 42 typed
# into a console, Ctrl+Shift+S, name and tags typed, Save. Then with a
# settings file whose saved-queries folder is a git repository: Save writes
# the .sql file, the panel shows the "new" badge, Commit… commits it, and an
# edit made outside comes back into the panel, so that running the query and
# updating it writes the edited SQL without a conflicting copy. Judged by
# what it leaves behind: the JSON file, the .sql file, git's log. The screens
# on the way are kept.
#
#   e2e_saved.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert git python3
postgres_peer
db=$pg_db
mkdir -p "$shots"

# A fresh profile whose one connection reads its password from a .pgpass file.
new_profile
write_connections "$(pg_connection e2e-pg "e2e pg" "$db")"

# The steps shared by both runs: a console on the connection, select 42,
# Ctrl+Shift+S, the name (and tags) typed, Save.
common='
. "$XDO"
fail_shot=$shots/saved-e2e-failed.png
shot() { import -window root "PNG24:$shots/saved-e2e-$1.png"; }
save_answer() {
  tap 79 186 "open the connection"
  shown 90 216 "the database"
  keys ctrl+t "a new console"
  typed "select 42"
  keys ctrl+shift+s "the save dialog"
  tap 700 236 "the name field"
  press ctrl+a
  typed Answer
  if [ -n "$1" ]; then tap 700 289 "the tags field"; typed "$1"; fi
  shot "dialog-$2"
  wait_enabled 884 643 "Save"
  tap 884 643 "Save"
}
'

run_json='
start_drawn "$bin"
save_answer "a, b" json
saved_json() { grep -q Answer "$HOME/Quilvane/saved_queries.json" 2>/dev/null; }
eventually saved_json || failed "Save wrote no saved_queries.json"
quit_program
'

run_folder='
start_drawn "$bin"
save_answer "" folder
eventually test -f "$HOME/q/Answer.sql" || failed "Save wrote no Answer.sql"
keys ctrl+2 "the saved queries panel"
# The git status follows the save: the "new" badge in (80, 170, 90).
eventually has_colour 290x80+0+160 "#50AA5A" 11 || failed "the panel showed no \"new\" badge after Save"
settle
shot panel-new
wait_enabled 55 160 "Commit…"
tap 55 160 "Commit…"
typed "Add the answer"
shot commit
press_button 47 212 "Commit"
committed() { [ "$(git -C "$HOME/q" log -1 --format=%s 2>/dev/null)" = "Add the answer" ]; }
eventually committed || failed "Commit made no commit"
settle
shot committed
# An edit made outside comes back into the panel.
remember
sed -i "s/^select 42\$/select 43/" "$HOME/q/Answer.sql"
eventually changed || failed "the edit made outside did not show"
settle
# Return runs the selected, reloaded query in its console (a double click
# does too, but a loaded machine can draw its two clicks further apart than
# a double click allows); Update saves it back. The pointer leaves the row
# so that its tooltip does not count as the run.
tap 47 189 "select the saved query"
xdotool mousemove 700 600
settle
remember
press Return
eventually changed || failed "Return did not run the saved query"
settle
keys ctrl+shift+s "the update dialog"
shot update
press_button 884 643 "Update"
edited() { grep -qx "select 43" "$HOME/q/Answer.sql" && ! ls "$HOME/q" | grep -q "conflicting copy"; }
eventually edited || true
settle
shot panel-after
quit_program
'

xrun() { on_screen bash -c "$common$1" e2e; }
export bin shots
fail=0

xrun "$run_json"
python3 - "$profile/Quilvane/saved_queries.json" <<'PY' || fail=1
import json, sys
qs = json.load(open(sys.argv[1]))
ok = [q for q in qs if q.get("name") == "Answer" and q.get("sql") == "select 42" and q.get("tags") == ["a", "b"]
      and q.get("conn_id") == "e2e-pg"]
if not ok:
    print("FAIL: saved_queries.json holds", qs); sys.exit(1)
PY

folder=$profile/q
mkdir "$folder"
git -C "$folder" init -q -b main
git -C "$folder" config user.email e2e@example.com
git -C "$folder" config user.name e2e
git -C "$folder" config commit.gpgsign false
printf '{"queries_folder": "%s"}' "$folder" >"$profile/Quilvane/settings.json"
xrun "$run_folder"
file=$folder/Answer.sql
if [ ! -f "$file" ]; then
  echo "FAIL: no Answer.sql in the folder: $(ls "$folder")"; fail=1
else
  for line in "-- name: Answer" "-- connection: e2e pg" "-- connection-id: e2e-pg" "-- database: $db"; do
    grep -qxF -- "$line" "$file" || { echo "FAIL: Answer.sql lacks \"$line\""; fail=1; }
  done
  grep -qx "select 43" "$file" || { echo "FAIL: the update did not save the SQL edited outside:"; cat "$file"; fail=1; }
fi
ls "$folder" | grep -q "conflicting copy" && { echo "FAIL: a conflicting copy was written: $(ls "$folder")"; fail=1; }
subject=$(git -C "$folder" log -1 --format=%s 2>/dev/null || true)
[ "$subject" = "Add the answer" ] || { echo "FAIL: git log -1 says \"$subject\""; fail=1; }
# The "new" badge is drawn in (80, 170, 90) beside the query's name.
badge=$(convert "$shots/saved-e2e-panel-new.png" -crop 290x80+0+160 +repage txt:- | grep -ci "#50AA5A" || true)
[ "$badge" -gt 10 ] || { echo "FAIL: the panel showed no \"new\" badge after Save"; fail=1; }
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/saved-e2e-*.png)"
