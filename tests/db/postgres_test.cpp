// The PostgreSQL adapter against the test server: configuration, TLS,
// errors, notices, value kinds, the script runner and its fetch limit,
// cancel, edits, transactions, dry runs, column sources, the catalog and
// table DDL.
#include "db/postgres.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "config.h"
#include "db/connect.h"
#include "db/pool.h"
#include "db/run.h"
#include "db/session.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"
#include "support/wait.h"
#include "support/ungated.h"

using namespace db;
namespace pg = db::postgres;

namespace {

// Ends every entry with a bar, so empty entries stay visible: {"a", ""} gives "a||", while an
// empty list gives "".
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (auto& s : v) out += s + "|";
    return out;
}

// Helpers come in pairs: try_open and run hand back database errors for tests that expect them,
// while open and exec throw, which fails the test with the server's message. Schemas are not
// dropped at the end; the next run of the same test clears its own in SetUp.
class PgTest : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::Peer peer = peers::get("postgres");
    std::string schema;

    // Every test works in a schema of its own: ctest runs them side by side.
    void SetUp() override {
        // PostgreSQL folds unquoted names to lower case, so the name is lowered here to equal what
        // the catalog reports later. The schema has to be set before open(), because conf() reads
        // it.
        schema = "t_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::transform(schema.begin(), schema.end(), schema.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        // The search path of this session already names the schema that the next line creates;
        // PostgreSQL accepts a missing schema there.
        auto s = open();
        exec(s, "drop schema if exists " + schema + " cascade; create schema " + schema);
    }

    config::ConnectionConfig conf() {
        auto c = peers::record(peer, config::Driver::Postgres, "pg");
        // Puts the test's schema first, so unqualified tables are created and found there, while
        // public stays reachable for extension types.
        c.options = "-c search_path=" + schema + ",public";
        return c;
    }

    // Blocks until the task ends. Failures of the task itself are thrown; a database error inside
    // T is returned as an ordinary value. A void task has nothing to move out.
    template <class T>
    T wait(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        if constexpr (!std::is_void_v<T>) return std::move(*r);
    }

    std::expected<pg::PgSession, DbError> try_open(const config::ConnectionConfig& c) {
        return wait(pg::connect(c, c.database));
    }
    pg::PgSession open() { return open(conf()); }
    pg::PgSession open(const config::ConnectionConfig& c) {
        auto s = try_open(c);
        if (!s) throw std::runtime_error(s.error().message);
        return std::move(*s);
    }
    // The limit caps the rows kept in the result. exec relies on the default, and the fetch limit
    // test counts on it being 10000.
    std::expected<QueryOutcome, DbError> run(const pg::PgSession& s, std::string sql, std::size_t limit = 10000) {
        return wait(pg::run_query(s, ungated(std::move(sql)), limit));
    }
    // The script is copied into run rather than moved, because the error text below still needs
    // it.
    QueryOutcome exec(const pg::PgSession& s, std::string sql) {
        auto r = run(s, sql);
        if (!r) throw std::runtime_error(sql + ": " + r.error().message);
        return std::move(*r);
    }
    // Reads the first cell of the last result. The two markers keep apart a query without rows, a
    // null and an empty string.
    std::string one(const pg::PgSession& s, std::string sql) {
        auto r = exec(s, std::move(sql));
        if (!r.result || r.result->row_count() == 0) return "<none>";
        auto v = r.result->cell(0, 0);
        return v ? std::string(*v) : "<null>";
    }
};

// ---- configuration ----

std::string param(const pg::Params& p, std::string_view key) {
    for (auto& [k, v] : p)
        if (k == key) return v;
    // Tells a key that was left out from one that is present but empty, such as dbname below.
    return "<unset>";
}

TEST(PgConfig, ClientSettings) {
    config::ConnectionConfig c;
    // The pieces are trimmed and the empty one after the last comma is dropped.
    c.host = " a.example , b.example ,";
    c.port = 5433;
    // Unlike the host list, the user is passed on with its blanks.
    c.user = " me ";
    c.read_only = true;
    c.options = "  -c work_mem=4MB  ";
    // Zero and empty settings are left out, so libpq's defaults apply; keepalives itself is still
    // switched on.
    c.keepalives_idle_secs = 0;
    c.connect_timeout_secs = 0;
    c.application_name = "";
    auto p = pg::build_config(c, "");
    EXPECT_EQ(param(p, "host"), "a.example,b.example");
    EXPECT_EQ(param(p, "port"), "5433");
    EXPECT_EQ(param(p, "hostaddr"), "<unset>");
    EXPECT_EQ(param(p, "user"), " me ");
    EXPECT_EQ(param(p, "dbname"), "");
    // The connection's own options come first, trimmed, and the adapter's settings are appended
    // after them.
    EXPECT_EQ(param(p, "options"), "-c work_mem=4MB -c default_transaction_read_only=on -c standard_conforming_strings=on");
    EXPECT_EQ(param(p, "keepalives"), "1");
    EXPECT_EQ(param(p, "keepalives_idle"), "<unset>");
    EXPECT_EQ(param(p, "connect_timeout"), "<unset>");
    EXPECT_EQ(param(p, "application_name"), "<unset>");
    EXPECT_EQ(param(p, "password"), "<unset>");

    c.host = "db.example";
    // With a tunnel, hostaddr says where to dial while host keeps the real name, which libpq needs
    // to check the server certificate.
    c.tunnel_port = 50000;
    c.options = "";
    p = pg::build_config(c, "x");
    EXPECT_EQ(param(p, "hostaddr"), "127.0.0.1");
    EXPECT_EQ(param(p, "port"), "50000");
    EXPECT_EQ(param(p, "options"), "-c default_transaction_read_only=on -c standard_conforming_strings=on");
    // Pinned on every session, after what the connection's options set.
    c.read_only = false;
    c.options = "-c standard_conforming_strings=off";
    p = pg::build_config(c, "x");
    // The server applies repeated -c settings in order and the last one wins, so the session ends
    // up with on.
    EXPECT_EQ(param(p, "options"), "-c standard_conforming_strings=off -c standard_conforming_strings=on");
}

