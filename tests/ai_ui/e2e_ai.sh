#!/usr/bin/env bash
# The AI panel in the real program on a private X screen, with a scripted
# provider (fake_ai_provider) and the harness's PostgreSQL: a typed prompt
# gets a reply asking to target the connection and run an UPDATE; the
# question appears (screenshot in ARTIFACTS); "Run" changes the row; the
# next reply's code block goes into the console with "Use in Console", and
# running the console changes the row again.
#
#   e2e_ai.sh QUILVANE FAKE_AI_PROVIDER ARTIFACTS
set -euo pipefail
bin=$1
provider=$2
artifacts=$3
for tool in xvfb-run xdotool import convert secret-tool psql python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
peers=${QUILVANE_PEERS_DIR:?}
value() { sed -n "s/^$2=//p" "$peers/$1.env"; }
pg_host=$(value postgres host) pg_port=$(value postgres port) pg_user=$(value postgres user)
pg_password=$(value postgres password) pg_db=$(value postgres database)
while IFS='=' read -r k v; do
  case "$k" in [A-Z]*) export "$k=$v" ;; esac
done <"$peers/keyring.env"
mkdir -p "$artifacts"

profile=$(mktemp -d)
cleanup() { [ -n "${prov_pid:-}" ] && kill "$prov_pid" 2>/dev/null; rm -rf "$profile"; return 0; }
trap cleanup EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
export XDG_CONFIG_HOME=$profile
mkdir -p "$profile/Quilvane"
export PGPASSWORD=$pg_password
pg() { psql -qtAX -h "$pg_host" -p "$pg_port" -U "$pg_user" -d "$pg_db" -c "$1"; }
table=ai_e2e_$$
pg "drop table if exists $table; create table $table(id int primary key, v text); insert into $table values (1, 'before')"

# The provider's replies: tools first, then a code block for the console.
key="sk-e2e-$$"
cat >"$profile/replies.jsonl" <<EOF
{"content":[{"type":"text","text":"I'll change it."},{"type":"tool_use","id":"toolu_e2e1","name":"set_target","input":{"connection":"e2e pg"}},{"type":"tool_use","id":"toolu_e2e2","name":"run_sql","input":{"sql":"update $table set v = 'after' where id = 1"}}],"stop_reason":"tool_use"}
{"content":[{"type":"text","text":"Done. To change it again:\n\`\`\`sql\nupdate $table set v = 'from console' where id = 1\n\`\`\`"}],"stop_reason":"end_turn"}
EOF
coproc PROVIDER { "$provider" "$key" "$profile/replies.jsonl" "$profile/requests.log"; }
prov_pid=$PROVIDER_PID
read -r base <&"${PROVIDER[0]}"

conn_id=7d0e4c1a-0000-4000-8000-00000000e2e1
engine_id=7d0e4c1a-0000-4000-8000-00000000e2e2
cat >"$profile/Quilvane/connections.json" <<EOF
[{"id": "$conn_id", "name": "e2e pg", "driver": "Postgres", "host": "$pg_host", "port": $pg_port,
  "user": "$pg_user", "database": "$pg_db", "save_password": true}]
EOF
cat >"$profile/Quilvane/settings.json" <<EOF
{"ai": {"engines": [{"id": "$engine_id", "name": "Claude", "provider": "Anthropic", "model": "claude-e2e",
  "base_url": "$base", "enabled": true}], "panel_visible": true, "confirm_sql": false}}
EOF
printf '%s' "$pg_password" | secret-tool store --label "e2e pg" xdg:schema org.quilvane.Password service Quilvane account "$conn_id"
printf '%s' "$key" | secret-tool store --label "e2e ai" xdg:schema org.quilvane.Password service "Quilvane AI" account "$engine_id"

run_two='
bin=$1 artifacts=$2 src=$3 table=$4 pgcheck=$5
. "$src/tests/support/xdo.sh"
shot() { import -window root "PNG24:$artifacts/$1.png"; }
typed() { xdotool type --delay 40 "$1"; sleep 0.2; }
start_drawn "$bin"
click 1090 700
typed "Please change the row"
press Return
# The question is drawn over the main window: its title bar turns the
# middle of the screen blue.
asked=0
for _ in $(seq 1 60); do
  b=$(import -window root -crop 1x1+640+290 txt:- 2>/dev/null | sed -n "s/.*srgb([0-9]*,[0-9]*,\([0-9]*\)).*/\1/p")
  [ -n "$b" ] && [ "$b" -gt 80 ] && { asked=1; break; }
  sleep 0.25
done
sleep 0.5
shot ai_question
[ $asked = 1 ] || { echo "FAIL: no question before the UPDATE"; kill $pid; exit 1; }
click $RUN_X $RUN_Y
ok=0
for _ in $(seq 1 40); do
  [ "$($pgcheck)" = after ] && { ok=1; break; }
  sleep 0.25
done
[ $ok = 1 ] || { shot ai_not_run; echo "FAIL: Run did not change the row"; kill $pid; exit 1; }
# The second reply: its code block goes into the console.
sleep 2
shot ai_reply
click $USE_X $USE_Y
sleep 0.5
click 640 300
press ctrl+Return
ok=0
for _ in $(seq 1 40); do
  [ "$($pgcheck)" = "from console" ] && { ok=1; break; }
  sleep 0.25
done
shot ai_console
[ $ok = 1 ] || { echo "FAIL: Use in Console did not put the code block in the console"; kill $pid; exit 1; }
press ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo "FAIL: Ctrl+Q did not quit"; exit 1; fi
wait $pid || true
'
check="$profile/check.sh"
cat >"$check" <<EOF
#!/usr/bin/env bash
PGPASSWORD='$pg_password' psql -qtAX -h '$pg_host' -p '$pg_port' -U '$pg_user' -d '$pg_db' -c "select v from $table where id = 1"
EOF
chmod +x "$check"
src=$(cd "$(dirname "$0")/../.." && pwd)
export USE_X=${USE_X:-980} USE_Y=${USE_Y:-339} RUN_X=${RUN_X:-571} RUN_Y=${RUN_Y:-499}
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c "$run_two" e2e "$bin" "$artifacts" "$src" "$table" "$check"
pg "drop table if exists $table"
# The key reached the provider only as its header; the request log has no key.
if grep -qF -- "$key" "$profile/requests.log"; then echo "FAIL: the API key is in a request body"; exit 1; fi
echo "PASS"
