#pragma once
// Access to the throwaway servers ctest starts for a run (tests/peers/peer.sh)
// and temp folders for tests.
//
//   auto pg = peers::get("postgres");
//   std::string conninfo = "host=" + pg["host"] + " port=" + pg["port"] + ...;
//
// Peers: postgres mariadb sshd odbc keyring mongo. A test that uses one must
// name it in its quilvane_test(... PEERS ...) line so ctest starts it first.
// A missing peer fails the test; it never skips it. Secrets are random per run.
//
// Keys (all servers on 127.0.0.1, on a free port):
//   postgres  host port user password database socket_dir admin_user
//             admin_password data_dir   (user is a superuser; PostgreSQL 15
//             with plugin_debugger preloaded: CREATE EXTENSION pldbgapi works;
//             citext and postgres_fdw exist in the test database)
//             ssl_root_cert ssl_other_ca   (TLS on: the server's certificate,
//             for localhost and 127.0.0.1, is signed by ssl_root_cert; the
//             other CA signed nothing the server shows)
//   mariadb   host port user password database socket root_password
//   sshd      host port user password known_hosts host_key_pub host_key_sha256
//             key_ed25519 key_ed25519_enc key_ed25519_enc_passphrase
//             key_rsa key_rsa_passphrase   (password and key logins; local
//             port forwarding allowed)
//   odbc      ODBCSYSINI ODBCINI sqlite_db dsn_sqlite dsn_postgres dsn_mariadb
//             (drivers "SQLite3", "PostgreSQL Unicode", "MariaDB Unicode";
//             DSNs carry no credentials)
//   keyring   DBUS_SESSION_BUS_ADDRESS HOME XDG_DATA_HOME XDG_RUNTIME_DIR
//             keyring_password   (export_env before the first libsecret call)
//   mongo     host port uri   (MongoDB wire protocol, no authentication)
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace peers {

struct Peer {
  std::string name;
  // Lower-case keys describe the server (host, port, user, password, database,
  // key paths, ...); upper-case keys are environment variables a client needs
  // (see export_env).
  std::map<std::string, std::string, std::less<>> values;

  // The value of `key`; throws std::runtime_error naming the peer and the key
  // when absent, which fails the running test.
  const std::string& operator[](std::string_view key) const;
  bool has(std::string_view key) const { return values.contains(key); }
  int port() const;
};

// Folder of the peers' env files: $QUILVANE_PEERS_DIR, else the build's.
std::filesystem::path dir();

// Reads <dir>/<name>.env. Throws std::runtime_error with a message saying the
// peer is not running (and how to start it) when the file is missing; GoogleTest
// reports that as the test's failure.
Peer get(std::string_view name);

// Sets every upper-case key of `peer` in this process's environment
// (for example DBUS_SESSION_BUS_ADDRESS for the keyring, ODBCSYSINI for odbc).
void export_env(const Peer& peer);

// A fresh folder (mode 0700) under $TMPDIR or /tmp, removed with everything in
// it when the running test ends (at exit when called outside a test).
std::filesystem::path temp_dir();

// The same, scoped: removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace peers
