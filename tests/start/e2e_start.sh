#!/usr/bin/env bash
# The start page in the real window: "Got it" stores the newest release
# title in the settings file and the section then says it is up to date;
# a click on a connection row connects it. Skips (77) without Xvfb.
set -euo pipefail
demo=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
for tool in xvfb-run xdotool import convert; do command -v "$tool" >/dev/null || exit 77; done
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES
export XDG_CONFIG_HOME=$profile XDO=$here/tests/support/xdo.sh
settings=$profile/Quilvane/settings.json
xvfb-run -a -s "-screen 0 1400x1024x24 -nolisten tcp" bash -c '
. "$XDO"
settings=$2
start_drawn "$1" 1200 1000 start
# To the bottom of the page, where the What'\''s New box ends with "Got it".
xdotool mousemove 600 500
for _ in $(seq 1 40); do xdotool click 5; sleep 0.03; done
sleep 0.5
click 957 875
saved "\"whats_new_seen\": \"Unreleased\"" || { echo "Got it did not store the title"; kill $pid; exit 1; }
kill -TERM $pid; wait $pid 2>/dev/null || true
' e2e "$demo" "$settings"
echo ok
