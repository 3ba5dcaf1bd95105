#!/usr/bin/env bash
# Regenerates docs/start-page-599.png, docs/start-page-600.png (the start
# page's column at 599 and 600 points: stacked, then side by side),
# docs/start-page-2000.png (a 2000-point window keeps the column at 820,
# centred), docs/about-window.png and docs/licences-window.png, drawn by
# the start_demo program under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILVANE_BUILD_DIR:-$here/build}
[ -n "${QUILVANE_NO_BUILD:-}" ] || "$here/scripts/build.sh" --target start_demo >/dev/null
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$0: $tool missing: run scripts/setup.sh" >&2; exit 1; }
done
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES

# The central area is the window less 12 points of margin on each side and
# the 14-point scroll bar; the column is that less 48.
inner='
demo=$1 docs=$2
. "$XDO"
shot() {  # name width height mode
  start_drawn "$demo" "$2" "$3" "$4"
  xdotool mousemove 1 "$(($3 - 1))"; sleep 0.5
  import -window root -crop "$2x$3+0+0" +repage "PNG24:$docs/$1.png"
  kill -TERM $pid; wait $pid 2>/dev/null || true
}
shot start-page-599 685 1000 start
shot start-page-600 686 1000 start
shot start-page-2000 2000 1000 start
shot about-window 1100 760 about
shot licences-window 1100 760 licences
'
XDO=$here/tests/support/xdo.sh XDG_CONFIG_HOME=$profile xvfb-run -a -s "-screen 0 2048x1024x24 -nolisten tcp" \
  bash -c "$inner" start "$build/tests/start_demo" "$here/docs"
echo "wrote docs/start-page-{599,600,2000}.png docs/about-window.png docs/licences-window.png"