TEST(PgConfig, TlsSettingsAndRefusals) {
    peers::TempDir tmp;
    config::ConnectionConfig c;
    // Direct TLS has no meaning without TLS, so with Disable it is ignored instead of refused.
    c.ssl_mode = config::SslMode::Disable;
    c.direct_tls = true;
    EXPECT_EQ(param(*pg::build_tls(c), "sslmode"), "disable");

    c.ssl_mode = config::SslMode::Prefer;
    auto direct = pg::build_tls(c);
    ASSERT_FALSE(direct);
    // The message names both the libpq version that direct TLS needs and the one in use.
    EXPECT_NE(direct.error().find("libpq 17"), std::string::npos) << direct.error();
    EXPECT_NE(direct.error().find("libpq " + pg::libpq_version()), std::string::npos) << direct.error();
    c.direct_tls = false;

    // The certificate is still empty, so this is half an identity, which is refused before any
    // file is read.
    c.ssl_client_key = "/k.pem";
    EXPECT_EQ(pg::build_tls(c).error(), "Client certificate and client key must both be set");
    c.ssl_client_key = "";

    c.ssl_root_cert = (tmp / "missing.crt").string();
    EXPECT_EQ(pg::build_tls(c).error(),
              "Cannot read root certificate '" + (tmp / "missing.crt").string() + "': No such file or directory");
    {
        // The temporary stream is destroyed at the end of the statement, which closes the file
        // before build_tls reads it.
        std::ofstream((tmp / "bad.crt").string()) << "not a certificate\n";
    }
    c.ssl_root_cert = (tmp / "bad.crt").string();
    EXPECT_TRUE(pg::build_tls(c).error().starts_with("Root certificate: ")) << pg::build_tls(c).error();

    // Require accepts any certificate: libpq only gets the root in verify modes.
    c.ssl_root_cert = peers::get("postgres")["ssl_root_cert"];
    // Given a root certificate, libpq treats require like verify-ca. Passing it on would turn away
    // servers that this mode has to accept.
    c.ssl_mode = config::SslMode::Require;
    EXPECT_EQ(param(*pg::build_tls(c), "sslrootcert"), "<unset>");
    c.ssl_mode = config::SslMode::VerifyCa;
    EXPECT_EQ(param(*pg::build_tls(c), "sslmode"), "verify-ca");
    EXPECT_EQ(param(*pg::build_tls(c), "sslrootcert"), c.ssl_root_cert);
}

TEST(PgConfig, ArrayText) {
    struct Case {
        std::string text, want;
    };
    // An unquoted NULL becomes an empty string, while the quoted one stays the text NULL. A bounds
    // prefix such as [0:1]= is skipped, so only the elements count.
    const Case cases[] = {
        {"{}", ""},
        {"{a,b}", "a|b|"},
        {"{\"x y\",NULL,\"NULL\",\"q\\\"s\"}", "x y||NULL|q\"s|"},
        {"[0:1]={1,2}", "1|2|"},
    };
    for (auto& c : cases) EXPECT_EQ(joined(pg::parse_array(c.text)), c.want) << c.text;
}

TEST_F(PgTest, TlsModesAndHostNames) {
    struct Case {
        config::SslMode mode;
        std::string root;  // "ca", "other" or ""
        bool wrong_host;
        bool connects;
        bool tls;
    };
    // Require with a foreign root must still connect, whereas VerifyCa with the same root must
    // not. The wrong host name matters only to VerifyFull.
    const Case cases[] = {
        {config::SslMode::Disable, "", false, true, false},
        {config::SslMode::Require, "other", false, true, true},  // any certificate
        {config::SslMode::VerifyFull, "ca", false, true, true},
        {config::SslMode::VerifyCa, "ca", true, true, true},     // chain only
        {config::SslMode::VerifyFull, "ca", true, false, false}, // name checked
        {config::SslMode::VerifyCa, "other", false, false, false},
    };
    for (auto& k : cases) {
        // Starts from fresh settings, so a changed host or root from the previous case doesn't
        // leak into this one.
        auto c = conf();
        c.ssl_mode = k.mode;
        if (k.root == "ca") c.ssl_root_cert = peer["ssl_root_cert"];
        if (k.root == "other") c.ssl_root_cert = peer["ssl_other_ca"];
        if (k.wrong_host) {
            // Dial 127.0.0.1 while naming a host the certificate doesn't list.
            c.host = "wrong.invalid";
            // A tunnel port makes build_config set hostaddr, so libpq dials without looking up the
            // name, which could not resolve under .invalid. Reusing the server's own port leads to
            // the same server.
            c.tunnel_port = c.port;
        }
        auto s = try_open(c);
        ASSERT_EQ(s.has_value(), k.connects) << static_cast<int>(k.mode) << " " << k.root << " "
                                             << (s ? "" : s.error().message);
        // Asks the server whether this very connection is encrypted instead of trusting the
        // client's settings.
        if (s) EXPECT_EQ(one(*s, "select ssl::text from pg_stat_ssl where pid = pg_backend_pid()"), k.tls ? "true" : "false");
        else EXPECT_NE(s.error().message.find("certif"), std::string::npos) << s.error().message;
    }
}

// A self-signed certificate and its key, written as PKCS#8 PEM and as the
// key's own PEM form, plus a PKCS#8 key of another pair.
struct Identity {
    // These are file paths, not PEM text, so they are of use only while the folder passed to
    // make_identity exists.
    std::string cert, pkcs8, traditional, other;
};

