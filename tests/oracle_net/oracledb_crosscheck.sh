#!/bin/bash
# Cross-check of the fake Oracle listener's bytes with another client: the
# oracledb package's thin mode logs in with a 12c verifier. It prints each
# message the listener got and checks how far the login came. Two replies
# the driver waits for are not known to our client or its fake (see the
# expectations below), so the check pins where it stops today.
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
  "$listener" --nsi "$1" --password tiger --limit 8 > "$tmp/out" &
  lpid=$!
  for _ in $(seq 50); do grep -q '^port ' "$tmp/out" && break; sleep 0.1; done
  port=$(sed -n 's/^port //p' "$tmp/out")
  timeout 20 node "$here/oracledb_login.cjs" 127.0.0.1 "$port" "$2" > "$tmp/driver" 2>&1
  kill $lpid 2>/dev/null; wait $lpid 2>/dev/null
  cat "$tmp/out" "$tmp/driver" > "$tmp/log"
  echo "== NSI flags $1, password $2"; cat "$tmp/log"
}
want() { grep -q -- "$1" "$tmp/log" || { echo "MISSING: $1"; fail=1; }; }
never() { ! grep -q -- "$1" "$tmp/log" || { echo "UNEXPECTED: $1"; fail=1; }; }

# Our ACCEPT without NSI bit 0x04: the driver sends an advanced networking
# option packet (DE AD BE EF) next, whose answer our peers don't know.
run 0x01 tiger
want "^CONNECT"
want "advanced networking option packet"
never "protocol negotiation"

# With bit 0x04 the driver negotiates, sends O5LOGON phase one (with the
# user name as given, where our client upper-cases it), reads our phase-one answer (salt, verifier, server key
# part) without complaint and then keeps waiting for a further message that
# ends the call: the login stops before phase two.
run 0x05 tiger
want "^CONNECT"
never "advanced networking option packet"
want "^protocol negotiation"
want "^data types negotiation"
want "authentication phase one (user scott)"
if grep -q "authentication phase two" "$tmp/log"; then
  # Should the driver ever come further, the password check must hold.
  want "authentication phase two (password right)"
fi
exit $fail
