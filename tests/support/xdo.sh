# Sourced inside the X screen by the scripts that drive the program with
# xdotool. Every wait here is on a condition (a window, the screen, a file,
# a database row) with a bound of a minute; a busy machine only makes them
# slower. Set fail_shot to where the screen of a failed step is kept.

# Seconds any one wait may take before the step fails.
wait_limit=${E2E_WAIT:-60}
# The program draws nothing that moves by itself (no caret blinks, no
# spinner turns): a screen that is done drawing holds still. So a still
# screen says nothing about work going on behind it, and each step waits
# on what it needs first: a text drawn, a button enabled, a file, a row.
export QUILVANE_STILL=1

# Keys and buttons are held a moment, as a hand does: the toolkit queues
# presses and releases, so this is no wait for anything to happen. It reads
# the pointer's place every frame, though, so after a click the pointer
# rests a moment where it was: nothing on the screen tells that the frame
# took the release, and the steps wait on what the click changed anyway.
press() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; }
click() { xdotool mousemove "$1" "$2"; sleep 0.1; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.4; }
rclick_at() { xdotool mousemove "$1" "$2"; sleep 0.1; xdotool mousedown 3; sleep 0.1; xdotool mouseup 3; sleep 0.4; }
dclick_at() { xdotool mousemove "$1" "$2"; sleep 0.1; xdotool click --repeat 2 --delay 80 1; sleep 0.4; }

