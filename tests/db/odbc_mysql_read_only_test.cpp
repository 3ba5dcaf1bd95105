// A read-only ODBC source on MariaDB: the console's text is read as the
// server reads it ("#" comments, backslash escapes, no bracketed names), so
// a quote inside a comment can't hide a write from the gate, and the
// statements are sent to the server where it ends them.
#include <gtest/gtest.h>

#include "config.h"
#include "db/connect.h"
#include "db/run.h"
#include "rt/asio.h"
#include "support/peers.h"

using namespace db;

namespace {

class OdbcMariaDbReadOnly : public ::testing::Test {
protected:
    rt::Runtime runtime;

    SessionHandle connect(bool read_only) {
        auto odbc_peer = peers::get("odbc");
        peers::export_env(odbc_peer);
        auto my = peers::get("mariadb");
        config::ConnectionConfig c;
        c.id = read_only ? "odbc_ro" : "odbc_rw";
        c.driver = config::Driver::Odbc;
        c.odbc_connection_string = "DSN=" + odbc_peer["dsn_mariadb"];
        c.user = my["user"];
        c.password = my["password"];
        c.read_only = read_only;
        auto r = rt::block_on(runtime, db::connect(c, ""));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(r->error().message);
        return std::make_shared<Session>(std::move(**r));
    }
    std::expected<QueryOutcome, DbError> run(const SessionHandle& s, std::string sql) {
        auto r = rt::block_on(runtime, db::run_query(s, std::move(sql), 100));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }
    std::string rows(const SessionHandle& s) {
        auto q = run(s, "SELECT COUNT(*) FROM odbc_ro_t");
        if (!q || !q->result || q->result->row_count() == 0) throw std::runtime_error("no count");
        return std::string(q->result->cell(0, 0).value_or("NULL"));
    }
};

TEST_F(OdbcMariaDbReadOnly, WritesHiddenByMySqlQuotingAreRefused) {
    auto rw = connect(false);
    ASSERT_TRUE(run(rw, "DROP TABLE IF EXISTS odbc_ro_t"));
    ASSERT_TRUE(run(rw, "CREATE TABLE odbc_ro_t (a INT)"));
    ASSERT_TRUE(run(rw, "INSERT INTO odbc_ro_t VALUES (1), (2)"));
    auto ro = connect(true);
    ASSERT_TRUE(ro->read_only);

    // Read without MySQL's rules, a quote after "#" or a bracket hides the
    // DELETE (and the statement that would make the session writable).
    const std::vector<std::string> hidden = {
        "SELECT 1 # '\n; DELETE FROM odbc_ro_t; -- '",
        "SELECT 1 # '\n; SET SESSION TRANSACTION READ WRITE; DELETE FROM odbc_ro_t; -- '",
        "SELECT [a; DELETE FROM odbc_ro_t; -- ]",
        "SELECT 1 AS `'`; DELETE FROM odbc_ro_t; -- '",
        // Read with them, the DELETE is inside the string; with
        // NO_BACKSLASH_ESCAPES it is not, and the session's mode isn't known.
        "SELECT 'a\\' ; DELETE FROM odbc_ro_t; -- '",
    };
    for (const auto& sql : hidden) {
        SCOPED_TRACE(sql);
        auto q = run(ro, sql);
        ASSERT_FALSE(q) << "ran";
        // The program's refusal, not the server's error.
        EXPECT_NE(q.error().message.find("read-only"), std::string::npos) << q.error().message;
        EXPECT_EQ(rows(rw), "2");
    }

    // Reads whose quoted names and comments hold semicolons go whole to the
    // server, which ends them where it reads a statement's end.
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"SELECT `a;b` FROM (SELECT 7 AS `a;b`) x", "7"},
        {"SELECT 8 # c;\n AS n", "8"},
        {"SELECT 'it\\'s' AS s", "it's"},
    };
    for (const auto& [sql, want] : reads) {
        SCOPED_TRACE(sql);
        auto q = run(ro, sql);
        ASSERT_TRUE(q) << q.error().message;
        ASSERT_TRUE(q->result && q->result->row_count() == 1);
        EXPECT_EQ(q->result->cell(0, 0).value_or("NULL"), want);
    }
    ASSERT_TRUE(run(rw, "DROP TABLE odbc_ro_t"));
}

}  // namespace
