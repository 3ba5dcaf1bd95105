#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool: File > New
# Connection (Ctrl+Shift+N), the harness's PostgreSQL typed into the dialog,
# Test Connection, Save. Judged by what it leaves behind: the connections file
# holds the connection without its password, the Secret Service holds the
# password, and the footer showed the green "Connected" line before Save.
#
#   e2e_conn_dialog.sh QUILVANE [SHOT.png]   (SHOT: the screen after the test)
set -euo pipefail
bin=$1
shot=${2:-}
. "$(dirname "$0")/../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert secret-tool python3
postgres_peer
new_profile
own_keyring

inner='
bin=$1 shot=$2 file=$3 host=$4 port=$5 user=$6 password=$7 db=$8
. "$XDO"
fail_shot=${TMPDIR:-/tmp}/e2e_conn_$$.png
start_drawn "$bin"
click 640 400
press ctrl+shift+n
# The dialog'"'"'s title bar turns the screen blue there.
eventually blue_at 600 100 || failed "Ctrl+Shift+N did not open the dialog"
settle
# The name at the top of the General page.
tap 830 346 "the name field"
typed "e2e pg"
# The caret in the field stays on: nothing on the screen moves by itself.
held_still 3 || failed "the screen moved by itself with the caret in the name field"
# To the bottom of the page (above the room the footer keeps for the
# outcome of a test): the server through the Import row, then the password in its
# own field.
xdotool mousemove 640 450
for _ in $(seq 1 20); do xdotool click 5; done
settle
tap 807 519 "the Import field"
typed "host=$host port=$port dbname=$db user=$user"
wait_enabled 973 519 "Import"
tap 973 519 "Import"
tap 823 362 "the password field"
typed "$password"
# Leave the field (a click on a section title), then Test Connection.
click 400 241
settle
press_button 320 680 "Test Connection"
# The outcome line is drawn in (60, 170, 80).
eventually has_colour 780x50+245+615 "#3CAA50" 11 || failed "Test Connection did not show the connected line"
[ -n "$shot" ] && import -window root "PNG24:$shot"
press_button 1003 680 "Save"
has_port() { grep -q "\"port\": $port" "$file" 2>/dev/null; }
eventually has_port || failed "Save wrote no connection"
quit_program
'
on_screen bash -c "$inner" e2e "$bin" "$shot" \
  "$profile/Quilvane/connections.json" "$host" "$port" "$user" "$password" "$pg_db"

file=$profile/Quilvane/connections.json
[ -f "$file" ] || { echo "FAIL: no connections file"; exit 1; }
id=$(python3 - "$file" "$port" <<'PY'
import json, sys
for c in json.load(open(sys.argv[1])):
    if c.get("name") == "e2e pg" and c.get("port") == int(sys.argv[2]) and c.get("driver") == "Postgres":
        print(c["id"])
PY
)
[ -n "$id" ] || { echo "FAIL: the connection was not saved"; cat "$file"; exit 1; }
if grep -qF -- "$password" "$file"; then echo "FAIL: the password is in the connections file"; exit 1; fi
stored=$(secret-tool lookup service Quilvane account "$id" || true)
[ "$stored" = "$password" ] || { echo "FAIL: the Secret Service does not hold the password"; exit 1; }
echo "PASS"
