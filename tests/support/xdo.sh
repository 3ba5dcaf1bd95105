# Sourced inside the Xvfb session by the scripts that drive the program
# with xdotool. Keys and buttons are held for a few frames: the toolkit
# reads them as state once per frame.
press() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; }
click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 1; sleep 0.15; xdotool mouseup 1; sleep 0.4; }
# Waits up to 10 s for the preferences file $settings to say $1.
saved() { for _ in $(seq 1 100); do grep -q "$1" "$settings" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
# Starts the command in the background (its pid in $pid) and waits until
# its window is mapped and has drawn its first frame.
start_drawn() {
  "$@" & pid=$!
  for _ in $(seq 1 150); do
    xdotool search --onlyvisible --name Quilvane >/dev/null 2>&1 && break
    sleep 0.1
  done
  local drawn
  drawn=$(mktemp --suffix=.png)
  for _ in $(seq 1 60); do
    import -window root "PNG24:$drawn" 2>/dev/null
    [ "$(convert "$drawn" -format "%[fx:mean>0]" info: 2>/dev/null)" = 1 ] && break
    sleep 0.25
  done
  rm -f "$drawn"
  sleep 1
}