Identity make_identity(const std::filesystem::path& dir) {
    // Opens the file, lets body write one PEM object into it and returns the path. A failed open
    // or write throws, so no test runs with half an identity.
    auto write = [&](const char* name, auto&& body) {
        std::string path = (dir / name).string();
        BIO* bio = BIO_new_file(path.c_str(), "w");
        if (!bio || !body(bio)) throw std::runtime_error(std::string("can't write ") + name);
        // Closes the file and writes out what is still buffered; it has to happen before anything
        // reads the path.
        BIO_free(bio);
        ::chmod(path.c_str(), 0600);  // libpq refuses a key others can read
        return path;
    };
    EVP_PKEY* key = EVP_EC_gen("P-256");
    EVP_PKEY* other = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    // Valid for one day: 86400 seconds from now.
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    // Points into the certificate, so entries added through it change the certificate directly,
    // and it must not be freed separately.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("client"), -1, -1, 0);
    // Issuer and subject are the same because the certificate signs itself. Signing comes last,
    // since the signature covers every field set above.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    Identity id;
    id.cert = write("client.crt", [&](BIO* b) { return PEM_write_bio_X509(b, cert) == 1; });
    id.pkcs8 = write("client.pk8", [&](BIO* b) {
        return PEM_write_bio_PKCS8PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    // For an EC key this writes the older EC PRIVATE KEY form, which holds the same key as
    // client.pk8 and differs only in its encoding.
    id.traditional = write("client.key", [&](BIO* b) {
        return PEM_write_bio_PrivateKey_traditional(b, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    id.other = write("other.pk8", [&](BIO* b) {
        return PEM_write_bio_PKCS8PrivateKey(b, other, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    // The certificate holds its own reference to the public key, so key is released separately
    // below.
    X509_free(cert);
    EVP_PKEY_free(other);
    EVP_PKEY_free(key);
    return id;
}

// The certificate and key are checked before libpq is asked to connect:
// libpq would take the key's own form, or find a mismatch only when the
// server asks for the certificate.
TEST_F(PgTest, ClientIdentityIsCheckedBeforeConnecting) {
    peers::TempDir tmp;
    auto id = make_identity(tmp.path());
    // A wrong encoding, a foreign key and a missing certificate all give this prefix, which shows
    // that the refusal came from the check before connecting.
    const std::string refused = "Client certificate/key (key must be PKCS#8 PEM): ";
    struct Case {
        std::string cert, key;
        bool connects;
    } cases[] = {
        {id.cert, id.pkcs8, true},
        {id.cert, id.traditional, false},
        {id.cert, id.other, false},
        {id.pkcs8, id.pkcs8, false},  // no certificate in it
    };
    for (auto& k : cases) {
        auto c = conf();
        // Without a root certificate the server's identity isn't checked in this mode, so only the
        // client's files decide the outcome.
        c.ssl_mode = config::SslMode::Require;
        c.ssl_client_cert = k.cert;
        // The blanks around the path must be trimmed, or even the first case would fail.
        c.ssl_client_key = " " + k.key + " ";
        auto s = try_open(c);
        ASSERT_EQ(s.has_value(), k.connects) << k.cert << " " << k.key << " " << (s ? "" : s.error().message);
        if (!s) {
            EXPECT_TRUE(s.error().message.starts_with(refused)) << s.error().message;
        }
    }
}

// ---- errors and notices ----

TEST_F(PgTest, ConnectErrors) {
    auto c = conf();
    c.password = "wrong";
    auto s = try_open(c);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, DbErrorKind::Authentication) << s.error().message;
    EXPECT_NE(s.error().message.find("password authentication failed"), std::string::npos) << s.error().message;
    // A failed sign-in shows only the server's sentence, without the error code or the place in
    // the server's source.
    EXPECT_EQ(s.error().message.find("28P01"), std::string::npos) << s.error().message;
    EXPECT_EQ(s.error().message.find("LOCATION"), std::string::npos) << s.error().message;

    c = conf();
    // The list has no usable name, so neither host nor hostaddr is set and the connection is
    // refused.
    c.host = " , ";
    s = try_open(c);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "invalid configuration: both host and hostaddr are missing");

    c = conf();
    // The second statement fails, and with it the whole connect: no session is handed out when its
    // init SQL didn't run through.
    c.init_sql = "select 1; select nope";
    s = try_open(c);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, DbErrorKind::Sql);
    EXPECT_TRUE(s.error().message.starts_with("Init SQL failed: ERROR: column \"nope\" does not exist [42703]"))
        << s.error().message;
}

TEST_F(PgTest, ErrorTextsAndNotices) {
    auto s = open();
    exec(s, "create table t (id int primary key)");
    // The second insert breaks the key within one script. The expected text shows the layout:
    // severity and message, the error code in brackets, then the detail on its own line.
    auto dup = run(s, "insert into t values (1); insert into t values (1)");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().kind, DbErrorKind::Sql);
    EXPECT_EQ(dup.error().message,
              "ERROR: duplicate key value violates unique constraint \"t_pkey\" [23505]\nDETAIL: Key (id)=(1) already exists.");

    // Positions count from the start of the script the user ran.
    for (std::string script : {"select 1;\nselect 2;\nselect fro;", "-- é\n  select fro"}) {
        auto pos = run(s, script);
        ASSERT_FALSE(pos);
        // find counts bytes from 0, the server characters from 1, and é takes two bytes. In the
        // second script find gives 15, and 15 + 1 - 1 is 15. In the first, 27 becomes 28, counted
        // across all three statements.
        auto at = script.find("fro") + 1 - (script.starts_with("-- é") ? 1 : 0);  // characters, not bytes
        EXPECT_NE(pos.error().message.find("\nPOSITION: " + std::to_string(at)), std::string::npos)
            << pos.error().message;
    }

    auto out = exec(s, "do $$ begin raise warning 'first'; raise notice 'second'; end $$");
    EXPECT_EQ(joined(out.notices), "WARNING: first|NOTICE: second|");

    // Notices of a failed run follow its error after an empty line.
    auto failed = run(s, "do $$ begin raise notice 'before'; perform 1/0; end $$");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.ends_with("[22012]\n\nNOTICE: before")) << failed.error().message;
}

TEST_F(PgTest, TerminatedBackendIsConnectionLost) {
    auto s = open();
    auto other = open();
    // Must be asked on s itself, because the function names the backend of the session that calls
    // it. The other session does the killing and then watches the backend disappear.
    std::string pid = one(s, "select pg_backend_pid()::text");
    exec(other, "select pg_terminate_backend(" + pid + ")");
    // The backend ends on its own time; wait until it has gone.
    ASSERT_TRUE(test_wait::within_a_minute(
        [&] { return one(other, "select count(*)::text from pg_stat_activity where pid = " + pid) == "0"; }));
    auto r = run(s, "select 1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::ConnectionLost) << r.error().message;
    EXPECT_TRUE(s.is_closed());
}

// ---- value kinds ----

TEST_F(PgTest, ValueKinds) {
    auto s = open();
    exec(s,
         "create domain d_int as int4; create domain d_d as d_int; create type mood as enum ('ok', 'meh'); "
         "create table k (a d_int, b d_d, c int4[], e mood, j json, n numeric, i interval, z timestamptz, "
         "x public.citext, t text, f float8, bo bool, by bytea)");
    // The table is empty, so the kinds can only come from the column types, not from values.
    auto out = exec(s, "select * from k");
    ASSERT_TRUE(out.result);
    using V = ValueKind;
    // Listed in column order. Domains, even nested ones, take the kind of their base type; numeric
    // counts as Integer, an interval as DateTime, and enum and citext as Text. Arrays, json and
    // bytea fall under Other.
    std::vector<V> want = {V::Integer, V::Integer, V::Other,    V::Text, V::Other, V::Integer, V::DateTime,
                           V::DateTime, V::Text,   V::Text, V::Float, V::Boolean, V::Other};
    EXPECT_EQ(out.result->kinds, want);
}

// ---- the script runner ----

TEST_F(PgTest, StatusLinesAndKeptResult) {
    auto s = open();
    struct Case {
        std::string script;
        std::string messages;
        int rows;  // -1: no result
    };
    // The cases share one session and run in order: the second creates the table that later ones
    // use. The last result with rows is kept even when an update follows it. SHOW reports no row
    // count to the client, so its line says 0 although one row arrives.
    const Case cases[] = {
        {"select 1; select 1 union all select 2", "1 row(s) fetched|2 row(s) fetched|", 2},
        {"create table u (v int); insert into u select generate_series(1, 3)", "0 row(s) affected|3 row(s) affected|", -1},
        {"select 1; update u set v = v + 1", "1 row(s) fetched|3 row(s) affected|", 1},
        {"show search_path", "0 row(s) fetched|", 1},
        {"select * from u where false", "0 row(s) fetched|", 0},
        {"  -- nothing\n", "0 row(s) affected|", -1},
    };
    for (auto& c : cases) {
        auto out = exec(s, c.script);
        EXPECT_EQ(joined(out.messages), c.messages) << c.script;
        // Keeps a script without any result (-1) apart from a result with no rows (0).
        EXPECT_EQ(out.result ? static_cast<int>(out.result->row_count()) : -1, c.rows) << c.script;
        if (out.result) EXPECT_EQ(out.result->dialect, Dialect::Postgres);
    }
    // An error in the second statement: nothing of the first comes back, and
    // the server rolled it back.
    auto bad = run(s, "insert into u values (100); select 1/0; insert into u values (200)");
    // The server runs a script sent as one string in a single implicit transaction, so the error
    // also undoes the insert of 100, and 200 is not reached. The other rows hold 2 to 4, so the
    // filter below sees only this script's values.
    ASSERT_FALSE(bad);
    EXPECT_EQ(one(s, "select count(*)::text from u where v >= 100"), "0");
}

TEST_F(PgTest, FetchLimitSetsMoreAndCancelsSlowDrains) {
    auto s = open();
    // A lone query stops at the limit, so its total is not known; a longer
    // script streams and counts everything.
    const std::string rows = "select g, 'x' || g from generate_series(1, 25000) g";
    const std::string stopped = "Fetch stopped after 10000 rows (raise the limit in connection settings)|";
    // Same rows, two reports: alone, the query gives just the stop line; after another statement,
    // it gives the full count of 25000 as well. Both keep 10000 rows.
    for (auto& [script, messages] : {std::pair{rows, stopped},
                                     std::pair{"select 0; " + rows, "1 row(s) fetched|25000 row(s) fetched|" + stopped}}) {
        auto out = exec(s, script);
        ASSERT_TRUE(out.result) << script;
        EXPECT_EQ(out.result->row_count(), 10000u);
        EXPECT_TRUE(out.result->more);
        EXPECT_EQ(joined(out.messages), messages);
        // Row index 9999 is the last one kept. It holds g = 10000, so the kept rows are the first
        // ones, in order.
        EXPECT_EQ(out.result->cell(9999, 1).value_or(""), "x10000");
    }

    auto exact = exec(s, "select generate_series(1, 5)");
    EXPECT_FALSE(exact.result->more);
    // With a limit of 0 nothing is kept, but the row that did arrive still sets more.
    auto none = run(s, "select 1", 0);
    EXPECT_TRUE(none->result->more);
    EXPECT_EQ(none->result->row_count(), 0u);

    // Extra rows that keep coming for more than a second are cancelled; the
    // outcome says so, and the session goes on. Read to its end the
    // statement would take two minutes: the bound is generous for a busy
    // machine and still far below that.
    exec(s, "create table slow (v int)");
    // 1000 rows at 0.12 seconds each make the two minutes that a full read would take.
    auto start = std::chrono::steady_clock::now();
    // Wide rows: the server sends its buffer whenever it fills.
    auto cut = *run(s,
                    "insert into slow values (1); select g, pg_sleep(0.12), repeat('x', 3000) from "
                    "generate_series(1, 1000) g; select 2",
                    10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    ASSERT_TRUE(cut.result);
    EXPECT_EQ(cut.result->row_count(), 10u) << joined(cut.messages);
    // Has to stop the test if it fails, because the lines below index the messages.
    ASSERT_EQ(cut.messages.size(), 3u) << joined(cut.messages);
    EXPECT_EQ(cut.messages[0], "1 row(s) affected");
    EXPECT_TRUE(cut.messages[1].starts_with("Fetch stopped after 10 rows"));
    EXPECT_NE(cut.messages[2].find("cancelled"), std::string::npos);
    EXPECT_NE(cut.messages[2].find("rolled back"), std::string::npos);
    // The insert reported success, yet it shares the implicit transaction with the cancelled
    // select and is undone with it. This is why the message has to mention the rollback.
    EXPECT_EQ(one(s, "select count(*)::text from slow"), "0");

    // Inside the user's transaction a slow drain is read to its end: a
    // cancel would abort the transaction.
    exec(s, "begin; insert into slow values (3)");
    // 150 rows at 0.01 seconds take at least 1.5 seconds, past the one second after which the
    // drain above was cancelled. The full count of 150 proves it was read to its end.
    auto kept = *run(s, "select 1; select g, pg_sleep(0.01), repeat('x', 3000) from generate_series(1, 150) g", 10);
    EXPECT_EQ(kept.result->row_count(), 10u);
    EXPECT_EQ(kept.messages.at(1), "150 row(s) fetched") << joined(kept.messages);
    exec(s, "commit");
    // The row inserted before the slow read survived the commit, so the transaction was not
    // aborted.
    EXPECT_EQ(one(s, "select count(*)::text from slow"), "1");

    // A locking read past the limit still locks every row it reads.
    exec(s, "insert into slow select generate_series(10, 20)");
    exec(s, "begin");
    // The table now has 12 rows, 3 and 10 to 20. With v = 20 sorted last, its lock exists only if
    // the statement ran past the two rows that are kept.
    EXPECT_EQ(run(s, "select * from slow order by v for update", 2)->result->row_count(), 2u);
    auto other = open();
    // Needs a second session, because a transaction doesn't conflict with its own locks. With
    // nowait, the server answers 55P03 at once instead of waiting for s to finish.
    auto locked = run(other, "select * from slow where v = 20 for update nowait");
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().message.find("55P03"), std::string::npos) << locked.error().message;
    exec(s, "rollback");
}

TEST_F(PgTest, CancelStopsALongStatement) {
    auto s = open();
    // Runs in the background, so this thread is free to send the cancel.
    auto running = rt::spawn_future(runtime, pg::run_query(s, ungated("select pg_sleep(600)"), 10));
    // A cancel that reaches the server before the statement has started does nothing, so it is
    // repeated until the run ends. Every attempt must itself be delivered.
    ASSERT_TRUE(test_wait::cancel_until_ready(
        [&] {
            auto c = rt::block_on(runtime, s.cancel->cancel());
            EXPECT_TRUE(c && *c);
        },
        running));
    auto r = running.get();
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind, DbErrorKind::Cancelled) << r->error().message;
    EXPECT_EQ(one(s, "select 'still here'"), "still here");
    // A cancel while nothing runs is delivered and changes nothing.
    EXPECT_TRUE(*rt::block_on(runtime, s.cancel->cancel()));
    EXPECT_EQ(one(s, "select 'again'"), "again");
}

TEST_F(PgTest, AbandonedRequestClosesTheSession) {
    auto s = open();
    // The script has opened a transaction and is asleep when the time is up. Its reply is still
    // outstanding, so the session can't be used for another request and is closed.
    auto r = rt::block_on(runtime, rt::with_timeout(pg::run_query(s, ungated("begin; select pg_sleep(5)"), 10),
                                                    std::chrono::milliseconds(200)));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);  // timed out
    EXPECT_TRUE(s.is_closed());
    // A closed session doesn't reconnect by itself: later requests fail with ConnectionLost, the
    // kind on which the pool forgets a session.
    auto again = run(s, "select 1");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, DbErrorKind::ConnectionLost);
}

TEST_F(PgTest, ConcurrentRequestsTakeTurns) {
    auto s = open();
    // The outer result belongs to the runtime, the inner one to the database.
    std::vector<std::future<rt::Result<std::expected<QueryOutcome, DbError>>>> runs;
    for (int i = 0; i < 8; ++i)
        runs.push_back(rt::spawn_future(runtime, pg::run_query(s, ungated("select " + std::to_string(i) + ", pg_sleep(0.01)"), 10)));
    for (int i = 0; i < 8; ++i) {
        // All eight runs share one connection, which handles one command at a time. Every future
        // must carry its own number, so a reply handed to the wrong caller would show here,
        // whatever order the runs took.
        auto r = runs[i].get();
        ASSERT_TRUE(r && *r);
        EXPECT_EQ((*r)->result->cell(0, 0).value_or(""), std::to_string(i));
    }
}

// ---- edits, transactions, dry runs ----

TEST_F(PgTest, EditsChangeExactlyOneRowOrNothing) {
    auto s = open();
    exec(s, "create table e (id int primary key, v text); insert into e values (1, 'a'), (2, 'b'), (3, 'c')");
    std::string qualified = schema + ".e";
    // Two statements that change one row each, so the returned count is 2.
    auto ok = wait(pg::apply_updates(s, ungated_writes({"update " + qualified + " set v = 'A' where id = 1",
                                                        "delete from " + qualified + " where id = 3"})));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, 2u);

    std::string miss = "update " + qualified + " set v = 'x' where id = 42";
    // The first edit is valid, the second matches no row. The batch must fail as a whole, so the B
    // must not appear in the final read.
    auto none = wait(pg::apply_updates(s, ungated_writes({"update " + qualified + " set v = 'B' where id = 2", miss})));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), not_one_row(0, miss));
    // Row 3 was deleted above, so an update without a condition matches the two rows left.
    auto many = wait(pg::apply_updates(s, ungated_writes({"update " + qualified + " set v = 'x'"})));
    ASSERT_FALSE(many);
    EXPECT_TRUE(many.error().starts_with("An edit matched 2 rows")) << many.error();
    auto bad = wait(pg::apply_updates(s, ungated_writes({"update nope set v = 1"})));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("ERROR: relation \"nope\" does not exist [42P01]")) << bad.error();
    // The failing statement follows the server's message, so the user can tell which edit of a
    // batch was refused.
    EXPECT_TRUE(bad.error().ends_with("\nupdate nope set v = 1")) << bad.error();
    // Only the first batch left a trace; all three failed ones were undone.
    EXPECT_EQ(one(s, "select string_agg(v, ',' order by id) from e"), "A,b");
    // An empty batch succeeds with 0; the fallback of 99 would reveal an error.
    EXPECT_EQ(wait(pg::apply_updates(s, ungated_writes({}))).value_or(99), 0u);
}

