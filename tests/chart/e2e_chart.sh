#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on the
# harness's PostgreSQL: a query of 50 rows run in a new console, its chart
# shown, made a bar chart, copied with Copy Image, saved with Save PNG…
# through the file panel, then Explain Plan on the same query. Judged by
# what it leaves behind: the PNG exists, has the size of the plot as it
# stands on the screen, is not one flat colour and shows bars, and the
# outcome line says so; the clipboard holds a PNG of the chart; the plan
# view shows the plan tree with its hot node. The screens are kept.
#
#   e2e_chart.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/../support/e2e.sh"
need_tools Xvfb xauth mcookie xdotool xclip import convert identify python3
postgres_peer
mkdir -p "$shots"

# A fresh profile whose one connection reads its password from a .pgpass file.
new_profile
write_connections "$(pg_connection e2e-pg "e2e pg" "$pg_db")"
png=$profile/squares.png

inner='
bin=$1 shots=$2 png=$3 clip=$4
. "$XDO"
fail_shot=$shots/chart-e2e-failed.png
shot() { import -window root "PNG24:$shots/chart-e2e-$1.png"; }
start_drawn "$bin"
# Connect, open a console on the connection and run the query.
tap 75 186 "open the connection"
keys ctrl+t "a new console"
typed "select g, g*g as sq from generate_series(1,50) g"
press ctrl+Return
# The Result tab turns blue when the rows are in.
eventually blue_at 316 338 || failed "the query gave no rows"
settle
# The Chart tab of the results pane, then Save PNG… at the toolbar'"'"'s end.
tap 481 347 "the Chart tab"
xdotool mousemove 700 600
settle
shot chart
# Bar from the kind drop-down, then Copy Image; the clipboard is read back.
tap 420 413 "the kind drop-down"
tap 387 467 "Bar"
xdotool mousemove 700 780
press Escape
settle
shot bar
press_button 1103 413 "Copy Image"
# The outcome line comes in green (60, 170, 80) above the chart.
eventually has_colour 960x30+310+420 "#3CAA50" 11 || failed "no Copied line after Copy Image"
settle
xclip -selection clipboard -t image/png -o >"$clip" 2>/dev/null || true
shot copied
wait_enabled 1215 413 "Save PNG…"
tap 1215 413 "Save PNG…"
tap 520 549 "the file name field"
press ctrl+a
typed "$png"
shot panel
press_button 467 579 "Save"
eventually test -s "$png" || failed "Save PNG… wrote no file"
xdotool mousemove 700 600
settle
shot saved
# Explain Plan in the toolbar on the same query; the plan'"'"'s one node is
# drawn in the hot colour (230, 120, 60).
wait_enabled 413 106 "Explain"
tap 413 106 "Explain"
xdotool mousemove 700 760
eventually has_colour 960x400+310+330 "#E6783C" 11 || failed "Explain Plan shows no plan tree with its hot node"
settle
shot plan
quit_program
'
on_screen bash -c "$inner" e2e "$bin" "$shots" "$png" "$profile/clip.png"

fail=0
if [ ! -s "$png" ]; then
  echo "FAIL: Save PNG… wrote no file"
  fail=1
else
  size=$(identify -format "%wx%h" "$png")
  # The plot on the screen: the region below the chart toolbar painted in
  # the plot's background, the colour of the picture's corner.
  bg=$(convert "$png" -format "%[pixel:p{0,0}]" info:)
  box=$(convert "$shots/chart-e2e-saved.png" -crop 1280x372+0+428 +repage -fill black -fuzz 1% +opaque "$bg" \
        -fill white -opaque "$bg" -trim -format "%wx%h" info:)
  [ "$size" = "$box" ] || { echo "FAIL: the picture is $size but the plot on screen is $box"; fail=1; }
  spread=$(convert "$png" -colorspace gray -format "%[fx:standard_deviation>0.02]" info:)
  [ "$spread" = 1 ] || { echo "FAIL: the picture is one flat colour"; fail=1; }
  # Bars fill much of the plot in the first series colour; a line would not.
  bars=$(convert "$png" -alpha off -fuzz 4% -fill white -opaque "#4E79A7" -fill black +opaque white \
         -format "%[fx:mean>0.05]" info:)
  [ "$bars" = 1 ] || { echo "FAIL: the saved chart shows no bars"; fail=1; }
  cp "$png" "$shots/chart-e2e-saved-picture.png"
fi
clip_size=$(identify -format "%wx%h" "$profile/clip.png" 2>/dev/null || true)
# As wide as the saved one; a line shorter, as the outcome line came above it since.
[ -n "$clip_size" ] && [ "${clip_size%x*}" = "$(identify -format "%w" "$png" 2>/dev/null)" ] ||
  { echo "FAIL: the clipboard holds no PNG of the chart (${clip_size:-nothing})"; fail=1; }
copied=$(convert "$shots/chart-e2e-copied.png" -crop 960x30+310+420 +repage txt:- | grep -ci "#3CAA50" || true)
[ "$copied" -gt 10 ] || { echo "FAIL: no Copied line after Copy Image"; fail=1; }
# The outcome line "Saved …" in green (60, 170, 80) above the chart.
green=$(convert "$shots/chart-e2e-saved.png" -crop 960x30+310+420 +repage txt:- | grep -ci "#3CAA50" || true)
[ "$green" -gt 10 ] || { echo "FAIL: no Saved line after Save PNG…"; fail=1; }
# The plan view: the one node takes the whole plan, so its label is drawn in
# the hot colour (230, 120, 60) and its share bar is full.
hot=$(convert "$shots/chart-e2e-plan.png" -crop 960x400+310+330 +repage txt:- | grep -ci "#E6783C" || true)
[ "$hot" -gt 10 ] || { echo "FAIL: Explain Plan shows no plan tree with its hot node"; fail=1; }
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/chart-e2e-*.png)"
