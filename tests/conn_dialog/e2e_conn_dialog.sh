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
for tool in xvfb-run xdotool import convert secret-tool python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
peers=${QUILVANE_PEERS_DIR:?}
value() { sed -n "s/^$2=//p" "$peers/$1.env"; }
pg_host=$(value postgres host) pg_port=$(value postgres port) pg_user=$(value postgres user)
pg_password=$(value postgres password) pg_db=$(value postgres database)
# The keyring's bus and folders, for the program and for secret-tool.
while IFS='=' read -r k v; do
  case "$k" in [A-Z]*) export "$k=$v" ;; esac
done <"$peers/keyring.env"

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
export XDG_CONFIG_HOME=$profile

inner='
bin=$1 shot=$2 file=$3 host=$4 port=$5 user=$6 password=$7 db=$8
press() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.2; }
click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 1; sleep 0.15; xdotool mouseup 1; sleep 0.3; }
typed() { xdotool type --delay 40 "$1"; sleep 0.2; }
# Waits up to 15 s for the screen at ($1, $2) to turn blue (the title bar of the dialog).
blue_at() {
  for _ in $(seq 1 30); do
    b=$(import -window root -crop 1x1+$1+$2 txt:- 2>/dev/null | sed -n "s/.*srgb([0-9]*,[0-9]*,\([0-9]*\)).*/\1/p")
    [ -n "$b" ] && [ "$b" -gt 80 ] && return 0
    sleep 0.5
  done
  return 1
}
"$bin" & pid=$!
for _ in $(seq 1 150); do
  xdotool search --onlyvisible --name Quilvane >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 2
click 640 400
press ctrl+shift+n
blue_at 600 100 || { echo "FAIL: Ctrl+Shift+N did not open the dialog"; kill $pid; exit 1; }
sleep 1
# The name at the top of the General page.
click 830 346
typed "e2e pg"
# To the bottom of the page: the server through the Import row, then the
# password in its own field.
xdotool mousemove 640 450; sleep 0.3
for _ in $(seq 1 20); do xdotool click 5; sleep 0.1; done
sleep 1
click 807 574
typed "host=$host port=$port dbname=$db user=$user"
click 973 574
click 823 417
typed "$password"
# Leave the field (a click on a section title), then Test Connection.
click 400 296
click 320 680
green=0
for _ in $(seq 1 40); do
  sleep 0.5
  import -window root "PNG24:/tmp/e2e_conn_$$.png"
  # The outcome line is drawn in (60, 170, 80).
  if [ "$(convert /tmp/e2e_conn_$$.png -crop 780x50+245+615 +repage txt:- | grep -ci "#3CAA50")" -gt 10 ]; then green=1; break; fi
done
[ -n "$shot" ] && cp /tmp/e2e_conn_$$.png "$shot"
rm -f /tmp/e2e_conn_$$.png
[ $green = 1 ] || { echo "FAIL: Test Connection did not show the connected line"; kill $pid; exit 1; }
click 1003 680
for _ in $(seq 1 100); do grep -q "\"port\": $port" "$file" 2>/dev/null && break; sleep 0.1; done
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid
'
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$inner" e2e "$bin" "$shot" \
  "$profile/Quilvane/connections.json" "$pg_host" "$pg_port" "$pg_user" "$pg_password" "$pg_db"

file=$profile/Quilvane/connections.json
[ -f "$file" ] || { echo "FAIL: no connections file"; exit 1; }
id=$(python3 - "$file" "$pg_port" <<'PY'
import json, sys
for c in json.load(open(sys.argv[1])):
    if c.get("name") == "e2e pg" and c.get("port") == int(sys.argv[2]) and c.get("driver") == "Postgres":
        print(c["id"])
PY
)
[ -n "$id" ] || { echo "FAIL: the connection was not saved"; cat "$file"; exit 1; }
if grep -qF -- "$pg_password" "$file"; then echo "FAIL: the password is in the connections file"; exit 1; fi
stored=$(secret-tool lookup service Quilvane account "$id" || true)
[ "$stored" = "$pg_password" ] || { echo "FAIL: the Secret Service does not hold the password"; exit 1; }
echo "PASS"