# Polls the command until it holds, for up to $wait_limit seconds.
eventually() {
  local end=$((SECONDS + wait_limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
# Names the step that failed, keeps the screen and stops the program.
failed() {
  local keep=${fail_shot:-${TMPDIR:-/tmp}/e2e-failed-$$.png}
  import -window root "PNG24:$keep" 2>/dev/null || true
  echo "FAIL: $* (screen kept in $keep)"
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  exit 1
}

screen_sum() { import -window root -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-32; }
# The screen holds still: alike in two grabs a moment apart.
still() {
  local a
  a=$(screen_sum)
  sleep 0.3
  [ "$(screen_sum)" = "$a" ]
}
# Whether every grab of the screen for $1 seconds agrees with the first:
# nothing on it moves by itself. Grabs come faster than a blinking caret
# goes off and on again (1.2 s, 0.4 s of it off).
held_still() {
  local a end=$((SECONDS + $1))
  a=$(screen_sum)
  while [ $SECONDS -lt $end ]; do
    [ "$(screen_sum)" = "$a" ] || return 1
  done
}
# Waits until the screen holds still (drawing, loading and opening done).
settle() { eventually still || failed "the screen never held still"; }
# remember keeps the screen's sum; changed tells whether it differs now.
remember() { marked=$(screen_sum); }
changed() { [ "$(screen_sum)" != "$marked" ]; }
# step WHAT COMMAND...: does something that must change the screen, waits
# for the change and for the screen to hold still again; WHAT names it.
step() {
  local what=$1
  shift
  settle
  remember
  "$@"
  eventually changed || failed "nothing changed after: $what"
  settle
}
# A click at ($1, $2) that must change the screen; $3 names it. The pointer
# is there first, so its own hover light does not count as the change.
tap() {
  xdotool mousemove "$1" "$2"
  settle
  step "${3:-a click at $1,$2}" click "$1" "$2"
}
# The context menu at ($1, $2); $3 names it.
menu_at() {
  xdotool mousemove "$1" "$2"
  settle
  step "${3:-the menu at $1,$2}" rclick_at "$1" "$2"
}
# Text typed into the field that has the keyboard, drawn before going on.
typed() { xdotool type --delay 30 "$1"; settle; }
# A key that must change the screen; $2 names it.
keys() { step "${2:-$1}" press "$1"; }

# "R G B" of the screen at ($1, $2).
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p;s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*#.*/\1 \2 \3/p' |
    head -1
}
# Whether the pixel at ($1, $2) is blue (a title bar, a selected tab, a button).
blue_at() {
  local rgb
  rgb=$(pixel "$1" "$2")
  [ -n "$rgb" ] && set -- $rgb && [ "$3" -gt 60 ] && [ $(($3 - $1)) -gt 30 ]
}
# Whether the region $1 (WxH+X+Y) holds light text: text drawn enabled
# (disabled text is drawn fainter, below the mark).
has_text() {
  [ "$(import -window root -crop "$1" +repage -colorspace gray -format "%[fx:maxima>0.6]" info: 2>/dev/null)" = 1 ]
}
no_text() { ! has_text "$1"; }
# Waits for text in the region $1, or for none there (wait_gone).
wait_text() { eventually has_text "$1"; }
wait_gone() { eventually no_text "$1"; }
# The box of 40x12 around ($1, $2): where a label under the pointer is.
around() { echo "40x12+$(($1 - 20))+$(($2 - 6))"; }
# shown X Y WHAT: waits until the text at (X, Y) is drawn (a tree row
# loaded, a menu item, a button's label drawn enabled); fails naming WHAT.
shown() { wait_text "$(around "$1" "$2")" || failed "${3:-the text at $1,$2} did not show"; }
# Whether the button at ($1, $2), on its label, is drawn enabled: within
# 12 pixels across and 5 up and down of the point, its face in a button's
# blue and its label in full light. A disabled button is drawn at six
# tenths, its label too: grey against the face, never near white.
enabled_at() {
  import -window root -crop "25x11+$(($1 - 12))+$(($2 - 5))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)[,)].*/\1 \2 \3/p' |
    awk '$3 >= 95 && $3 - $1 >= 50 { face = 1 } $1 >= 180 && $2 >= 180 && $3 >= 180 { label = 1 }
         END { exit !(face && label) }'
}
# wait_enabled X Y WHAT: waits until the button at (X, Y) is drawn enabled.
wait_enabled() { eventually enabled_at "$1" "$2" || failed "${3:-the button at $1,$2} was not enabled"; }
# press_button X Y WHAT: the button at (X, Y) clicked once it is drawn
# enabled (the work that enables it may answer late); the caller waits on
# what it does.
press_button() {
  xdotool mousemove "$1" "$2"
  wait_enabled "$@"
  click "$1" "$2"
}
# tap_shown X Y WHAT: a tap on the text at (X, Y) once it shows.
tap_shown() { shown "$@"; tap "$@"; }
# wait_file FILE WHAT: waits until FILE exists and is not empty.
wait_file() { eventually test -s "$1" || failed "${2:-$1 was not written}"; }

# Whether the region $1 (WxH+X+Y) of the screen holds at least $3 pixels
# of the colour $2 (#RRGGBB).
has_colour() {
  local n
  n=$(import -window root -crop "$1" +repage -depth 8 txt:- 2>/dev/null | grep -ci "$2") || true
  [ "${n:-0}" -ge "$3" ]
}

# Whether the file $settings (the preferences) says $1.
says() { grep -q "$1" "$settings" 2>/dev/null; }
saved() { eventually says "$1"; }

# Starts the command in the background (its pid in $pid) and waits until
# its window is mapped, has drawn and holds still.
start_drawn() {
  "$@" &
  pid=$!
  eventually xdotool search --onlyvisible --name Quilvane >/dev/null 2>&1 ||
    failed "the program showed no window"
  eventually drawn || failed "the program drew nothing"
  settle
}
drawn() {
  kill -0 "$pid" 2>/dev/null || failed "the program ended at start"
  [ "$(import -window root -format "%[fx:mean>0]" info: 2>/dev/null)" = 1 ]
}
gone() { ! kill -0 "$pid" 2>/dev/null; }
# Ctrl+Q, and the program must end; its exit status is returned.
quit_program() {
  press ctrl+q
  eventually gone || { kill -KILL "$pid"; failed "Ctrl+Q did not quit"; }
  wait "$pid"
}
