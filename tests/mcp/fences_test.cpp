// What the server refuses before a tool runs, and how: row counts out of
// range, notifications sent as requests, lines nested past the reader's
// limit (answered with their id), statements no engine knows (left to the
// engine's own syntax error), DuckDB names that read files, a row cut from
// the reply, SQLite's fts3_tokenizer() on a read-only session, a fenced
// SQLite session that takes changes keeping its fence through a dry run, and
// writes on a connection the user made read-only.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/run.h"
#include "db/sqlite.h"
#include "mcp.h"
#include "strutil.h"
#include "rt/asio.h"
#include "support/fake_tds.h"
#include "support/peers.h"
#include "support/records.h"
#include "tds/tls_pki.h"
#include "support/ungated.h"

namespace {

using mcp::Json;

std::string call_line(std::string_view id, std::string_view params) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"tools/call","params":)" + std::string(params) + "}";
}

TEST(McpFences, MaxRowsOutsideItsRangeIsAnInvalidParam) {
    struct Case {
        std::string max_rows;  // JSON text; empty: not given
        bool refused;
    };
    const Case cases[] = {
        {"0", true},    {"-5", true},  {"5001", true}, {"10000", true}, {"2.5", true}, {"1e10", true},
        {"1", false},   {"5000", false}, {"7.0", false}, {"\"20\"", true}, {"null", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_rows);
        std::string args = R"({"connection":"x","sql":"select 1")" +
                           (c.max_rows.empty() ? std::string() : R"(,"max_rows":)" + c.max_rows) + "}";
        auto m = mcp::parse_line(call_line("4", R"({"name":"run_query","arguments":)" + args + "}"));
        ASSERT_TRUE(m);
        auto r = mcp::call_refusal(*m);
        if (!c.refused) {
            EXPECT_FALSE(r) << *r;
            continue;
        }
        ASSERT_TRUE(r);
        auto v = Json::parse(*r);
        EXPECT_EQ(v["id"], 4);
        EXPECT_EQ(v["error"]["code"], -32602);
        EXPECT_TRUE(v["error"]["message"].get<std::string>().starts_with(
            "invalid params: max_rows must be a whole number from 1 to 5000, not "))
            << *r;
    }
    // Another tool's "max_rows" is none of this check's business.
    auto other = mcp::parse_line(call_line("5", R"({"name":"list_objects","arguments":{"max_rows":0}})"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(mcp::call_refusal(*other));
}

TEST(McpFences, CancelledSentWithAnIdIsAnInvalidRequest) {
    auto m = mcp::parse_line(R"({"jsonrpc":"2.0","id":12,"method":"notifications/cancelled","params":{"requestId":1}})");
    ASSERT_TRUE(m);
    auto r = mcp::answer(*m);
    ASSERT_TRUE(r);
    auto v = Json::parse(*r);
    EXPECT_EQ(v["id"], 12);
    EXPECT_EQ(v["error"]["code"], -32600);
    // As a notification it is still never answered.
    auto n = mcp::parse_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
    ASSERT_TRUE(n);
    EXPECT_FALSE(mcp::answer(*n));
}

TEST(McpFences, NestingPastTheLimitKeepsTheRequestsId) {
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::string deep_object = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += R"({"a":)";
        s += "1";
        for (int i = 0; i < 300; ++i) s += "}";
        return s;
    }();
    struct Case {
        std::string line;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":16,"method":"ping","params":)" + deep_object + "}", "16"},
        {R"({"jsonrpc":"2.0","params":)" + deep + R"(,"id":"late","method":"ping"})", R"("late")"},
        {call_line("17", R"({"name":"list_connections","arguments":{"a":)" + deep + "}}"), "17"},
        // The id itself past the limit, or no id worth echoing.
        {R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":{"a":1},"params":)" + deep + "}", std::nullopt},
        {R"({"jsonrpc":"2.0","method":"ping","params":)" + deep + "}", std::nullopt},
        {"[" + deep + R"(,{"id":3}])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        auto m = mcp::parse_line(c.line);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().message, "nesting deeper than 128 levels");
        EXPECT_EQ(m.error().id, c.id);
    }
    // Within the limit the line reads as before.
    const std::string fits = std::string(100, '[') + std::string(100, ']');
    auto ok = mcp::parse_line(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + fits + "}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, "1");
}

TEST(McpFences, StatementsNoEngineKnowsAreLeftToTheEngine) {
    using config::Driver;
    struct Case {
        const char* sql;
        Driver driver;
        std::optional<std::string> refused_word;  // none: passes to the engine
    };
    const Case cases[] = {
        {"SELEC 1", Driver::Postgres, std::nullopt},
        {"SELEC 1", Driver::Sqlite, std::nullopt},
        {"SELEC 1", Driver::DuckDb, std::nullopt},
        {"SELEC 1", Driver::MySql, std::nullopt},
        {"SELEC 1", Driver::MariaDb, std::nullopt},
        {"select 1; selec 2", Driver::Postgres, std::nullopt},
        // The refused words still count wherever they stand.
        {"SELEC * INTO t FROM u", Driver::Postgres, "INTO"},
        {"SELEC 1; DROP TABLE t", Driver::Sqlite, "DROP"},
        // Known statements that change things are refused as before.
        {"VACUUM", Driver::Sqlite, "VACUUM"},
        {"LOCK TABLE t", Driver::Postgres, "LOCK"},
        {"FLUSH TABLES", Driver::MariaDb, "FLUSH"},
        {"ATTACH 'x.db'", Driver::DuckDb, "ATTACH"},
        // A bare procedure name may start a SQL Server batch; elsewhere the
        // engine's read-only mode is not leaned on.
        {"sp_configure 'x', 1", Driver::MsSql, "SP_CONFIGURE"},
        {"sp_configure 'x', 1", Driver::Odbc, "SP_CONFIGURE"},
        {"SELEC 1", Driver::Oracle, "SELEC"},
        {"SELEC 1", Driver::Snowflake, "SELEC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " on " + std::string(config::to_string(c.driver)));
        auto r = mcp::check_fenced(c.sql, c.driver);
        if (!c.refused_word) {
            EXPECT_FALSE(r) << *r;
        } else {
            ASSERT_TRUE(r);
            EXPECT_NE(r->find("(refused: " + *c.refused_word + ")"), std::string::npos) << *r;
        }
    }
    // Where the session may write (the assistant's, the console's rerun)
    // an unknown word still counts as a possible change.
    EXPECT_TRUE(mcp::check_read_only("SELEC 1", Driver::Postgres));
}

// An ODBC source on MySQL or MariaDB: its text is read as that server
// reads it, so a DELETE after "#", or between versioned comments only one
// of the two servers runs, is refused; other ODBC sources read as before.
TEST(McpFences, OdbcOnMySqlReadAsTheServer) {
    using config::Driver;
    Dialect on_mysql(Dialect::Odbc);
    on_mysql.mysql_server = true;
    for (std::string_view sql : {"SELECT 1 # '\n; DELETE FROM t; -- '",
                                 "SELECT 1 /*M! ' */ /*!50000 ; DELETE FROM t */ ; -- '"}) {
        SCOPED_TRACE(sql);
        auto fenced = mcp::check_fenced(sql, Driver::Odbc, on_mysql);
        ASSERT_TRUE(fenced);
        EXPECT_NE(fenced->find("DELETE"), std::string::npos) << *fenced;
        EXPECT_TRUE(mcp::check_read_only(sql, Driver::Odbc, on_mysql));
        EXPECT_FALSE(mcp::check_fenced(sql, Driver::Odbc, Dialect(Dialect::Odbc)));
        EXPECT_FALSE(mcp::check_fenced(sql, Driver::Odbc));
    }
    EXPECT_FALSE(mcp::check_fenced("SELECT 1 # a comment", Driver::Odbc, on_mysql));
}

TEST(McpFences, DuckDbNamesInATablesPlaceThatReadFiles) {
    struct Case {
        const char* sql;
        std::optional<std::string> file;  // as the reason names it
    };
    const Case cases[] = {
        {"SELECT * FROM '/home/u/secret.csv'", "'/home/u/secret.csv'"},
        {"select * from \"/home/u/secret.csv\"", "\"/home/u/secret.csv\""},
        {"TABLE '/home/u/.config/Quilvane/connections.json'", "'/home/u/.config/Quilvane/connections.json'"},
        {"DESCRIBE 'http://example.com/x.csv'", "'http://example.com/x.csv'"},
        {"show '/tmp/x'", "'/tmp/x'"},
        {"SELECT * FROM t, '/data/*.parquet'", "'/data/*.parquet'"},
        {"select * from t join $$/etc/passwd$$ on true", "$$/etc/passwd$$"},
        {"select * from t natural join e'/x/y.csv'", "e'/x/y.csv'"},
        {"select * from (summarize '/x.csv')", "'/x.csv'"},
        {"select * from (pivot 'p.csv' on a using first(b))", "'p.csv'"},
        {"with x as (from 'a.json') select * from x", "'a.json'"},
        {"select (from '/s.csv' select b)", "'/s.csv'"},
        {"select * from t where a in (select 1 from '/s.csv')", "'/s.csv'"},
        {"select * from t union all by name from '/s.csv'", "'/s.csv'"},
        {"select * from data.csv", "data.csv"},
        {"select * from main.\"s.csv\"", "main.\"s.csv\""},
        {"select * from t -- a comment\n, /* and another */ 'x.csv'", "'x.csv'"},
        {"select 1; select * from 'later.csv'", "'later.csv'"},
        // Names of tables, strings elsewhere, calls: not this check's.
        {"select * from t", std::nullopt},
        {"select * from \"Orders\" o join main.\"Line Items\" l on o.id = l.o", std::nullopt},
        {"select * from main.orders, memory.main.t", std::nullopt},
        {"select 'a.csv' as f, x from t where y = '/tmp/b.csv' order by x desc, 'c.csv'", std::nullopt},
        {"select extract(year from '2024-01-01'::date), substring('abc' from 2), trim(both 'x' from 'x.csv')",
         std::nullopt},
        {"select * from read_csv('/x.csv')", std::nullopt},
        {"select a, 'x.csv' from t group by a, 'y.csv'", std::nullopt},
        {"select * from t as \"x.csv\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto r = mcp::file_read(c.sql, config::Driver::DuckDb);
        if (!c.file) {
            EXPECT_FALSE(r) << *r;
        } else {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, "It reads " + *c.file + " as a file.");
        }
    }
    EXPECT_FALSE(mcp::file_read("SELECT * FROM 'x.csv'", config::Driver::Postgres));
}

TEST(McpFences, RowCutFromTheReplyIsSaid) {
    db::QueryOutcome out;
    out.messages = {"1 row(s) fetched"};
    const std::string wide(mcp::kTextBudget, 'x');
    db::ResultSet rs;
    rs.columns = {"a"};
    rs.rows.set_width(1);
    rs.rows.push_row({std::string_view(wide)});
    out.result = rs;
    auto r = mcp::query_result(out, 200);
    EXPECT_EQ(r["row_count"], 0);
    EXPECT_EQ(r["truncated"], true);
    EXPECT_EQ(r["messages"], Json::array({"1 row(s) fetched",
                                          "1 of 1 row(s) cut off: the reply holds at most 300000 bytes of rows"}));
    // Rows that fit leave the messages as the engine gave them.
    out.result->rows = db::Rows(1);
    out.result->rows.push_row({std::string_view("small")});
    EXPECT_EQ(mcp::query_result(out, 200)["messages"], Json::array({"1 row(s) fetched"}));
}

TEST(McpFences, Fts3TokenizerIsRefusedOnAReadOnlySqliteSession) {
    peers::TempDir dir;
    const std::string file = (dir / "t.sqlite").string();
    {
        auto w = db::sqlite::open_blocking(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000, "");
        ASSERT_TRUE(w) << w.error();
        auto made = db::sqlite::run_script_blocking(w->conn->handle, ungated("create table t(a); insert into t values (1)"), 10);
        ASSERT_TRUE(made) << made.error().message;
    }
    config::ConnectionConfig c;
    c.read_only = true;
    auto r = db::sqlite::open_blocking(file, db::sqlite::open_flags(c), 1000, "");
    ASSERT_TRUE(r) << r.error();
    for (const char* sql : {"select fts3_tokenizer('simple')", "SELECT hex(FTS3_TOKENIZER('porter'))",
                            "select a from t where a = length(fts3_tokenizer('unicode61'))"}) {
        SCOPED_TRACE(sql);
        auto out = db::sqlite::run_script_blocking(r->conn->handle, ungated(sql), 10);
        ASSERT_FALSE(out) << "ran";
        EXPECT_NE(strutil::ascii_lower(out.error().message).find("not authorized to use function: fts3_tokenizer"),
                  std::string::npos)
            << out.error().message;
    }
    // Queries still run.
    auto q = db::sqlite::run_script_blocking(r->conn->handle, ungated("select a from t"), 10);
    ASSERT_TRUE(q) << q.error().message;
    // A dry run guards its own transaction for a while; the session's fence
    // is up again after it.
    auto dry = db::sqlite::dry_run_blocking(r->conn->handle, {"select a from t"}, 10);
    ASSERT_TRUE(dry) << dry.error().message;
    const std::string other = (dir / "other.sqlite").string();
    for (const std::string& sql : {std::string("select fts3_tokenizer('simple')"), "attach '" + other + "' as o"}) {
        SCOPED_TRACE(sql);
        auto out = db::sqlite::run_script_blocking(r->conn->handle, ungated(sql), 10);
        ASSERT_FALSE(out) << "ran after a dry run";
        EXPECT_NE(out.error().message.find("not authorized"), std::string::npos) << out.error().message;
    }
}

// A fenced session that takes changes keeps its fence through the guard a
// dry run puts up for its own transaction, and its changes stay its own.
TEST(McpFences, AFencedSqliteSessionStaysFencedAfterADryRun) {
    peers::TempDir dir;
    const std::string file = (dir / "w.sqlite").string(), other = (dir / "other.sqlite").string();
    auto r = db::sqlite::open_blocking(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000, "", true);
    ASSERT_TRUE(r) << r.error();
    sqlite3* db = r->conn->handle;
    ASSERT_TRUE(db::sqlite::run_script_blocking(db, ungated("create table t(a); insert into t values (1)"), 10));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto attach = db::sqlite::run_script_blocking(db, ungated("attach '" + other + "' as o"), 10);
        ASSERT_FALSE(attach) << "attached";
        EXPECT_NE(attach.error().message.find("not authorized"), std::string::npos) << attach.error().message;
        auto dry = db::sqlite::dry_run_blocking(db, {"insert into t values (2)"}, 10);
        ASSERT_TRUE(dry) << dry.error().message;
    }
    EXPECT_FALSE(std::filesystem::exists(other));
    auto kept = db::sqlite::run_script_blocking(db, ungated("insert into t values (3)"), 10);
    EXPECT_TRUE(kept) << kept.error().message;
}

// A connection the user made read-only stays so for assistants allowed to
// change data: on SQL Server, which has no read-only session, the write
// never reaches the server.
TEST(McpFences, AReadOnlyConnectionRefusesWritesThoughAssistantsMayChangeData) {
    fake_tds::Options o;
    o.encryption = fake_tds::Enc::Off;
    o.cert_path = tds_test::pki().at("srv.pem");
    o.key_path = tds_test::pki().at("srv.key");
    fake_tds::Server server(o);
    auto c = fake_tds::record(server.port());
    c.id = "ms-ro";
    c.mcp_enabled = true;
    c.mcp_allow_writes = true;
    c.read_only = true;
    c.password_loaded = true;
    rt::Runtime runtime;
    mcp::Server s;
    auto run = [&](std::string sql) {
        auto r = rt::block_on(runtime, s.run_query(c, "", Json{{"sql", sql}}, mcp::CancelToken()));
        EXPECT_TRUE(r) << r.error();
        return r ? *r : mcp::ToolOutcome(std::unexpected(std::string("no answer")));
    };
    auto refused = run("UPDATE dbo.items SET qty = 99 WHERE id = 1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "This connection is read-only, so only queries can run (refused: UPDATE)");
    EXPECT_TRUE(run("select 1"));
    for (const auto& seen : server.seen())
        for (const auto& b : seen.batches) EXPECT_EQ(strutil::ascii_lower(b.sql).find("update"), std::string::npos);
}

}  // namespace
