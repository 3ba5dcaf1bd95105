#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Idempotent: when everything is already there it returns in a second or two.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
third="$here/third_party"

pkgs=(
  g++ cmake ninja-build pkg-config ccache git
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri libfreetype-dev libstb-dev
  libfontconfig-dev fonts-dejavu-core fonts-noto-core fonts-symbola xvfb xauth xdotool imagemagick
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

# The oracledb package (thin mode, pure JavaScript): a second client for the
# fake Oracle listener's bytes, used only as a black-box test peer.
od="$third/oracledb"
if [ ! -f "$od/.stamp-6.10.0" ]; then
  echo "setup: fetching the oracledb package" >&2
  rm -rf "$od"; mkdir -p "$od"
  echo '{ "name": "quilvane-oracledb-peer", "private": true }' > "$od/package.json"
  (cd "$od" && npm install --silent --no-audit --no-fund --ignore-scripts oracledb@6.10.0 >/dev/null)
  touch "$od/.stamp-6.10.0"
fi

# The tedious package (pure JavaScript TDS): a second client for the fake
# SQL Server's bytes, used only as a black-box test peer.
td="$third/tedious"
if [ ! -f "$td/.stamp-18.6.1" ]; then
  echo "setup: fetching the tedious package" >&2
  rm -rf "$td"; mkdir -p "$td"
  echo '{ "name": "quilvane-tedious-peer", "private": true }' > "$td/package.json"
  (cd "$td" && npm install --silent --no-audit --no-fund --ignore-scripts tedious@18.6.1 >/dev/null)
  touch "$td/.stamp-18.6.1"
fi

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
