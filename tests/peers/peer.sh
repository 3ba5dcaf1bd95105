#!/usr/bin/env bash
# Throwaway servers for the tests.
#
#   peer.sh start NAME DIR   start NAME on 127.0.0.1 in a temp folder, wait
#                            until it answers, write DIR/NAME.env
#   peer.sh stop NAME DIR    stop it, remove its temp folder and env file
#
# NAME: postgres postgres_debug mariadb mariadb_plain sshd odbc keyring mongo.
#
# DIR/NAME.env holds KEY=VALUE lines. Lower-case keys describe the peer
# (host, port, user, password, ...); upper-case keys are environment
# variables a client must set to reach it (DBUS_SESSION_BUS_ADDRESS,
# ODBCSYSINI, ...). Secrets in it are random per run; DIR is made 0700.
#
# Every process a peer starts carries QUILVANE_PEER_TMP=<its temp folder> in
# its environment; stop finds them by that tag, so a stale state file or a
# recycled pid from an aborted run can never make us kill a stranger.
set -euo pipefail

die() { echo "peer.sh: $*" >&2; exit 1; }

[ $# -eq 3 ] || die "usage: peer.sh start|stop NAME DIR"
action=$1 name=$2 dir=$3
case "$name" in
  postgres|postgres_debug|mariadb|mariadb_plain|sshd|odbc|keyring|mongo) ;;
  *) die "unknown peer '$name'" ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
state="$dir/$name.state"
envfile="$dir/$name.env"

PG_BIN=/usr/lib/postgresql/15/bin
ODBC_LIB=/usr/lib/x86_64-linux-gnu/odbc
TEST_USER=quilvane-test
TEST_USER_HOME=/var/lib/quilvane-test
TEST_USER_SECRET=/var/lib/quilvane-test-password   # root-only, see ensure_test_user

log() { echo "peer.sh[$name]: $*" >&2; }

random_secret() { head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 20; }

