#!/usr/bin/env bash
# The server writes JSON-RPC only: nothing for empty input, one line per
# request, its logs on standard error.
set -euo pipefail
bin=$1
# No file of the user's is read.
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export QUILVANE_CONFIG=$tmp/c.json QUILVANE_SETTINGS=$tmp/s.json QUILVANE_QUERIES=$tmp/q.json
out=$("$bin" --mcp </dev/null)
[ -z "$out" ] || { echo "expected no output, got: $out"; exit 1; }
out=$(printf '%s\n' '{"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"sh","version":"1"}}}' | "$bin" --mcp)
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || { echo "expected one line, got: $out"; exit 1; }
printf '%s' "$out" | grep -q '"id":7' || { echo "reply lacks the request id: $out"; exit 1; }
printf '%s' "$out" | grep -q '^{"jsonrpc":"2.0","id":7,"result":{"protocolVersion":' || { echo "not an answer: $out"; exit 1; }
# --mcp as a later argument still selects the server; other spellings don't.
out=$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"x"}' | "$bin" a b --mcp)
[ "$out" = '{"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not found: x"}}' ] ||
  { echo "third-argument --mcp not honoured: $out"; exit 1; }
# Descriptor 1 is standard error's once the server runs: what a library
# prints on standard output (DuckDB's progress bar) lands in the log, and
# the replies come on a descriptor of the protocol's own.
mkfifo "$tmp/in"
"$bin" --mcp <"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
pid=$!
exec 3>"$tmp/in"
printf '%s\n' '{"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"sh","version":"1"}}}' >&3
until grep -q '"id":3' "$tmp/out" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
grep -q '"id":3' "$tmp/out" || { echo "no reply to initialize"; exit 1; }
fd1=$(readlink "/proc/$pid/fd/1"); fd2=$(readlink "/proc/$pid/fd/2")
exec 3>&-
wait "$pid"
[ "$fd1" = "$fd2" ] || { echo "descriptor 1 is $fd1, not standard error's $fd2"; exit 1; }
# The engines' and the window's libraries are opened on first use, so the
# headless mode never loads them (nor what only they need).
loaded=$(LD_DEBUG=libs "$bin" --mcp </dev/null 2>&1)
for lib in libduckdb libmongoc libbson libpq libcurl libsasl2 libsecret libglfw libGL.so libfreetype libfontconfig \
           libsqlite3 libmariadb libodbc libssh libgssapi_krb5 libxlsxwriter libpng16 libssl libcrypto \
           libglib-2.0 libgobject-2.0 libpcre2-8 libstb; do
    if grep -q "find library=$lib" <<<"$loaded"; then
        echo "--mcp loaded $lib at start-up"; exit 1
    fi
done
# The program's debug sections are kept beside it, found through its debug link.
sections=$(readelf -S -W "$bin")
grep -q '\.gnu_debuglink' <<<"$sections" || { echo "no debug link in $bin"; exit 1; }
if grep -q '\.debug_info' <<<"$sections"; then echo "$bin still holds its debug sections"; exit 1; fi
# Read whole first: grep -q leaving a pipe early would fail readelf's last
# writes, and pipefail the check.
debug_sections=$(readelf -S -W "$bin.debug" 2>/dev/null || true)
grep -q '\.debug_info' <<<"$debug_sections" || { echo "$bin.debug lacks the debug sections"; exit 1; }