TEST_F(PgTest, TransactionWithProgress) {
    auto s = open();
    exec(s, "create table p (v int)");
    // Shared and atomic, because the task counts on the runtime's side while the caller may read
    // it.
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto r = wait(pg::run_in_transaction(
        s,
        ungated_writes({"insert into p values (1)", "insert into p values (2)", "insert into p values ('x')",
                        "insert into p values (4)", "insert into p values (5)"}),
        progress));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("[22P02]"), std::string::npos) << r.error();
    // The third statement fails, so two were counted. The counter keeps that value although the
    // rollback leaves the table empty.
    EXPECT_EQ(progress->load(), 2u);
    EXPECT_EQ(one(s, "select count(*)::text from p"), "0");
    ASSERT_TRUE(wait(
        pg::run_in_transaction(s, ungated_writes({"insert into p values (1); insert into p values (2)"}), progress)));
    // Counting goes on from 2 because the same counter is passed in, and an entry adds one however
    // many statements it holds. Both of its rows are in the table.
    EXPECT_EQ(progress->load(), 3u);
    EXPECT_EQ(one(s, "select count(*)::text from p"), "2");
}

TEST_F(PgTest, DryRunsRollBackAndRefuseCommits) {
    auto s = open();
    exec(s, "create table d (id int primary key, v int); insert into d select g, g from generate_series(1, 5) g");
    // The update returns three rows under a limit of 2, so two are kept and more is set. The
    // delete then counts all 5, since it runs in the same transaction.
    auto out = wait(pg::dry_run(s, ungated_list({"update d set v = v * 10 where id <= 3 returning *", "delete from d"}), 2));
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0].result->row_count(), 2u);
    EXPECT_TRUE((*out)[0].result->more);
    EXPECT_EQ(joined((*out)[1].messages), "5 row(s) affected|");
    // 1 + 2 + 3 + 4 + 5: neither the update nor the delete was kept.
    EXPECT_EQ(one(s, "select sum(v)::text from d"), "15");

    // All three variants end the dry run's transaction from within. After a trailing begin a
    // transaction is open again, so seeing one open at the end isn't enough to know that the
    // changes can still be undone.
    for (std::string ends : {"commit", "commit; begin", "rollback; begin"}) {
        auto r = wait(pg::dry_run(s, ungated_list({"update d set v = 0 where id = 1", ends}), 10));
        ASSERT_FALSE(r) << ends;
        EXPECT_NE(r.error().message.find("may have been kept"), std::string::npos) << r.error().message;
    }
    EXPECT_EQ(one(s, "select v::text from d where id = 1"), "0");  // the commit did keep it

    // An ordinary error is reported as such, without the warning about kept changes, and the
    // update before it is rolled back.
    auto failed = wait(pg::dry_run(s, ungated_list({"update d set v = 7", "select 1/0"}), 10));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DbErrorKind::Sql);
    EXPECT_EQ(one(s, "select count(*)::text from d where v = 7"), "0");
}