# A port nothing listens on or lingers on now. A racing process may still take
# it before the server binds: callers retry start-up with a new port.
free_port() {
  local p i
  for i in $(seq 1 200); do
    p=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
    if [ -z "$(ss -Htan "( sport = :$p )" 2>/dev/null)" ]; then
      echo "$p"; return 0
    fi
  done
  die "no free port found"
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Waits up to $1 tenths of a second for the command in the rest of the args;
# gives up early when the server being waited for (WAIT_PID) has died.
wait_for() {
  local n=$1; shift
  local i
  for ((i = 0; i < n; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    if [ -n "${WAIT_PID:-}" ] && ! alive "$WAIT_PID"; then return 1; fi
    sleep 0.1
  done
  return 1
}

# Pids of every process tagged with temp folder $1, or naming it on its
# command line (sshd overwrites its environment with its process title).
# The patterns come from a pipe so that grep's own arguments never match.
tagged_pids() {
  local tmp=$1
  {
    grep -lzxF -f <(printf 'QUILVANE_PEER_TMP=%s\n' "$tmp") /proc/[0-9]*/environ
    grep -lzF -f <(printf '%s\n' "$tmp") /proc/[0-9]*/cmdline
  } 2>/dev/null | sed -n 's|^/proc/\([0-9]*\)/.*|\1|p' | sort -un | grep -vx "$$" || true
}

# Whether pid $2 is still one of peer $1's processes.
is_ours() { tagged_pids "$1" | grep -qx "$2"; }

# A zombie counts as gone: a container's init may never reap it.
alive() {
  local st
  st=$(sed -n 's/^[0-9]* (.*) \([A-Z]\) .*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$st" ] && [ "$st" != Z ] && [ "$st" != X ]
}

# Signals the main server (when still ours), waits for it, then kills
# whatever is left with the tag.
stop_tree() {
  local tmp=$1 main_pid=${2:-} sig=${3:-TERM} i left
  if [ -n "$main_pid" ] && is_ours "$tmp" "$main_pid"; then
    kill -s "$sig" "$main_pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      alive "$main_pid" || break
      sleep 0.1
    done
  fi
  for i in 1 2 3; do
    left=$(tagged_pids "$tmp")
    [ -z "$left" ] && return 0
    # shellcheck disable=SC2086
    kill -s KILL $left 2>/dev/null || true
    sleep 0.2
  done
  left=$(tagged_pids "$tmp")
  [ -z "$left" ] || { log "processes still alive: $left"; return 1; }
}

do_stop() {
  [ -f "$state" ] || { rm -f "$envfile"; return 0; }
  local TMP="" PID="" PORT="" SIG=TERM
  # shellcheck disable=SC1090
  . "$state"
  local ok=0
  if [ -n "$TMP" ]; then
    # odbc runs nothing: only its files go.
    [ "$name" = odbc ] || stop_tree "$TMP" "$PID" "$SIG" || ok=1
    case "$TMP" in /tmp/quilvane-peer-*) rm -rf "$TMP" ;; esac
  fi
  if [ -n "$PORT" ] && port_answers "$PORT"; then
    # A server that still answers after a second look survived the stop.
    sleep 0.5
    port_answers "$PORT" && { log "port $PORT still answers after stop"; ok=1; }
  fi
  rm -f "$state" "$envfile"
  if [ "$name" = sshd ]; then
    rm -rf "$dir/sshd-keys"
    remove_test_user_if_last
  fi
  return $ok
}

# --- peers ------------------------------------------------------------------

# Starts a server on a free port: `$1 PORT` starts it in the background and
# `$2 PORT` says when it answers. A port taken between our choice and the
# server's bind just costs another try on another port.
on_free_port() {
  local launch=$1 ready=$2 logfile=$3 try
  for try in 1 2 3; do
    PORT=$(free_port)
    "$launch" "$PORT"
    PID=$!
    save_state
    if WAIT_PID=$PID "$ready" "$PORT"; then return 0; fi
    stop_tree "$TMP" "$PID" || true
  done
  cat "$logfile" >&2
  die "$name did not start"
}

# The servers refuse to run as root: as root, run them as their Debian system
# users; as anyone else, as oneself.
as_user() {
  local u=$1; shift
  if [ "$(id -u)" = 0 ]; then runuser -u "$u" -- "$@"; else "$@"; fi
}
as_owner() {
  local u=$1; shift
  if [ "$(id -u)" = 0 ]; then chown "$u:" "$@"; fi
}

# A throwaway CA, a server certificate it signed for localhost and
# 127.0.0.1, and a second CA that signed nothing the server shows.
make_postgres_tls() {
  local tls=$TMP/tls
  mkdir -p "$tls"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -days 2 -subj "/CN=Quilvane test CA" -keyout "$tls/ca.key" -out "$tls/ca.crt" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -x509 "${ec[@]}" -days 2 -subj "/CN=Quilvane other CA" -keyout "$tls/other_ca.key" \
    -out "$tls/other_ca.crt" 2>/dev/null
  openssl req "${ec[@]}" -subj "/CN=localhost" -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile "$tls/server.ext" -out "$tls/server.crt" 2>/dev/null
  rm -f "$tls/ca.key" "$tls/other_ca.key" "$tls/server.csr" "$tls/server.ext"
  chmod 755 "$tls"
  chmod 644 "$tls"/*.crt
  chmod 600 "$tls/server.key"
  as_owner postgres "$tls/server.key" "$tls/server.crt"
}

start_postgres() {
  local pw port try
  pw=$(random_secret)
  make_postgres_tls
  mkdir -p "$TMP/data" "$TMP/sock"
  printf '%s\n' "$pw" >"$TMP/pwfile"
  as_owner postgres "$TMP/data" "$TMP/sock" "$TMP/pwfile"
  chmod 700 "$TMP/data"
  as_user postgres env QUILVANE_PEER_TMP="$TMP" "$PG_BIN/initdb" -D "$TMP/data" -U postgres \
    --pwfile="$TMP/pwfile" --auth-host=scram-sha-256 --auth-local=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 --no-sync >"$TMP/initdb.log" 2>&1 \
    || { cat "$TMP/initdb.log" >&2; die "initdb failed"; }
  rm -f "$TMP/pwfile"
  touch "$TMP/pg.log"; as_owner postgres "$TMP/pg.log"
  for try in 1 2 3; do
    port=$(free_port)
    if as_user postgres env QUILVANE_PEER_TMP="$TMP" "$PG_BIN/pg_ctl" -D "$TMP/data" -l "$TMP/pg.log" -w -t 300 \
        -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$TMP/sock -c fsync=off \
            -c synchronous_commit=off -c full_page_writes=off -c shared_preload_libraries=plugin_debugger \
            -c ssl=on -c ssl_cert_file=$TMP/tls/server.crt -c ssl_key_file=$TMP/tls/server.key" \
        start >/dev/null 2>&1; then
      break
    fi
    port=""
  done
  [ -n "$port" ] || { cat "$TMP/pg.log" >&2; die "postgres did not start"; }
  PID=$(head -1 "$TMP/data/postmaster.pid")
  PORT=$port
  SIG=QUIT   # immediate shutdown: nothing here is worth a checkpoint
  save_state
  local user=quilvane pw2
  pw2=$(random_secret)
  PGPASSWORD=$pw "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d postgres <<SQL >/dev/null
CREATE ROLE $user LOGIN SUPERUSER PASSWORD '$pw2';
CREATE DATABASE quilvane_test OWNER $user;
SQL
  # Made once here: tests run in parallel and CREATE EXTENSION races.
  PGPASSWORD=$pw "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d quilvane_test \
    -c "CREATE EXTENSION citext; CREATE EXTENSION postgres_fdw" >/dev/null
  write_env host=127.0.0.1 port="$port" user=$user password="$pw2" database=quilvane_test \
    socket_dir="$TMP/sock" admin_user=postgres admin_password="$pw" data_dir="$TMP/data" \
    ssl_root_cert="$TMP/tls/ca.crt" ssl_other_ca="$TMP/tls/other_ca.crt"
}

# A throwaway CA and a server certificate naming 127.0.0.1 only, so that a
# client dialling "localhost" meets a name mismatch; plus an unrelated CA
# that fails the chain check.
make_tls_certs() {
  local d=$1
  mkdir -p "$d"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quilvane Test CA" \
    -keyout "$d/ca.key" -out "$d/ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$d/server.key" -out "$d/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$d/ext.cnf"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
    -days 2 -extfile "$d/ext.cnf" -out "$d/server.pem" >/dev/null 2>&1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quilvane Other CA" \
    -keyout "$d/other_ca.key" -out "$d/other_ca.pem" >/dev/null 2>&1
  [ -s "$d/server.pem" ] && [ -s "$d/other_ca.pem" ] || die "could not make TLS certificates"
}

# The same server without TLS, for clients that must fall back to plain.
start_mariadb_plain() { MARIADB_TLS=0 start_mariadb; }

# A server of its own for the debugger tests. The debugger extension's wait
# for its target gives up ("select() failed waiting for target") when the
# server signals the waiting backend, which other tests' catalog changes on a
# shared server do under a busy parallel run.
start_postgres_debug() { start_postgres; }

start_mariadb() {
  local port pw rootpw
  mkdir -p "$TMP/data" "$TMP/run"
  as_owner mysql "$TMP/data" "$TMP/run"
  local tls_opt=() tls_env=()
  if [ "${MARIADB_TLS:-1}" = 1 ]; then
    make_tls_certs "$TMP/tls"
    as_owner mysql "$TMP/tls" "$TMP/tls"/*
    tls_opt=(--ssl-ca="$TMP/tls/ca.pem" --ssl-cert="$TMP/tls/server.pem" --ssl-key="$TMP/tls/server.key")
    tls_env=(ca_cert="$TMP/tls/ca.pem" other_ca_cert="$TMP/tls/other_ca.pem")
  fi
  local user_opt=()
  [ "$(id -u)" = 0 ] && user_opt=(--user=mysql)
  # Each server its own temp folder: two installs at once clash in /tmp.
  mkdir -p "$TMP/tmp"
  as_owner mysql "$TMP/tmp"
  TMPDIR="$TMP/tmp" mariadb-install-db --no-defaults --datadir="$TMP/data" "${user_opt[@]}" --skip-test-db \
    --auth-root-authentication-method=normal --skip-name-resolve \
    >"$TMP/install.log" 2>&1 || { cat "$TMP/install.log" >&2; die "mariadb-install-db failed"; }
  local sock="$TMP/run/s.sock"
  mariadb_launch() {
    QUILVANE_PEER_TMP="$TMP" setsid mariadbd --no-defaults "${user_opt[@]}" --datadir="$TMP/data" --tmpdir="$TMP/tmp" \
      --port="$1" --bind-address=127.0.0.1 --socket="$sock" --pid-file="$TMP/run/mariadbd.pid" \
      --log-error="$TMP/error.log" --skip-name-resolve --innodb-buffer-pool-size=64M \
      --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 --skip-log-bin "${tls_opt[@]}" \
      </dev/null >/dev/null 2>&1 &
  }
  mariadb_ready() {
    wait_for 3000 mariadb-admin --no-defaults --socket="$sock" -uroot ping && wait_for 3000 port_answers "$1"
  }
  on_free_port mariadb_launch mariadb_ready "$TMP/error.log"
  port=$PORT
  pw=$(random_secret); rootpw=$(random_secret)
  mariadb --no-defaults --socket="$sock" -uroot <<SQL
CREATE DATABASE quilvane_test;
CREATE USER 'quilvane'@'%' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON *.* TO 'quilvane'@'%' WITH GRANT OPTION;
SQL
  # Every root account the installer made gets the password, TCP ones too.
  # (the one named after the machine is useless with --skip-name-resolve: dropped).
  mariadb --no-defaults --socket="$sock" -uroot <<SQL
DELETE FROM mysql.global_priv WHERE User='root' AND Host NOT IN ('localhost', '127.0.0.1', '::1');
FLUSH PRIVILEGES;
ALTER USER IF EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$rootpw';
ALTER USER IF EXISTS 'root'@'::1' IDENTIFIED BY '$rootpw';
ALTER USER IF EXISTS 'root'@'localhost' IDENTIFIED BY '$rootpw';
SQL
  write_env host=127.0.0.1 port="$port" user=quilvane password="$pw" database=quilvane_test \
    socket="$sock" root_password="$rootpw" "${tls_env[@]}"
}

# The sshd peer logs in as a dedicated unprivileged user. Its password is
# random, made once per machine and kept in a root-only file, so parallel
# runs in several build folders agree on it and nothing well-known can log in.
ensure_test_user() {
  [ "$(id -u)" = 0 ] || die "the sshd peer needs root (it creates the user $TEST_USER)"
  mkdir -p /run/lock
  exec 9>/run/lock/quilvane-test-user.lock
  flock 9
  if ! id "$TEST_USER" >/dev/null 2>&1; then
    useradd --system --create-home --home-dir "$TEST_USER_HOME" --shell /bin/sh "$TEST_USER"
  fi
  if [ ! -s "$TEST_USER_SECRET" ] || ! passwd -S "$TEST_USER" 2>/dev/null | awk '{exit $2=="P"?0:1}'; then
    (umask 077; random_secret >"$TEST_USER_SECRET")
    echo "$TEST_USER:$(cat "$TEST_USER_SECRET")" | chpasswd
  fi
  cat "$TEST_USER_SECRET"
  flock -u 9
  exec 9>&-
}

# The login account goes with the last sshd peer. Other build folders may
# run their own: a temp folder that its state file still names, one whose
# processes still run, or one still being set up (no owner yet, young)
# keeps the account. The lock orders this against ensure_test_user.
remove_test_user_if_last() {
  [ "$(id -u)" = 0 ] || return 0
  id "$TEST_USER" >/dev/null 2>&1 || return 0
  mkdir -p /run/lock
  exec 9>/run/lock/quilvane-test-user.lock
  flock 9
  local t owner busy=""
  for t in /tmp/quilvane-peer-sshd.*; do
    [ -d "$t" ] || continue
    if [ ! -f "$t/owner" ]; then
      [ -n "$(find "$t" -maxdepth 0 -mmin +1)" ] || { busy=1; break; }
      continue
    fi
    owner=$(cat "$t/owner" 2>/dev/null) || continue
    if [ -f "$owner" ] && grep -qxF "TMP=$(printf '%q' "$t")" "$owner"; then busy=1; break; fi
    if [ -n "$(tagged_pids "$t")" ]; then busy=1; break; fi
  done
  if [ -z "$busy" ]; then
    if userdel --remove "$TEST_USER" >/dev/null 2>&1; then
      rm -f "$TEST_USER_SECRET"
    else
      log "couldn't remove the user $TEST_USER"
    fi
  fi
  flock -u 9
  exec 9>&-
}

start_sshd() {
  local pw port p1 p2 keys="$dir/sshd-keys"
  pw=$(ensure_test_user)
  mkdir -p /run/sshd "$keys"
  chmod 700 "$keys"
  rm -f "$keys"/*
  ssh-keygen -q -t ed25519 -N "" -C quilvane-host -f "$TMP/host_ed25519"
  p1=$(random_secret); p2=$(random_secret)
  ssh-keygen -q -t ed25519 -N "" -C quilvane-plain -f "$keys/id_ed25519"
  ssh-keygen -q -t ed25519 -N "$p1" -C quilvane-enc -f "$keys/id_ed25519_enc"
  ssh-keygen -q -t rsa -b 3072 -N "$p2" -C quilvane-rsa -f "$keys/id_rsa"
  cat "$keys"/*.pub >"$TMP/authorized_keys"
  chmod 644 "$TMP/authorized_keys"
  # The port comes on the command line (-p), one try at a time.
  cat >"$TMP/sshd_config" <<CFG
ListenAddress 127.0.0.1
HostKey $TMP/host_ed25519
PidFile $TMP/sshd.pid
AuthorizedKeysFile $TMP/authorized_keys
AllowUsers $TEST_USER
PermitRootLogin no
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AllowTcpForwarding local
AllowAgentForwarding no
X11Forwarding no
PermitTunnel no
GatewayPorts no
PrintMotd no
LogLevel VERBOSE
# Tests run in parallel: don't drop connections that wait for sign-in.
MaxStartups 200
CFG
  sshd_launch() {
    QUILVANE_PEER_TMP="$TMP" setsid /usr/sbin/sshd -D -e -f "$TMP/sshd_config" -p "$1" \
      </dev/null >"$TMP/sshd.log" 2>&1 &
  }
  sshd_ready() { wait_for 3000 ssh_banner "$1"; }
  on_free_port sshd_launch sshd_ready "$TMP/sshd.log"
  port=$PORT
  local hostpub
  hostpub=$(cut -d' ' -f1,2 "$TMP/host_ed25519.pub")
  echo "[127.0.0.1]:$port $hostpub" >"$keys/known_hosts"
  write_env host=127.0.0.1 port="$port" user="$TEST_USER" password="$pw" \
    key_ed25519="$keys/id_ed25519" \
    key_ed25519_enc="$keys/id_ed25519_enc" key_ed25519_enc_passphrase="$p1" \
    key_rsa="$keys/id_rsa" key_rsa_passphrase="$p2" \
    known_hosts="$keys/known_hosts" host_key_pub="$TMP/host_ed25519.pub" \
    host_key_sha256="$(ssh-keygen -l -E sha256 -f "$TMP/host_ed25519.pub" | cut -d' ' -f2)"
}

ssh_banner() {
  local line
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  IFS= read -r -t 2 line <&3 || { exec 3>&-; return 1; }
  exec 3>&-
  [[ $line == SSH-2.0-* ]]
}

start_keyring() {
  local home="$TMP/home"
  mkdir -p "$home" "$TMP/data" "$TMP/runtime"
  chmod 700 "$TMP/runtime"
  local bus="unix:path=$TMP/runtime/bus"
  # A bus with no service directories: nothing is ever activated on it, so
  # an early client can't start a second, locked keyring that takes the name.
  cat >"$TMP/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
  QUILVANE_PEER_TMP="$TMP" setsid dbus-daemon --config-file="$TMP/bus.conf" --nofork --nopidfile \
    </dev/null >"$TMP/dbus.log" 2>&1 &
  PID=$!
  save_state
  wait_for 3000 test -S "$TMP/runtime/bus" || { cat "$TMP/dbus.log" >&2; die "dbus-daemon did not start"; }
  local pw
  pw=$(random_secret)
  printf '%s' "$pw" | env QUILVANE_PEER_TMP="$TMP" HOME="$home" XDG_DATA_HOME="$TMP/data" \
      XDG_RUNTIME_DIR="$TMP/runtime" DBUS_SESSION_BUS_ADDRESS="$bus" \
      setsid gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$TMP/keyring.log" 2>&1 &
  # Ready when a store and a lookup round-trip through the default collection.
  local probe=(env HOME="$home" XDG_DATA_HOME="$TMP/data" XDG_RUNTIME_DIR="$TMP/runtime"
               DBUS_SESSION_BUS_ADDRESS="$bus")
  keyring_ready() {
    "${probe[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true' &&
    printf 'x' | "${probe[@]}" secret-tool store --label=probe quilvane-probe 1 &&
      [ "$("${probe[@]}" secret-tool lookup quilvane-probe 1)" = x ] &&
      "${probe[@]}" secret-tool clear quilvane-probe 1
  }
  wait_for 3000 keyring_ready || { cat "$TMP/keyring.log" >&2; die "gnome-keyring-daemon not ready"; }
  write_env DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$home" XDG_DATA_HOME="$TMP/data" \
    XDG_RUNTIME_DIR="$TMP/runtime" keyring_password="$pw"
}

start_mongo() {
  local port server="$root/third_party/mongo-test-server/dist_ts/congodb/index.js"
  [ -f "$server" ] || die "$server missing: run scripts/setup.sh"
  cat >"$TMP/serve.mjs" <<JS
import { CongoServer } from '$server';
const server = new CongoServer({ port: Number(process.argv[2]), host: '127.0.0.1', storage: 'memory' });
await server.start();
console.log('ready');
const quit = async () => { await server.stop(); process.exit(0); };
process.on('SIGTERM', quit);
process.on('SIGINT', quit);
JS
  mongo_launch() {
    QUILVANE_PEER_TMP="$TMP" setsid node "$TMP/serve.mjs" "$1" </dev/null >"$TMP/mongo.log" 2>&1 &
  }
  mongo_ready() { wait_for 3000 grep -qx ready "$TMP/mongo.log" && port_answers "$1"; }
  SIG=KILL   # memory storage: nothing to shut down cleanly
  on_free_port mongo_launch mongo_ready "$TMP/mongo.log"
  port=$PORT
  write_env host=127.0.0.1 port="$port" uri="mongodb://127.0.0.1:$port/?directConnection=true"
}

# Driver registrations in a private ODBCSYSINI, plus DSNs for the database
# peers (no secrets in them: clients pass UID/PWD).
start_odbc() {
  local drv
  for drv in libsqlite3odbc.so psqlodbcw.so libmaodbc.so; do
    [ -f "$ODBC_LIB/$drv" ] || die "ODBC driver $ODBC_LIB/$drv missing"
  done
  cat >"$TMP/odbcinst.ini" <<INI
[SQLite3]
Description=SQLite3 ODBC Driver
Driver=$ODBC_LIB/libsqlite3odbc.so
Setup=$ODBC_LIB/libsqlite3odbc.so

[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$ODBC_LIB/psqlodbcw.so
Setup=$ODBC_LIB/libodbcpsqlS.so

[MariaDB Unicode]
Description=MariaDB Connector/ODBC (Unicode)
Driver=$ODBC_LIB/libmaodbc.so
INI
  local pg_port="" my_port=""
  pg_port=$(sed -n 's/^port=//p' "$dir/postgres.env" 2>/dev/null || true)
  my_port=$(sed -n 's/^port=//p' "$dir/mariadb.env" 2>/dev/null || true)
  {
    echo "[quilvane_sqlite]"
    echo "Driver=SQLite3"
    echo "Database=$TMP/test.sqlite"
    if [ -n "$pg_port" ]; then
      printf '\n[quilvane_postgres]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=%s\nDatabase=quilvane_test\n' "$pg_port"
    fi
    if [ -n "$my_port" ]; then
      printf '\n[quilvane_mariadb]\nDriver=MariaDB Unicode\nServer=127.0.0.1\nPort=%s\nDatabase=quilvane_test\n' "$my_port"
    fi
  } >"$TMP/odbc.ini"
  # DSNs are system ones; the user file is empty so a developer's own
  # ~/.odbc.ini never leaks into a test.
  : >"$TMP/user-odbc.ini"
  save_state
  write_env ODBCSYSINI="$TMP" ODBCINI="$TMP/user-odbc.ini" sqlite_db="$TMP/test.sqlite" \
    dsn_sqlite=quilvane_sqlite dsn_postgres=quilvane_postgres dsn_mariadb=quilvane_mariadb
}

save_state() {
  printf 'TMP=%q\nPID=%q\nPORT=%q\nSIG=%q\n' "$TMP" "${PID:-}" "${PORT:-}" "${SIG:-TERM}" >"$state"
}

# Written last, atomically: a present env file means a ready peer.
write_env() {
  local kv
  for kv in "$@"; do printf '%s\n' "$kv"; done >"$envfile.tmp"
  chmod 600 "$envfile.tmp"
  mv "$envfile.tmp" "$envfile"
}

# Peers whose state file is gone (a deleted build folder, a run killed
# before it wrote its state) would run forever: each temp folder names its
# state file, and a folder a minute old that its state file no longer names
# is stopped. Younger folders may belong to a start still in progress.
sweep_orphans() {
  local t owner
  for t in /tmp/quilvane-peer-"$name".*; do
    [ -f "$t/owner" ] || continue
    [ -n "$(find "$t" -maxdepth 0 -mmin +1)" ] || continue
    owner=$(cat "$t/owner")
    if [ -f "$owner" ] && grep -qxF "TMP=$(printf '%q' "$t")" "$owner"; then continue; fi
    log "stopping an orphaned peer in $t"
    [ "$name" = odbc ] || stop_tree "$t" "" KILL || true
    rm -rf "$t"
  done
}

do_start() {
  mkdir -p "$dir"
  chmod 700 "$dir"
  dir=$(cd "$dir" && pwd)
  state="$dir/$name.state" envfile="$dir/$name.env"
  do_stop || true   # leftovers of an aborted run
  sweep_orphans
  TMP=$(mktemp -d "/tmp/quilvane-peer-$name.XXXXXX")
  chmod 755 "$TMP"  # the postgres and mysql users work inside it
  # Not exported: only the servers carry the tag, never this script.
  PID="" PORT="" SIG=TERM
  save_state
  printf '%s\n' "$state" >"$TMP/owner"
  trap 'rc=$?; if [ $rc -ne 0 ]; then log "start failed; cleaning up"; do_stop || true; fi' EXIT
  "start_$name"
  log "ready on port ${PORT:-none} in $TMP"
}

case "$action" in
  start) do_start ;;
  stop) do_stop ;;
  *) die "unknown action '$action'" ;;
esac
