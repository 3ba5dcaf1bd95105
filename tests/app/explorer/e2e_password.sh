#!/usr/bin/env bash
# A connection whose password is asked for each time, on the harness's
# PostgreSQL, clicked once in the real program with the pointer left where
# it clicked: the password prompt must come on screen whole, the window
# behind it dimmed, with no failure in the tree meanwhile; Escape then
# closes it as Cancel does. The screen with the prompt is kept.
#
#   e2e_password.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert
postgres_peer
mkdir -p "$shots"
new_profile
write_connections "$(printf '{"id": "askpw", "name": "Ask PW", "driver": "Postgres", "host": "%s", "port": %s,
  "database": "%s", "user": "%s", "auth": "Password", "save_password": false, "ssl_mode": "Disable"}' \
  "$host" "$port" "$pg_db" "$user")"

inner='
bin=$1 shots=$2
. "$XDO"
fail_shot=$shots/password-e2e-failed.png
grey_at() {
  local lo=$3 hi=$4 rgb
  rgb=$(pixel "$1" "$2")
  [ -n "$rgb" ] && set -- $rgb && [ "$1" -ge "$lo" ] && [ "$1" -le "$hi" ]
}
# The empty sidebar below the connections, dimmed all the way by the modal
# (14 undimmed, 80 dimmed), and the prompt'"'"'s password field at the
# centre of the window.
dimmed() { grey_at 150 400 70 90; }
undimmed() { grey_at 150 400 0 30; }
prompt_up() { dimmed && blue_at 640 350; }
# Red text (a failed connection'"'"'s row) in the tree.
red_in_tree() {
  [ "$(import -window root -crop 290x200+0+170 +repage -depth 8 txt:- 2>/dev/null |
       sed -n "s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*#.*/\1 \2 \3/p" |
       awk "\$1 > 120 && \$1 - \$2 > 60 && \$1 - \$3 > 60 { n++ } END { print n + 0 }")" -gt 0 ]
}
start_drawn "$bin"
xdotool mousemove 80 186
shown 80 186 "the connection in the tree"
# One click on the connection; the pointer stays there from now on.
click 80 186
eventually prompt_up || failed "the password prompt was not drawn (dimmed) without the pointer moving"
import -window root "PNG24:$shots/password-e2e-prompt.png"
red_in_tree && failed "the tree shows a failure while the prompt waits"
# Escape cancels the prompt.
press Escape
eventually undimmed || failed "Escape left the password prompt up"
quit_program
'
export host port user
on_screen bash -c "$inner" e2e "$bin" "$shots"
echo "PASS (screenshot: $shots/password-e2e-prompt.png)"
