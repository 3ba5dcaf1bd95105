#!/usr/bin/env bash
# Drives the real program on a private X screen: text copied in a console
# with Ctrl+A Ctrl+C, then a client asks for the CLIPBOARD and destroys its
# window before the answer comes (x_requestor). The X error that answer
# brings is logged and the program goes on: it still answers the next
# requests with the text, and still quits on Ctrl+Q.
#
#   e2e_x_error.sh QUILVANE X_REQUESTOR
set -euo pipefail
bin=$1 requestor=$2
. "$(dirname "$0")/../../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool import convert
new_profile

inner='
bin=$1 requestor=$2 log=$3
. "$XDO"
start_drawn "$bin" 2>"$log"
keys ctrl+t "a new console"
typed "select 42 as copied"
press ctrl+a
press ctrl+c
got=$("$requestor") || failed "the program did not answer after the error (it ran: $(gone && echo no || echo yes))"
[ "$got" = "select 42 as copied" ] || failed "the clipboard held \"$got\""
gone && failed "the program ended after the X error"
grep -q "X error BadWindow" "$log" || failed "the X error was not logged: $(cat "$log")"
quit_program
'
on_screen bash -c "$inner" e2e "$bin" "$requestor" "$profile/stderr.log"
echo "PASS"