TEST_F(PgTest, TimeZoneIsABoundParameter) {
    auto s = open();
    ASSERT_TRUE(wait(pg::set_time_zone(s, "Pacific/Auckland")));
    EXPECT_EQ(one(s, "show timezone"), "Pacific/Auckland");
    // As a bound parameter the whole text is a single value, so the quote ends nothing and the
    // server merely rejects an unknown zone name. The zone set before stays in force.
    auto odd = wait(pg::set_time_zone(s, "x'; set search_path = evil; select '"));
    ASSERT_FALSE(odd);
    EXPECT_NE(odd.error().find("22023"), std::string::npos) << odd.error();
    EXPECT_EQ(one(s, "show timezone"), "Pacific/Auckland");
    // Without a name the session returns to its default zone; the check assumes this isn't
    // Auckland.
    ASSERT_TRUE(wait(pg::set_time_zone(s, std::nullopt)));
    EXPECT_NE(one(s, "show timezone"), "Pacific/Auckland");
}

TEST_F(PgTest, SessionCoreBranches) {
    auto c = conf();
    auto session = wait(db::connect(c, c.database));
    ASSERT_TRUE(session) << session.error().message;
    // The functions in db take a shared handle and pick the engine behind it; the calls below go
    // through that layer instead of calling the adapter directly.
    auto h = std::make_shared<Session>(std::move(*session));
    EXPECT_TRUE(std::holds_alternative<Session::Postgres>(h->engine));
    EXPECT_TRUE(h->is_live());
    auto out = wait(db::run_query(h, "select 41 + 1", 10));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->result->cell(0, 0).value_or(""), "42");
    EXPECT_TRUE(wait(h->cancel_handle().cancel()));
    // Progress is optional; a null counter is accepted.
    EXPECT_TRUE(wait(db::run_in_transaction_progress(h, {"create table z (v int)"}, nullptr)));
    EXPECT_EQ(wait(db::run_statements(h, {"insert into z values (1)"}, true)).value_or(0), 1u);
    EXPECT_EQ(wait(db::dry_run(h, {"delete from z"}, 10))->size(), 1u);

    Pool pool;
    // Set before the pool has any session, so the zone must be applied when get opens a new one.
    wait(pool.set_time_zone(std::string("Asia/Tokyo")));
    auto pooled = wait(pool.get(c, c.database, "test"));
    ASSERT_TRUE(pooled);
    auto tz = wait(db::run_query(*pooled, "show timezone", 10));
    EXPECT_EQ(tz->result->cell(0, 0).value_or(""), "Asia/Tokyo");
}

