// Reaches every peer the test harness starts, the way the program's engines
// will: through the same client libraries.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <libssh/libssh.h>
#include <libsecret/secret.h>
#include <mongoc/mongoc.h>
#include <mysql.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "support/peers.h"

namespace {

// --- PostgreSQL --------------------------------------------------------------

std::string pg_conninfo(const peers::Peer& pg, const std::string& host) {
  return "host=" + host + " port=" + pg["port"] + " user=" + pg["user"] + " password=" +
         pg["password"] + " dbname=" + pg["database"] + " connect_timeout=10";
}

std::string pg_value(PGconn* c, const char* sql) {
  std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql), PQclear);
  auto st = PQresultStatus(r.get());
  EXPECT_TRUE(st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) << sql << ": " << PQerrorMessage(c);
  if (st != PGRES_TUPLES_OK || PQntuples(r.get()) < 1) return {};
  return PQgetvalue(r.get(), 0, 0);
}

TEST(Peers, PostgresOverTcpAndSocketWithDebugger) {
  auto pg = peers::get("postgres");
  for (const std::string& host : {pg["host"], pg["socket_dir"]}) {
    SCOPED_TRACE(host);
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(pg_conninfo(pg, host).c_str()),
                                                   PQfinish);
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    EXPECT_EQ(pg_value(c.get(), "SELECT 40 + 2"), "42");
    EXPECT_EQ(pg_value(c.get(), "SHOW server_version_num").substr(0, 2), "15");
  }
  std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(pg_conninfo(pg, pg["host"]).c_str()),
                                                 PQfinish);
  ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
  EXPECT_EQ(pg_value(c.get(), "SHOW shared_preload_libraries"), "plugin_debugger");
  pg_value(c.get(), "CREATE EXTENSION IF NOT EXISTS pldbgapi");
  EXPECT_EQ(pg_value(c.get(), "SELECT count(*) FROM pg_extension WHERE extname = 'pldbgapi'"), "1");
  // The debugger's entry points exist once the extension is in.
  EXPECT_EQ(pg_value(c.get(), "SELECT count(*) FROM pg_proc WHERE proname = 'pldbg_create_listener'"),
            "1");
}

TEST(Peers, PostgresRefusesAWrongPassword) {
  auto pg = peers::get("postgres");
  std::string info = "host=" + pg["host"] + " port=" + pg["port"] + " user=" + pg["user"] +
                     " password=wrong dbname=" + pg["database"];
  std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(info.c_str()), PQfinish);
  EXPECT_EQ(PQstatus(c.get()), CONNECTION_BAD);
}

// --- MariaDB -----------------------------------------------------------------

TEST(Peers, MariaDbQuery) {
  auto my = peers::get("mariadb");
  std::unique_ptr<MYSQL, decltype(&mysql_close)> c(mysql_init(nullptr), mysql_close);
  ASSERT_TRUE(c);
  ASSERT_TRUE(mysql_real_connect(c.get(), my["host"].c_str(), my["user"].c_str(),
                                 my["password"].c_str(), my["database"].c_str(),
                                 static_cast<unsigned>(my.port()), nullptr, 0))
      << mysql_error(c.get());
  ASSERT_EQ(mysql_query(c.get(), "SELECT VERSION(), 40 + 2, DATABASE()"), 0) << mysql_error(c.get());
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> r(mysql_store_result(c.get()),
                                                             mysql_free_result);
  ASSERT_TRUE(r);
  MYSQL_ROW row = mysql_fetch_row(r.get());
  ASSERT_TRUE(row);
  EXPECT_EQ(std::string(row[0]).substr(0, 6), "10.11.");
  EXPECT_STREQ(row[1], "42");
  EXPECT_EQ(row[2], my["database"]);
}

TEST(Peers, MariaDbRootNeedsItsPassword) {
  auto my = peers::get("mariadb");
  for (const std::string& pw : {std::string(), my["root_password"]}) {
    std::unique_ptr<MYSQL, decltype(&mysql_close)> c(mysql_init(nullptr), mysql_close);
    bool ok = mysql_real_connect(c.get(), my["host"].c_str(), "root", pw.c_str(), nullptr,
                                 static_cast<unsigned>(my.port()), nullptr, 0) != nullptr;
    EXPECT_EQ(ok, !pw.empty()) << mysql_error(c.get());
  }
}

// --- SSH ---------------------------------------------------------------------

using SshSession = std::unique_ptr<ssh_session_struct, void (*)(ssh_session)>;

void ssh_close(ssh_session s) {
  if (ssh_is_connected(s)) ssh_disconnect(s);
  ssh_free(s);
}

