#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on a database
# of its own on the harness's PostgreSQL with four tables joined by three
# foreign keys: "Show Diagram" from the schema's menu draws them; "Export
# SVG…" and "Export PNG…" each save through the file panel under the name
# typed over the proposed one. Judged by the files: the SVG is well-formed XML naming every table
# and foreign key, the PNG is a PNG of the diagram's proportions with
# something drawn on it.
#
#   e2e_er.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/e2e_flow.sh"
db=quilvane_e2e_er
postgres_flow $db identify xmllint file
sql $db -c "CREATE TABLE e2e_customers (id int PRIMARY KEY, name text NOT NULL);
            CREATE TABLE e2e_products (id int PRIMARY KEY, title text, price numeric(10,2));
            CREATE TABLE e2e_orders (id int PRIMARY KEY, customer_id int NOT NULL REFERENCES e2e_customers, placed date);
            CREATE TABLE e2e_order_lines (order_id int REFERENCES e2e_orders ON DELETE CASCADE,
              product_id int REFERENCES e2e_products, qty int, PRIMARY KEY (order_id, product_id));"
new_profile
write_connections "$(pg_connection e2e-pg "e2e pg" $db)"
svg=$profile/shop-diagram.svg png=$profile/shop-diagram.png

inner='
bin=$1 shots=$2 svg=$3 png=$4 flow=er-flow
start_program "$bin"
tree_open 75 186 || { shot failed; echo "FAIL: the connection did not open"; exit 1; }
tree_open 98 246 || { shot failed; echo "FAIL: the schema did not open"; exit 1; }
rclick 98 246
clicked 190 389 || { shot failed; echo "FAIL: Show Diagram did not open its window"; exit 1; }
# Export: its button is enabled once the diagram is loaded, and opens the
# file panel with a name proposed and selected; the name typed over it, with
# no click first, then Save.
export_as() {
  xdotool mousemove $1 54
  wait_enabled $1 54 "Export $2"
  clicked $1 54 20000 || { shot failed; echo "FAIL: $2 did not open the file panel"; exit 1; }
  typed "$(basename "$3")"
  shot $2-panel
  press_button 467 579 "Save"
  eventually test -s "$3" || { shot failed; echo "FAIL: $2 wrote no $3"; exit 1; }
}
export_as 965 svg "$svg"
export_as 1089 png "$png"
settle
shot saved
quit_program
'
run_flow "$inner" "$bin" "$shots" "$svg" "$png" || { echo "FAIL: the program run ended with $?"; exit 1; }

fail=0
no() { echo "FAIL: $*"; fail=1; }
if xmllint --noout "$svg"; then
  # Every table, and every foreign key by the name PostgreSQL gave it.
  for name in e2e_customers e2e_products e2e_orders e2e_order_lines e2e_orders_customer_id_fkey \
              e2e_order_lines_order_id_fkey e2e_order_lines_product_id_fkey; do
    xmllint --xpath "//*[local-name()='text' or local-name()='title'][normalize-space()='$name']" "$svg" \
      >/dev/null 2>&1 || no "the SVG doesn't name $name"
  done
  svg_width=$(xmllint --xpath "string(/*[local-name()='svg']/@width)" "$svg")
  svg_height=$(xmllint --xpath "string(/*[local-name()='svg']/@height)" "$svg")
else
  no "the SVG is not well-formed"
fi
case "$(file -b "$png")" in
  "PNG image data"*) ;;
  *) no "$png is $(file -b "$png")" ;;
esac
size=$(stat -c %s "$png")
[ "$size" -gt 10000 ] || no "the PNG holds only $size bytes"
read -r w h spread < <(identify -format "%w %h %[fx:standard_deviation]\n" "$png" 2>/dev/null | head -1) || true
# The picture of the SVG at a whole scale: the same proportions, not smaller.
if [ -n "${svg_width:-}" ] && [ -n "${w:-}" ]; then
  [ "$w" -ge "${svg_width%.*}" ] || no "the PNG is $w wide, the SVG $svg_width"
  [ $((w * ${svg_height%.*})) -le $((h * ${svg_width%.*} * 102 / 100)) ] &&
    [ $((w * ${svg_height%.*})) -ge $((h * ${svg_width%.*} * 98 / 100)) ] ||
    no "the PNG is ${w}x$h, the SVG ${svg_width}x$svg_height"
fi
awk -v s="${spread:-0}" 'BEGIN { exit !(s > 0.02) }' || no "the PNG is one flat colour"
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/er-flow-*.png)"