// ---- column sources ----

TEST_F(PgTest, ColumnSourcesFromTheRowDescription) {
    auto s = open();
    exec(s,
         "create table a (id int primary key, name text); create table \"B b\" (k1 int, k2 int, \"Val\" text, "
         "primary key (k1, k2)); create view av as select * from a; insert into a values (1, 'x'); "
         "insert into \"B b\" values (1, 2, 'y')");
    // Renders a column's source as text. An editable column gives its table, its own name and the
    // key columns with their positions in the result; for others the entry is the reason why it
    // can't be edited.
    auto target = [](const ResultSet& rs, std::size_t col) -> std::string {
        if (auto* t = std::get_if<std::shared_ptr<const EditTarget>>(&rs.edit[col])) {
            std::string out = (*t)->table + "." + (*t)->column + " key";
            for (auto& [k, i] : (*t)->key) out += " " + k + "@" + std::to_string(i);
            return out;
        }
        return std::get<std::string>(rs.edit[col]);
    };
    // A dash stands for a column without a key position.
    auto mark = [](const ResultSet& rs, std::size_t col) {
        return rs.key_positions[col] ? std::to_string(*rs.key_positions[col]) : "-";
    };

    // The leading select checks that sources are worked out for the result that is kept, not for
    // the first one in the script.
    auto join = exec(s, "select 1; select b.\"Val\", a.name, a.id, b.k2, b.k1, a.id + 1 from a, \"B b\" b");
    auto& rs = *join.result;
    ASSERT_EQ(rs.edit.size(), 6u);
    std::string q = schema + ".\"B b\"";
    // Key columns are listed in key order, not in the order selected: k1 is at position 4, k2 at
    // 3.
    EXPECT_EQ(target(rs, 0), q + ".\"Val\" key k1@4 k2@3");
    EXPECT_EQ(target(rs, 1), schema + ".a.name key id@2");
    EXPECT_EQ(target(rs, 5), "it's computed, not a table column");
    // The keys of B b, whose column comes first in the result, have positions 0 and 1 in key
    // order; the key of a starts at 1000. The numbers of the two tables therefore don't mix.
    EXPECT_EQ(mark(rs, 2), "1000");
    EXPECT_EQ(mark(rs, 4), "0");
    EXPECT_EQ(mark(rs, 3), "1");
    EXPECT_EQ(mark(rs, 0), "-");

    // Without k2 a row can't be identified, so Val is not editable, and k1 alone gets no key
    // position either.
    auto partial = exec(s, "select k1, \"Val\" from \"B b\"");
    EXPECT_EQ(target(*partial.result, 1), "its table's primary key isn't in the result");
    EXPECT_EQ(mark(*partial.result, 0), "-");

    // The server names the view, not the table a, as the origin of these columns, and a view has
    // no primary key.
    auto view = exec(s, "select id, name from av");
    EXPECT_EQ(target(*view.result, 1), "its table's primary key isn't in the result");

    // Both columns come from table a, but from different rows in general. The row description
    // doesn't tell x from y, so using the id to edit the name could hit the wrong row.
    auto self = exec(s, "select x.id, y.name from a x join a y on x.id = y.id");
    EXPECT_EQ(target(*self.result, 1), "the query reads its table more than once");
    EXPECT_EQ(mark(*self.result, 0), "0");

    // When the key column is selected twice, its first occurrence at position 0 serves as the key,
    // and the second is still editable.
    auto twice = exec(s, "select id, id, name from a");
    EXPECT_EQ(target(*twice.result, 1), schema + ".a.id key id@0");

    auto constants = exec(s, "select 1, 'x'");
    EXPECT_EQ(target(*constants.result, 0), "it's computed, not a table column");
}