// A connected session whose host key checked out against the peer's known_hosts.
SshSession ssh_connect_checked(const peers::Peer& sshd) {
  SshSession s(ssh_new(), ssh_close);
  unsigned port = static_cast<unsigned>(sshd.port());
  ssh_options_set(s.get(), SSH_OPTIONS_HOST, sshd["host"].c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_PORT, &port);
  ssh_options_set(s.get(), SSH_OPTIONS_USER, sshd["user"].c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_KNOWNHOSTS, sshd["known_hosts"].c_str());
  ssh_options_set(s.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  long timeout = 10;
  ssh_options_set(s.get(), SSH_OPTIONS_TIMEOUT, &timeout);
  EXPECT_EQ(ssh_connect(s.get()), SSH_OK) << ssh_get_error(s.get());
  EXPECT_EQ(ssh_session_is_known_server(s.get()), SSH_KNOWN_HOSTS_OK);
  return s;
}

TEST(Peers, SshPasswordLogin) {
  auto sshd = peers::get("sshd");
  {
    auto s = ssh_connect_checked(sshd);
    EXPECT_EQ(ssh_userauth_password(s.get(), nullptr, "not-the-password"), SSH_AUTH_DENIED);
  }
  auto s = ssh_connect_checked(sshd);
  EXPECT_EQ(ssh_userauth_password(s.get(), nullptr, sshd["password"].c_str()), SSH_AUTH_SUCCESS)
      << ssh_get_error(s.get());
}

TEST(Peers, SshKeyLoginPerKeyKind) {
  auto sshd = peers::get("sshd");
  struct Case {
    const char* key;
    const char* passphrase_key;  // nullptr: unencrypted
  };
  for (Case c : {Case{"key_ed25519", nullptr}, Case{"key_ed25519_enc", "key_ed25519_enc_passphrase"},
                 Case{"key_rsa", "key_rsa_passphrase"}}) {
    SCOPED_TRACE(c.key);
    ssh_key key = nullptr;
    const char* pass = c.passphrase_key ? sshd[c.passphrase_key].c_str() : nullptr;
    ASSERT_EQ(ssh_pki_import_privkey_file(sshd[c.key].c_str(), pass, nullptr, nullptr, &key), SSH_OK);
    if (c.passphrase_key) {
      ssh_key wrong = nullptr;
      EXPECT_NE(ssh_pki_import_privkey_file(sshd[c.key].c_str(), "wrong", nullptr, nullptr, &wrong),
                SSH_OK);
      ssh_key_free(wrong);
    }
    auto s = ssh_connect_checked(sshd);
    EXPECT_EQ(ssh_userauth_publickey(s.get(), nullptr, key), SSH_AUTH_SUCCESS) << ssh_get_error(s.get());
    ssh_key_free(key);
  }
}

TEST(Peers, SshForwardsToALocalPort) {
  auto sshd = peers::get("sshd");
  auto s = ssh_connect_checked(sshd);
  ASSERT_EQ(ssh_userauth_password(s.get(), nullptr, sshd["password"].c_str()), SSH_AUTH_SUCCESS);
  // Forward to the sshd itself: its banner proves the tunnel carries bytes.
  ssh_channel ch = ssh_channel_new(s.get());
  ASSERT_EQ(ssh_channel_open_forward(ch, "127.0.0.1", sshd.port(), "127.0.0.1", 5555), SSH_OK)
      << ssh_get_error(s.get());
  char buf[64] = {};
  int n = ssh_channel_read_timeout(ch, buf, sizeof buf - 1, 0, 5000);
  ASSERT_GT(n, 7);
  EXPECT_EQ(std::string(buf, 8), "SSH-2.0-");
  ssh_channel_close(ch);
  ssh_channel_free(ch);
}

// --- ODBC --------------------------------------------------------------------

std::string odbc_diag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
  return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(text);
}

