#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent: when everything is already there it returns in a second or two.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
third="$here/third_party"

pkgs=(
  g++ lld cmake ninja-build pkg-config ccache git
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri libfreetype-dev libstb-dev
  libfontconfig-dev fonts-dejavu-core fonts-noto-core fonts-symbola xvfb xauth xdotool imagemagick
  xclip
  libasio-dev
  postgresql postgresql-15-pldebugger libpq-dev
  mariadb-server mariadb-client libmariadb-dev
  openssh-server openssh-client libssh-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql odbc-mariadb
  libsecret-1-dev dbus dbus-x11 gnome-keyring libsecret-tools
  libxlsxwriter-dev libcairo2-dev librsvg2-dev libre2-dev libpcre2-dev
  libtomlplusplus-dev nlohmann-json3-dev libhowardhinnant-date-dev libspdlog-dev
  libmongoc-dev libbson-dev libkrb5-dev libcurl4-openssl-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3 libssl-dev
  libpng-dev zlib1g-dev freetds-bin nodejs procps iproute2 curl ca-certificates
  clang-19 libclang-rt-19-dev
  python3 python3-openpyxl
  librsvg2-bin
)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${#missing[@]} Debian packages" >&2
  sudo_cmd=""; [ "$(id -u)" = 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

command -v npm >/dev/null || { sudo_cmd=""; [ "$(id -u)" = 0 ] || sudo_cmd="sudo"; DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends npm >/dev/null; }

# DuckDB's C library and its header, pinned, from the npm registry.
DUCKDB_LIB_PKG="@duckdb/node-bindings-linux-x64@1.4.4-r.4"
DUCKDB_HDR_PKG="duckdb@1.4.4"
dd="$third/duckdb"
if [ ! -f "$dd/.stamp-1.4.4-r.4" ]; then
  echo "setup: fetching DuckDB 1.4.4" >&2
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$DUCKDB_LIB_PKG" "$DUCKDB_HDR_PKG" >/dev/null)
  rm -rf "$dd"; mkdir -p "$dd/lib" "$dd/include"
  tar -xzf "$tmp"/duckdb-node-bindings-linux-x64-*.tgz -C "$tmp" package/libduckdb.so
  cp "$tmp/package/libduckdb.so" "$dd/lib/"
  rm -rf "$tmp/package"
  tar -xzf "$tmp"/duckdb-1.4.4.tgz -C "$tmp" package/src/duckdb/src/include/duckdb.h
  cp "$tmp/package/src/duckdb/src/include/duckdb.h" "$dd/include/"
  rm -rf "$tmp"
  touch "$dd/.stamp-1.4.4-r.4"
fi

# A pinned npm package in a folder of its own, used only as a black-box
# test peer:  npm_peer FOLDER PACKAGE VERSION
npm_peer() {
  local dir="$third/$1"
  if [ ! -f "$dir/.stamp-$3" ]; then
    echo "setup: fetching the $2 package" >&2
    rm -rf "$dir"; mkdir -p "$dir"
    echo "{ \"name\": \"quilvane-$1-peer\", \"private\": true }" > "$dir/package.json"
    (cd "$dir" && npm install --silent --no-audit --no-fund --ignore-scripts "$2@$3" >/dev/null)
    touch "$dir/.stamp-$3"
  fi
}
# The oracledb package (thin mode, pure JavaScript): a second client for the
# fake Oracle listener's bytes.
npm_peer oracledb oracledb 6.10.0
# The tedious package (pure JavaScript TDS): a second client for the fake
# SQL Server's bytes.
npm_peer tedious tedious 18.6.1
# The Model Context Protocol's SDK (the client side of the MCP tests and the
# loopback bridge) and its conformance suite, run against `quilvane --mcp`
# (0.1.13: later versions need node 22).
npm_peer mcp-sdk @modelcontextprotocol/sdk 1.32.2
npm_peer mcp-conformance @modelcontextprotocol/conformance 0.1.13
# The AI providers' SDKs, as other clients of the fake providers (openai
# 6.30.1: the 7.x releases need node 22).
npm_peer anthropic-sdk @anthropic-ai/sdk 1.10.0
npm_peer openai-sdk openai 6.30.1

# The MongoDB-wire test server (TypeScript, run by node) from the npm registry.
mg="$third/mongo-test-server"
if [ ! -f "$mg/.stamp-2.2.0" ]; then
  echo "setup: fetching the MongoDB-wire test server" >&2
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent @push.rocks/smartmongo@2.2.0 >/dev/null && tar -xzf ./*.tgz)
  rm -rf "$mg"; mkdir -p "$mg"
  cp -r "$tmp/package/dist_ts" "$mg/"
  cat > "$mg/package.json" <<'JSON'
{ "name": "quilvane-mongo-test-server", "private": true, "type": "module" }
JSON
  (cd "$mg" && npm install --silent --no-audit --no-fund --ignore-scripts \
      bson@6.10.4 mingo@7.2.7 @push.rocks/smartfs@1.5.0 @push.rocks/smartpath@5.1.0 \
      @push.rocks/smartpromise@4.2.3 @push.rocks/smartrx@3.0.10 >/dev/null)
  rm -rf "$tmp"
  touch "$mg/.stamp-2.2.0"
fi
