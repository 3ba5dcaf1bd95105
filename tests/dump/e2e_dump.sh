#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on a database
# of its own on the harness's PostgreSQL: the database's "Dump…" entry
# opens the dump window and "Dump" writes the file; the database's
# "Restore…" entry, the file typed in, a new database named with "Create it
# first", then "Restore" and "Restore Now" bring the table back. Judged by
# what it leaves behind: the dump file (0600) and the restored table's
# rows, read with psql. The screens on the way are kept.
#
#   e2e_dump.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert psql pg_restore
postgres_peer
db=quilvane_e2e_dump restored=quilvane_e2e_dump_restored
mkdir -p "$shots"
fresh_databases $db
drop_databases $restored
at_exit "drop_databases $restored"
sql $db -c "CREATE TABLE e2e_fruit (id int PRIMARY KEY, name text);
            INSERT INTO e2e_fruit SELECT g, 'fruit ' || g FROM generate_series(1, 250) g;"
want=$(sql $db -c "SELECT md5(string_agg(id || ':' || name, ',' ORDER BY id)) FROM e2e_fruit")

# A fresh profile whose one connection reads its password from a .pgpass
# file; dumps go to its Downloads folder.
new_profile
mkdir -m 700 "$profile/Downloads"
write_connections "$(pg_connection e2e-pg "e2e pg" $db)"
dumpfile=$profile/Downloads/$db.dump

inner='
bin=$1 shots=$2 dumpfile=$3 restored=$4
. "$XDO"
fail_shot=$shots/dump-e2e-failed.png
shot() { import -window root "PNG24:$shots/dump-e2e-$1.png"; }
start_drawn "$bin"
# The connection, then a right click on its database: Dump….
tap 75 186 "open the connection"
shown 90 216 "the database"
menu_at 90 216 "the database'"'"'s menu"
shot db-menu
tap 158 287 "Dump…"
shot dump-window
# Dump, at the foot of the window, once the tools are found.
press_button 959 705 "Dump"
wait_file "$dumpfile" "Dump wrote no file"
settle
shot dumped
tap 895 705 "Close"
# The database: Restore…, the file typed, a new database created first.
menu_at 90 216 "the database'"'"'s menu"
tap 164 326 "Restore…"
shot restore-window
tap 720 328 "the file field"
typed "$dumpfile"
tap 857 436 "the target field"
press ctrl+a
typed "$restored"
tap 952 481 "Create it first"
shot restore-filled
wait_enabled 965 705 "Restore"
tap 965 705 "Restore"
shot restore-question
press_button 965 705 "Restore Now"
restored() { PGPASSFILE=$HOME/pgpass psql -qAtX -h "$host" -p "$port" -U "$user" -d "$restored" \
  -c "SELECT count(*) FROM e2e_fruit" 2>/dev/null | grep -qx 250; }
eventually restored || failed "Restore Now brought no rows back"
settle
shot restored
quit_program
'
export host port user
on_screen bash -c "$inner" e2e "$bin" "$shots" "$dumpfile" "$restored"

fail=0
if [ ! -s "$dumpfile" ]; then
  echo "FAIL: no dump file at $dumpfile"; fail=1
else
  [ "$(stat -c %a "$dumpfile")" = 600 ] || { echo "FAIL: the dump file is $(stat -c %a "$dumpfile")"; fail=1; }
  pg_restore -l "$dumpfile" | grep -q "TABLE public e2e_fruit" || { echo "FAIL: the dump has no e2e_fruit"; fail=1; }
fi
got=$(sql "$restored" -c "SELECT md5(string_agg(id || ':' || name, ',' ORDER BY id)) FROM e2e_fruit" 2>&1) || true
[ "$got" = "$want" ] || { echo "FAIL: the restored table reads $got, not $want"; fail=1; }
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/dump-e2e-*.png)"