// Connects with `conn`, runs SELECT 40 + 2 and returns its one value as text.
std::string odbc_answer(const std::string& conn) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT st = SQL_NULL_HSTMT;
  std::string out;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
  if (SQL_SUCCEEDED(rc)) {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    rc = SQLExecDirect(st, (SQLCHAR*)"SELECT 40 + 2", SQL_NTS);
    if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(st))) {
      char buf[32] = {};
      SQLLEN ind = 0;
      if (SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind))) out = buf;
    } else {
      ADD_FAILURE() << odbc_diag(SQL_HANDLE_STMT, st);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
  } else {
    ADD_FAILURE() << "connect failed: " << odbc_diag(SQL_HANDLE_DBC, dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return out;
}

TEST(Peers, OdbcConnectPerDriver) {
  auto odbc = peers::get("odbc");
  auto pg = peers::get("postgres");
  auto my = peers::get("mariadb");
  peers::export_env(odbc);
  struct Case {
    const char* name;
    std::string conn;
  };
  std::vector<Case> cases = {
      {"sqlite driver", "DRIVER={SQLite3};Database=" + odbc["sqlite_db"] + ";"},
      {"postgres driver", "DRIVER={PostgreSQL Unicode};Server=" + pg["host"] + ";Port=" + pg["port"] +
                              ";Database=" + pg["database"] + ";UID=" + pg["user"] +
                              ";PWD=" + pg["password"] + ";"},
      {"mariadb driver", "DRIVER={MariaDB Unicode};Server=" + my["host"] + ";Port=" + my["port"] +
                             ";Database=" + my["database"] + ";UID=" + my["user"] +
                             ";PWD=" + my["password"] + ";"},
      {"postgres dsn", "DSN=" + odbc["dsn_postgres"] + ";UID=" + pg["user"] + ";PWD=" + pg["password"] + ";"},
      {"mariadb dsn", "DSN=" + odbc["dsn_mariadb"] + ";UID=" + my["user"] + ";PWD=" + my["password"] + ";"},
      {"sqlite dsn", "DSN=" + odbc["dsn_sqlite"] + ";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(odbc_answer(c.conn), "42");
  }
}

// --- Secret Service ----------------------------------------------------------

const SecretSchema* smoke_schema() {
  static const SecretSchema schema = {
      "dev.quilvane.SmokeTest", SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

TEST(Peers, SecretServiceStoreLookupClear) {
  peers::export_env(peers::get("keyring"));
  GError* err = nullptr;
  ASSERT_TRUE(secret_password_store_sync(smoke_schema(), SECRET_COLLECTION_DEFAULT, "smoke",
                                         "s3cret ü", nullptr, &err, "account", "smoke-1", nullptr))
      << (err ? err->message : "");
  gchar* got = secret_password_lookup_sync(smoke_schema(), nullptr, &err, "account", "smoke-1", nullptr);
  ASSERT_TRUE(got) << (err ? err->message : "not found");
  EXPECT_STREQ(got, "s3cret ü");
  secret_password_free(got);
  EXPECT_TRUE(secret_password_clear_sync(smoke_schema(), nullptr, &err, "account", "smoke-1", nullptr));
  EXPECT_EQ(secret_password_lookup_sync(smoke_schema(), nullptr, &err, "account", "smoke-1", nullptr),
            nullptr);
  if (err) g_error_free(err);
}

// --- MongoDB wire ------------------------------------------------------------

TEST(Peers, MongoPingInsertFind) {
  auto mg = peers::get("mongo");
  mongoc_init();
  bson_error_t error;
  mongoc_client_t* client = mongoc_client_new(mg["uri"].c_str());
  ASSERT_TRUE(client);
  bson_t* ping = BCON_NEW("ping", BCON_INT32(1));
  bson_t reply;
  EXPECT_TRUE(mongoc_client_command_simple(client, "admin", ping, nullptr, &reply, &error)) << error.message;
  bson_destroy(&reply);
  bson_destroy(ping);

  mongoc_collection_t* coll = mongoc_client_get_collection(client, "quilvane_test", "smoke");
  bson_t* doc = BCON_NEW("name", BCON_UTF8("ada"), "n", BCON_INT32(42));
  EXPECT_TRUE(mongoc_collection_insert_one(coll, doc, nullptr, nullptr, &error)) << error.message;
  bson_destroy(doc);
  bson_t* filter = BCON_NEW("name", BCON_UTF8("ada"));
  mongoc_cursor_t* cur = mongoc_collection_find_with_opts(coll, filter, nullptr, nullptr);
  const bson_t* found = nullptr;
  int count = 0;
  while (mongoc_cursor_next(cur, &found)) {
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init_find(&it, found, "n"));
    EXPECT_EQ(bson_iter_int32(&it), 42);
    ++count;
  }
  EXPECT_FALSE(mongoc_cursor_error(cur, &error)) << error.message;
  EXPECT_EQ(count, 1);
  mongoc_cursor_destroy(cur);
  bson_destroy(filter);
  mongoc_collection_drop(coll, nullptr);
  mongoc_collection_destroy(coll);
  mongoc_client_destroy(client);
  mongoc_cleanup();
}

TEST(Peers, MissingPeerFailsWithItsName) {
  try {
    peers::get("no-such-peer");
    ADD_FAILURE() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-peer"), std::string::npos);
  }
}

}  // namespace
