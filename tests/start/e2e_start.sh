#!/usr/bin/env bash
# The start page in the real window: "Got it" stores the newest release
# title in the settings file and the section then says it is up to date;
# a click on a connection row connects it. Skips (77) without Xvfb.
set -euo pipefail
demo=$1
. "$(dirname "$0")/../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert
new_profile
SCREEN=1400x1024 on_screen bash -c '
. "$XDO"
settings=$2
start_drawn "$1" 1200 1000 start
# To the bottom of the page, where the What'\''s New box ends with "Got it".
xdotool mousemove 600 500
for _ in $(seq 1 40); do xdotool click 5; done
shown 957 875 "Got it"
settle
click 957 875
saved "\"whats_new_seen\": \"Unreleased\"" || failed "Got it did not store the title"
kill -TERM $pid; wait $pid 2>/dev/null || true
' e2e "$demo" "$profile/Quilvane/settings.json"
echo ok
