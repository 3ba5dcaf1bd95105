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
. "$(dirname "$0")/../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert secret-tool psql python3
postgres_peer
mkdir -p "$artifacts"
new_profile
own_keyring
at_exit '[ -n "${prov_pid:-}" ] && kill "$prov_pid" 2>/dev/null'
pg() { sql "$pg_db" -c "$1"; }
table=ai_e2e_$$
at_exit 'pg "drop table if exists $table"'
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
[{"id": "$conn_id", "name": "e2e pg", "driver": "Postgres", "host": "$host", "port": $port,
  "user": "$user", "database": "$pg_db", "save_password": true}]
EOF
cat >"$profile/Quilvane/settings.json" <<EOF
{"ai": {"engines": [{"id": "$engine_id", "name": "Claude", "provider": "Anthropic", "model": "claude-e2e",
  "base_url": "$base", "enabled": true}], "panel_visible": true, "confirm_sql": false}}
EOF
printf '%s' "$password" | secret-tool store --label "e2e pg" xdg:schema org.quilvane.Password service Quilvane account "$conn_id"
printf '%s' "$key" | secret-tool store --label "e2e ai" xdg:schema org.quilvane.Password service "Quilvane AI" account "$engine_id"

run_two='
bin=$1 artifacts=$2 table=$3 pgcheck=$4
. "$XDO"
fail_shot=$artifacts/ai_failed.png
shot() { import -window root "PNG24:$artifacts/$1.png"; }
start_drawn "$bin"
tap 1090 700 "the prompt field"
typed "Please change the row"
press Return
# The question is drawn over the main window: its title bar turns the
# middle of the screen blue, then its Run button shows.
eventually blue_at 640 290 || failed "no question before the UPDATE"
eventually blue_at $((RUN_X - 36)) $((RUN_Y - 6)) || failed "the question has no Run button"
shot ai_question
press_button $RUN_X $RUN_Y "Run"
after() { [ "$($pgcheck)" = after ]; }
eventually after || failed "Run did not change the row"
# The second reply, once the tools'"'"' results went back, with the button
# under its code block. The block goes into the console.
requests() { [ "$(grep -c . "$HOME/requests.log" 2>/dev/null)" -ge 2 ]; }
eventually requests || failed "the answer to the tools was not sent"
wait_enabled $USE_X $USE_Y "Use in Console"
settle
shot ai_reply
tap $USE_X $USE_Y "Use in Console"
# The console'"'"'s editor has the keyboard.
click 640 300
settle
press ctrl+Return
from_console() { [ "$($pgcheck)" = "from console" ]; }
eventually from_console || failed "Use in Console did not put the code block in the console"
settle
shot ai_console
quit_program
'
check="$profile/check.sh"
cat >"$check" <<EOF
#!/usr/bin/env bash
PGPASSWORD='$password' psql -qtAX -h '$host' -p '$port' -U '$user' -d '$pg_db' -c "select v from $table where id = 1"
EOF
chmod +x "$check"
export USE_X=${USE_X:-980} USE_Y=${USE_Y:-339} RUN_X=${RUN_X:-571} RUN_Y=${RUN_Y:-499}
on_screen bash -c "$run_two" e2e "$bin" "$artifacts" "$table" "$check"
# The key reached the provider only as its header; the request log has no key.
if grep -qF -- "$key" "$profile/requests.log"; then echo "FAIL: the API key is in a request body"; exit 1; fi
echo "PASS"
