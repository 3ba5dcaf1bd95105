# Sourced by the screenshot scripts that need a database: a fresh profile
# folder and a folder for a throwaway PostgreSQL (tests/peers/peer.sh), both
# removed on exit, the server stopped. `start_postgres` starts it.
profile=$(mktemp -d)
peers=$(mktemp -d)
cleanup() {
  "$here/tests/peers/peer.sh" stop postgres "$peers" >/dev/null 2>&1 || true
  rm -rf "$profile" "$peers"
}
trap cleanup EXIT
start_postgres() { "$here/tests/peers/peer.sh" start postgres "$peers" >/dev/null; }
