# shellcheck shell=bash
# Sourced by the end-to-end scripts, outside the X screen: the tool check,
# the postgres peer, a fresh profile, a Secret Service of the script's own
# and the program's run on a private X screen (on_screen.sh). Everything a
# script makes here is removed again when it exits.

e2e_support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
unset QUILVANE_CONFIG QUILVANE_SETTINGS QUILVANE_QUERIES

# Commands run on exit, newest first.
e2e_cleanups=()
at_exit() { e2e_cleanups=("$1" "${e2e_cleanups[@]}"); }
e2e_exit() {
  local c
  for c in "${e2e_cleanups[@]}"; do eval "$c" || true; done
}
trap e2e_exit EXIT

# Skips the script (77) when a tool it needs is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
  done
}

# The postgres peer: host, port, user, password, admin, admin_password and
# pg_db, its database every script may read.
postgres_peer() {
  local env=${QUILVANE_PEERS_DIR:?}/postgres.env
  value() { sed -n "s/^$1=//p" "$env"; }
  host=$(value host) port=$(value port) user=$(value user) password=$(value password)
  admin=$(value admin_user) admin_password=$(value admin_password) pg_db=$(value database)
}
admin_sql() {
  PGOPTIONS="-c client_min_messages=warning" PGPASSWORD=$admin_password \
    psql -qX -o /dev/null -h "$host" -p "$port" -U "$admin" -d postgres "$@"
}
# psql as the peer's user: sql DB [psql args].
sql() {
  local db=$1
  shift
  PGPASSWORD=$password psql -qAtX -h "$host" -p "$port" -U "$user" -d "$db" -v ON_ERROR_STOP=1 "$@"
}
# Fresh databases owned by the peer's user, dropped again on exit. Each
# script names its own, so scripts running side by side never meet.
fresh_databases() {
  local db args=()
  for db in "$@"; do
    args+=(-c "DROP DATABASE IF EXISTS $db WITH (FORCE)" -c "CREATE DATABASE $db OWNER $user")
    at_exit "drop_databases $db"
  done
  admin_sql "${args[@]}"
}
drop_databases() {
  local db args=()
  for db in "$@"; do args+=(-c "DROP DATABASE IF EXISTS $db WITH (FORCE)"); done
  admin_sql "${args[@]}" || true
}

# A fresh profile in $profile with its 0700 Quilvane folder: the program's
# home and configuration folder.
new_profile() {
  profile=$(mktemp -d)
  at_exit 'rm -rf "$profile"'
  mkdir -m 700 "$profile/Quilvane"
}
# A connection entry on the postgres peer whose password comes from the
# profile's .pgpass: pg_connection ID NAME DATABASE.
pg_connection() {
  if [ ! -f "$profile/pgpass" ]; then
    printf '%s:%s:*:%s:%s\n' "$host" "$port" "$user" "$password" >"$profile/pgpass"
    chmod 600 "$profile/pgpass"
  fi
  printf '{"id": "%s", "name": "%s", "driver": "Postgres", "host": "%s", "port": %s, "database": "%s",
  "user": "%s", "auth": "PgPass", "pgpass_file": "%s", "ssl_mode": "Disable", "explorer_databases": ["%s"]}' \
    "$1" "$2" "$host" "$port" "$3" "$user" "$profile/pgpass" "$3"
}
# connections.json from the entries given.
write_connections() {
  local file=$profile/Quilvane/connections.json IFS=,
  printf '[%s]\n' "$*" >"$file"
  chmod 600 "$file"
}

# A D-Bus session with a Secret Service of this script's own (the keyring
# peer started in the profile), its address exported for the program and
# for secret-tool.
own_keyring() {
  local dir=$profile/keyring k v
  "$e2e_support/../peers/peer.sh" start keyring "$dir" >/dev/null 2>&1 ||
    { echo "FAIL: the Secret Service did not start"; exit 1; }
  at_exit "'$e2e_support/../peers/peer.sh' stop keyring '$dir' >/dev/null 2>&1"
  while IFS='=' read -r k v; do
    case "$k" in DBUS_SESSION_BUS_ADDRESS) export "$k=$v" ;; esac
  done <"$dir/keyring.env"
}

# Runs the command on a private X screen of 1280x800 (SCREEN to change it)
# with the profile as home and configuration folder; xdo.sh is at $XDO.
on_screen() {
  XDO=$e2e_support/xdo.sh HOME=$profile XDG_CONFIG_HOME=$profile \
    XDG_DATA_HOME=$profile/.local/share XDG_CACHE_HOME=$profile/.cache XDG_STATE_HOME=$profile/.local/state \
    "$e2e_support/on_screen.sh" "${SCREEN:-1280x800}" "$@"
}