// ---- catalog and DDL ----

TEST_F(PgTest, CatalogOfEveryObjectKind) {
    auto s = open();
    // Foreign servers belong to the database, not to a schema, so dropping the schema doesn't
    // remove this one. Its name carries the schema's to stay apart from other tests, and it is
    // dropped before being created.
    exec(s,
         "create table t1 (id int generated always as identity primary key, qty int not null default 1, "
         "twice int generated always as (qty * 2) stored, note text, constraint qty_pos check (qty > 0)); "
         "comment on table t1 is 'it''s a table'; comment on column t1.note is 'free text'; "
         "create unique index t1_note on t1 (lower(note)) where note is not null; "
         "create table child (id int generated by default as identity, t1 int references t1 (id), "
         "primary key (id), unique (t1)); "
         "create table parted (id int, at date) partition by range (at); "
         "create table parted_2024 partition of parted for values from ('2024-01-01') to ('2025-01-01'); "
         "create view v as select id from t1; create materialized view mv as select id from t1; "
         "drop server if exists srv_" + schema + " cascade; create server srv_" + schema + " foreign data wrapper postgres_fdw options (host 'h', dbname 'd'); "
         "create foreign table ft (a int options (column_name 'x'), b text) server srv_" + schema +
         " options (schema_name 'r', table_name 'rt'); "
         "create sequence seq; create function f(a int) returns table (x int) language sql as 'select a'; "
         "create procedure p(a int) language sql as 'select 1'; create type mood as enum ('a'); "
         "create domain dom as int; create type comp as (a int); create type rng as range (subtype = float8); "
         "analyze t1");

    auto objects = wait(pg::list_objects(s, schema));
    ASSERT_TRUE(objects) << objects.error();
    std::string seen;
    for (auto& g : *objects) {
        seen += g.label + ":";
        for (auto& o : g.objects) seen += " " + o.name + "(" + o.detail + ")";
        seen += "\n";
    }
    // Only t1 was analyzed, so only t1 shows a row estimate. The partition is left out, while the
    // sequences behind the identity columns are listed. Creating the range type also made the rng
    // and rng_multirange constructor functions.
    EXPECT_EQ(seen,
              "tables: child() parted(partitioned) t1(~0)\nviews: v()\nmaterialized views: mv()\n"
              "foreign tables: ft()\nsequences: child_id_seq() seq() t1_id_seq()\n"
              "functions: f((a integer) → TABLE(x integer)) rng((double precision, double precision) → rng) "
              "rng((double precision, double precision, text) → rng) rng_multirange(() → rng_multirange) "
              "rng_multirange((VARIADIC rng[]) → rng_multirange) rng_multirange((rng) → rng_multirange)\nprocedures: p((IN a integer))\n"
              "types: comp(composite) dom(domain) mood(enum) rng(range)\n");

    auto schemas = wait(pg::list_schemas(s, false));
    ASSERT_TRUE(schemas);
    // The listing puts public first; the test's own schema is only searched for, because tests
    // running alongside add theirs.
    EXPECT_EQ(schemas->front(), "public");
    EXPECT_NE(std::find(schemas->begin(), schemas->end(), schema), schemas->end());
    auto dbs = wait(pg::list_databases(s, false, false));
    EXPECT_EQ(joined(*dbs), peer["database"] + "|");
    auto version = wait(pg::server_version(s));
    EXPECT_TRUE(version->starts_with("PostgreSQL 15")) << *version;
    auto cat = wait(pg::load_catalog(s, false));
    ASSERT_TRUE(cat) << cat.error();
    EXPECT_EQ(cat->search_path.front(), schema);
    // Collected over all tables, since the catalog too must leave out partitions and show just
    // their parent.
    bool partition_listed = false;
    for (auto& t : cat->tables) partition_listed |= t.name == "parted_2024";
    EXPECT_FALSE(partition_listed);

    // Returns a copy of the first object with this name, whatever its group. A missing name
    // throws, so a typo fails the test with a clear message.
    auto find = [&](std::string_view name) {
        for (auto& g : *objects)
            for (auto& o : g.objects)
                if (o.name == name) return o;
        throw std::runtime_error("no object " + std::string(name));
    };
    auto details = wait(pg::relation_details(s, find("child").oid));
    ASSERT_TRUE(details);
    // The primary key, the unique constraint and the foreign key; the foreign key comes last, and
    // the indexes below rely on that.
    ASSERT_EQ(details->keys.size(), 3u);
    EXPECT_EQ(details->keys[2].kind, KeyKind::Foreign);
    EXPECT_EQ(details->keys[2].references.value_or(""), "t1 (id)");
    EXPECT_EQ(details->keys[2].target->schema, schema);
    // An identity column declared by default counts as generated too, although it accepts explicit
    // values.
    EXPECT_TRUE(details->columns[0].generated);

    // For a sequence the result is a query that shows its state, not a create statement.
    EXPECT_EQ(*wait(pg::object_ddl(s, find("seq"))),
              "SELECT * FROM pg_sequences WHERE schemaname = '" + schema + "' AND sequencename = 'seq';");
    auto view = wait(pg::object_ddl(s, find("v")));
    EXPECT_TRUE(view->starts_with("CREATE OR REPLACE VIEW " + schema + ".v AS\n")) << *view;

    // Table DDL runs as written: move the originals away, run the DDL in a
    // fresh schema of the same name and compare what comes out.
    std::vector<std::string> tables = {"t1", "child", "parted", "ft"};
    std::vector<std::string> ddl, before;
    // The order matters for the replay: child refers to t1, so the DDL of t1 has to run first.
    for (auto& t : tables) {
        auto o = find(t);
        auto text = wait(pg::object_ddl(s, o));
        ASSERT_TRUE(text) << text.error();
        ddl.push_back(*text);
        // A fingerprint of the table: name, type, not-null, identity, generation and comment of
        // every column, then the partition key. Constraints, indexes and plain defaults are not
        // part of it.
        before.push_back(one(s, "select string_agg(format('%s %s %s %s %s %s', a.attname, format_type(a.atttypid, "
                                "a.atttypmod), a.attnotnull, a.attidentity, a.attgenerated, coalesce(col_description("
                                "a.attrelid, a.attnum), '')), ', ' order by attnum) from pg_attribute a where attrelid = '" +
                                schema + "." + t + "'::regclass and attnum > 0") +
                         one(s, "select coalesce(pg_get_partkeydef('" + schema + "." + t + "'::regclass), '')"));
    }
    EXPECT_NE(ddl[0].find("    id integer GENERATED ALWAYS AS IDENTITY NOT NULL"), std::string::npos) << ddl[0];
    EXPECT_NE(ddl[0].find("GENERATED ALWAYS AS ((qty * 2)) STORED"), std::string::npos) << ddl[0];
    EXPECT_NE(ddl[0].find("COMMENT ON COLUMN"), std::string::npos) << ddl[0];
    EXPECT_NE(ddl[2].find(") PARTITION BY RANGE (at);"), std::string::npos) << ddl[2];
    EXPECT_NE(ddl[3].find("CREATE FOREIGN TABLE"), std::string::npos) << ddl[3];

    // The DDL names its schema, so the name has to be free before the replay. The search path goes
    // by name and now leads to the new, empty schema. The foreign server is outside both, so ft
    // can refer to it again.
    exec(s, "alter schema " + schema + " rename to " + schema + "_old; create schema " + schema);
    for (auto& text : ddl) {
        auto r = run(s, text);
        ASSERT_TRUE(r) << text << "\n" << r.error().message;
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        std::string t = schema + "." + tables[i];
        // Has to stay the same query as the one that filled before, or the two texts would differ
        // for equal tables.
        std::string after =
            one(s, "select string_agg(format('%s %s %s %s %s %s', a.attname, format_type(a.atttypid, a.atttypmod), "
                   "a.attnotnull, a.attidentity, a.attgenerated, coalesce(col_description(a.attrelid, a.attnum), '')), "
                   "', ' order by attnum) from pg_attribute a where attrelid = '" + t + "'::regclass and attnum > 0") +
            one(s, "select coalesce(pg_get_partkeydef('" + t + "'::regclass), '')");
        EXPECT_EQ(after, before[i]) << tables[i];
    }
    // The table options of ft aren't in the fingerprint, so they are compared separately.
    EXPECT_EQ(one(s, "select ftoptions::text from pg_foreign_table where ftrelid = '" + schema + ".ft'::regclass"),
              "{schema_name=r,table_name=rt}");
    // SetUp drops only the schema with the test's own name. If this one stayed, the rename in the
    // next run would find its target name taken.
    exec(s, "drop schema " + schema + "_old cascade");
}

}  // namespace
