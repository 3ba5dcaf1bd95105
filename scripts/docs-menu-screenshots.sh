#!/usr/bin/env bash
# Regenerates docs/menu-bar.png (View menu open over the main window) and
# docs/password-prompt.png (the password prompt over the main window).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" --target quilvane menu_prompt_demo >/dev/null
"$here/tests/app/menu/e2e_menu.sh" "$here/build/quilvane" "$here/docs/menu-bar.png" >/dev/null
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# Typing into the prompt shows the masked field (and keeps frames coming).
XDG_CONFIG_HOME=$profile xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
"$1" & pid=$!
for _ in $(seq 1 100); do xdotool search --onlyvisible --name Quilvane >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1; xdotool mousemove 600 300; sleep 0.5; xdotool type --delay 150 hunter; sleep 1
import -window root "PNG24:$2"; kill $pid' shot "$here/build/tests/menu_prompt_demo" "$here/docs/password-prompt.png"
echo "wrote docs/menu-bar.png docs/password-prompt.png"
