#!/bin/bash
# Cross-check of the fake Oracle listener's bytes with another client: the
# oracledb package's thin mode logs in with a 12c verifier, with and without
# the advanced networking negotiation, and is refused with a wrong password.
# The listener prints each message it got; the driver prints its outcome.
#   oracledb_crosscheck.sh <oracle_fake_listener>
set -u
listener="$1"
here="$(cd "$(dirname "$0")" && pwd)"
mod="${QUILVANE_SOURCE_DIR:-$here/../..}/third_party/oracledb/node_modules/oracledb"
if [ ! -d "$mod" ] || ! command -v node >/dev/null; then
  echo "oracledb package or node missing (scripts/setup.sh installs them)"; exit 77
fi
export ORACLEDB_MODULE="$mod"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"; kill $lpid 2>/dev/null' EXIT
fail=0

# run NSI PASSWORD: the listener's lines and the driver's line in $tmp/log
run() {
  : > "$tmp/out"
  "$listener" --nsi "$1" --password tiger --limit 600 > "$tmp/out" &
  lpid=$!
  until grep -q '^port ' "$tmp/out" || ! kill -0 $lpid 2>/dev/null; do sleep 0.1; done
  port=$(sed -n 's/^port //p' "$tmp/out")
  timeout 600 node "$here/oracledb_login.cjs" 127.0.0.1 "$port" "$2" > "$tmp/driver" 2>&1
  kill $lpid 2>/dev/null; wait $lpid 2>/dev/null
  cat "$tmp/out" "$tmp/driver" > "$tmp/log"
  echo "== NSI flags $1, password $2"; cat "$tmp/log"
}
want() { grep -q -- "$1" "$tmp/log" || { echo "MISSING: $1"; fail=1; }; }
never() { ! grep -q -- "$1" "$tmp/log" || { echo "UNEXPECTED: $1"; fail=1; }; }

# NSI without bit 0x04 (NA services on): the driver sends the option packet
# first, the listener answers that it wants no encryption or checksums.
# With 0x04 the packet is left out.
for nsi in 0x01 0x05; do
  run $nsi tiger
  want "^CONNECT"
  if [ $nsi = 0x01 ]; then want "^advanced networking option packet"; else never "advanced networking"; fi
  want "^protocol negotiation"
  want "^data types negotiation"
  want "authentication phase one (user scott)"
  want "authentication phase two (password right)"
  want "^log off"
  want "^driver: logged in"
done

run 0x01 lion
want "authentication phase two (password wrong)"
want "^driver: ORA-01017"
never "logged in"
exit $fail
