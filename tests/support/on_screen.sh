#!/usr/bin/env bash
# Runs a command on an X screen of its own, then stops the screen:
#
#   on_screen.sh WIDTHxHEIGHT COMMAND [ARGS...]
#
# Xvfb picks a free display number itself (-displayfd) and writes it once it
# takes clients, so scripts running side by side never share a screen (as
# xvfb-run -a may, which picks the number before its server claims it).
# Clients need the screen's cookie: DISPLAY and XAUTHORITY are set for the
# command. The command's exit status is returned.
set -euo pipefail
size=$1
shift
dir=$(mktemp -d)
xvfb=
stop() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap stop EXIT

cookie=$(mcookie)
# The server accepts every cookie in its file, whatever display it names.
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
mkfifo "$dir/display"
Xvfb -displayfd 3 -auth "$dir/server" -screen 0 "${size}x24" -nolisten tcp -noreset \
  3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# The number comes when the server is ready; an end of file when it died.
if ! read -r number <"$dir/display" || [ -z "$number" ]; then
  echo "FAIL: Xvfb did not start:"
  cat "$dir/xvfb.log"
  exit 1
fi
export DISPLAY=:$number XAUTHORITY=$dir/client
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
rc=0
"$@" || rc=$?
exit $rc
