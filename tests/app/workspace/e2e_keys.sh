#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool: one Ctrl+W
# closes one console of three, Cancel ends a run still connecting to a
# server that never answers, and Ctrl+Q then ends the program at once,
# though the connects to that server are still stuck in their reads.
# Judged by what it leaves behind: the program's end long before those
# connects would give up, and a table made in a console that was left
# open, read with DuckDB after the program quit.
#
#   e2e_keys.sh QUILVANE DUCKDB_QUERY [SHOT.png]   (SHOT: the screen before Ctrl+Q)
set -euo pipefail
bin=$1 reader=$2 shot=${3:-}
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert /usr/bin/python3
new_profile

# A server that takes connections and never says a word.
/usr/bin/python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1]))
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
while True:
    held.append(s.accept()[0])
' "$profile/silent.port" &
silent=$!
at_exit "kill $silent"
until [ -s "$profile/silent.port" ] || ! kill -0 $silent 2>/dev/null; do sleep 0.1; done
port=$(cat "$profile/silent.port")
# Local first, so that new consoles open on it; the silent server waits ten
# minutes before its connects give up.
write_connections '{"id": "local", "name": "Local", "driver": "DuckDb"}' \
  "{\"id\": \"silent\", \"name\": \"Silent\", \"driver\": \"MongoDb\", \"host\": \"127.0.0.1\", \"port\": $port,
    \"database\": \"db\", \"auth\": \"NoPassword\", \"ssl_mode\": \"Disable\", \"connect_timeout_secs\": 600}"

inner='
bin=$1 shot=$2
. "$XDO"
start_drawn "$bin"
# A console on the silent server (chosen in the explorer): its run waits in
# the connect until Cancel, which ends it, and the console holds still.
click 73 186
settle
keys ctrl+t "a console on Silent"
click 700 150
typed "db.things.find()"
press ctrl+Return
# Running, its time ticks; Cancel ends the run and the screen holds still.
press ctrl+period
settle

# Local chosen: the new consoles open on it. One press of Ctrl+W, held as
# a hand holds it, closes the console in front only.
click 52 156
settle
keys ctrl+t "console 2"
keys ctrl+t "console 3"
keys ctrl+t "console 4"
keys ctrl+w "Close Tab"
click 700 150
typed "create table after_close as select 7 as x"
press ctrl+Return
# A statement without rows shows the Output tab, drawn selected.
eventually blue_at 400 340 || failed "the statement in the console left open did not run"
[ -n "$shot" ] && import -window root "PNG24:$shot"
press ctrl+q
# Two minutes, far below the ten of the connects: a busy machine ends it
# late, a program waiting on them not at all.
wait_limit=120
eventually gone || { kill -KILL "$pid"; failed "Ctrl+Q waited on the stuck connects"; }
wait "$pid"
'
on_screen bash -c "$inner" e2e "$bin" "$shot"
file=$profile/Quilvane/local.duckdb
got=$("$reader" "$file" "select x from after_close") || { echo "FAIL: the table after_close was not made"; exit 1; }
[ "$got" = 7 ] || { echo "FAIL: after_close holds '$got', not 7"; exit 1; }
echo "PASS"
