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
for tool in xvfb-run xdotool import convert git python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
peers=${QUILVANE_PEERS_DIR:?}
value() { sed -n "s/^$2=//p" "$peers/$1.env"; }
host=$(value postgres host) port=$(value postgres port) user=$(value postgres user)
password=$(value postgres password) db=$(value postgres database)
mkdir -p "$shots"

# A fresh profile whose one connection reads its password from a .pgpass file.
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -m 700 "$profile/Quilvane"
printf '%s:%s:*:%s:%s\n' "$host" "$port" "$user" "$password" >"$profile/pgpass"
chmod 600 "$profile/pgpass"
cat >"$profile/Quilvane/connections.json" <<JSON
[{"id": "e2e-pg", "name": "e2e pg", "driver": "Postgres", "host": "$host", "port": $port, "database": "$db",
  "user": "$user", "auth": "PgPass", "pgpass_file": "$profile/pgpass", "ssl_mode": "Disable"}]
JSON
chmod 600 "$profile/Quilvane/connections.json"

# The steps shared by both runs: a console on the connection, select 42,
# Ctrl+Shift+S, the name (and tags) typed, Save.
common='
. "$XDO"
typed() { xdotool type --delay 40 "$1"; sleep 0.3; }
shot() { import -window root "PNG24:$shots/saved-e2e-$1.png"; }
# The program gone right after starting: the X server went away (another
# xvfb-run took the same display number), so xrun starts again.
started() { start_drawn "$bin"; kill -0 $pid 2>/dev/null || exit 75; }
quit() {
  press ctrl+q
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1
}
save_answer() {
  click 79 186; sleep 2          # the connection in the explorer
  press ctrl+t; sleep 1
  typed "select 42"
  press ctrl+shift+s; sleep 1.5
  click 700 236; press ctrl+a    # Name
  typed Answer
  if [ -n "$1" ]; then click 700 289; typed "$1"; fi   # Tags
  shot "dialog-$2"
  click 884 643; sleep 1         # Save
}
'

run_json='
started
save_answer "a, b" json
quit
'

run_folder='
started
save_answer "" folder
press ctrl+2; sleep 3            # the panel; the git status follows the save
shot panel-new
click 55 160; sleep 0.5          # Commit…
typed "Add the answer"
shot commit
click 47 212; sleep 3            # Commit
shot committed
sed -i "s/^select 42\$/select 43/" "$HOME/q/Answer.sql"
sleep 4
# A double click runs the reloaded query in its console; Update saves it back.
xdotool mousemove 47 189; sleep 0.3; xdotool click --repeat 2 --delay 80 1; sleep 2
press ctrl+shift+s; sleep 1.5
shot update
click 884 643; sleep 1
shot panel-after
quit
'

xrun() {
  local rc
  for _ in 1 2 3; do
    rc=0
    XDO=$(cd "$(dirname "$0")/.." && pwd)/support/xdo.sh XDG_CONFIG_HOME=$profile HOME=$profile \
      xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$common$1" e2e || rc=$?
    [ $rc = 75 ] || return $rc
    sleep 1
  done
  echo "FAIL: the program could not open its window"; return 1
}
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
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
