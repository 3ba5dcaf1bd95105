#!/usr/bin/env bash
# Starts the program (or any X program) on a private Xvfb screen, waits for its
# window, saves a PNG of the whole screen and stops the program.
#
#   scripts/screenshot.sh OUT.png [--settle SECONDS] [--size WxH] [-- COMMAND ARGS...]
#
# Without a command it runs build/quilvane. --settle is how long to let the
# window draw after it appears (default 2 s). The screen is 1280x800x24.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() { echo "usage: $0 OUT.png [--settle SECONDS] [--size WxH] [-- COMMAND ARGS...]" >&2; exit 2; }
[ $# -ge 1 ] || usage
out=$1; shift
settle=2 size=1280x800
while [ $# -gt 0 ]; do
  case "$1" in
    --settle) settle=${2:?}; shift 2 ;;
    --size) size=${2:?}; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
if [ $# -eq 0 ]; then
  set -- "${QUILVANE_BUILD_DIR:-$here/build}/quilvane"
fi
for tool in xvfb-run import xdotool; do
  command -v "$tool" >/dev/null || { echo "$0: $tool missing: run scripts/setup.sh" >&2; exit 1; }
done
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
mkdir -p "$(dirname "$out")"
errlog=$(mktemp)
trap 'rm -f "$errlog"' EXIT

# Runs inside the Xvfb session: $1 output, $2 settle seconds, then the command.
inner='
out=$1 settle=$2; shift 2
"$@" &
pid=$!
# Wait for the program to map a window (15 s at most), then let it draw.
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || break
  xdotool search --onlyvisible --name "" >/dev/null 2>&1 && break
  sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"; rc=$?
  echo "screenshot: the program exited (status $rc) before the screenshot" >&2
  exit 1
fi
sleep "$settle"
status=0
import -window root "PNG24:$out" || status=1  # true colour whatever is on screen
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exit $status
'
if ! xvfb-run -a -e "$errlog" -s "-screen 0 ${size}x24 -nolisten tcp" \
     bash -c "$inner" screenshot "$out" "$settle" "$@"; then
  cat "$errlog" >&2
  exit 1
fi
echo "$out"
