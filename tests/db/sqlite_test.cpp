// SQLite sessions on real database files in temporary folders.
#include "db/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "config.h"
#include "db/connect.h"
#include "db/edit.h"
#include "db/run.h"
#include "db/session.h"
#include "db/sqlite_with.h"
#include "support/peers.h"
#include "support/wait.h"
#include "rt/asio.h"
#include "support/ungated.h"

namespace fs = std::filesystem;
using namespace db;
using namespace std::chrono_literals;

namespace {

// Editable results rest on the column origin functions; a library built
// without them would make every column look computed.
class ColumnMetadata : public ::testing::Environment {
public:
    // gtest runs this before the first test, and a fatal failure here keeps the tests from running
    // at all, so a bad library shows one clear message.
    void SetUp() override {
        ASSERT_TRUE(sqlite3_compileoption_used("ENABLE_COLUMN_METADATA"))
            << "the system SQLite was built without column metadata (sqlite3_column_table_name)";
    }
};
// gtest takes ownership of the environment and deletes it. The constant is there so that
// registration happens during static initialisation, before the tests start.
const auto* const kColumnMetadata = ::testing::AddGlobalTestEnvironment(new ColumnMetadata);

// Gives each test its own runtime and temporary folder, and helpers that make the asynchronous
// SQLite calls read like plain ones. A failure of the run itself is thrown, while SQL errors stay
// in the returned value for the test to examine. Sessions are locals of the test bodies, so they
// are destroyed before the runtime and folder.
class LiteTest : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    // Blocks until the task ends and peels off just the outer result. When T is itself an
    // expected, its error is returned, not thrown.
    template <class T>
    T run(asio::awaitable<T> task) {
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }

    config::ConnectionConfig cfg(const fs::path& path) {
        config::ConnectionConfig c;
        c.id = "lite";
        c.driver = config::Driver::Sqlite;
        c.path = path.string();
        // Creation is on by default so that tests can open fresh paths; those about missing files
        // switch it off.
        c.create_if_missing = true;
        return c;
    }

    // A failed connect throws its message, which ends the test there. Tests that expect the
    // failure call sqlite::connect themselves.
    sqlite::LiteSession open(const config::ConnectionConfig& c) {
        auto s = run(sqlite::connect(c));
        if (!s) throw std::runtime_error(s.error().message);
        return std::move(*s);
    }
    sqlite::LiteSession open(const fs::path& path) { return open(cfg(path)); }

    std::expected<QueryOutcome, DbError> query(const sqlite::LiteSession& s, std::string sql, std::size_t limit = 1000) {
        return run(sqlite::run_query(s, ungated(std::move(sql)), limit));
    }

    // The single cell of a one-row, one-column query.
    std::string cell(const sqlite::LiteSession& s, std::string sql) {
        auto out = query(s, std::move(sql));
        // Errors, missing rows and nulls are turned into text, so a comparison with the expected
        // value fails and prints what happened.
        if (!out) return "error: " + out.error().message;
        if (!out->result || out->result->row_count() == 0) return "no row";
        auto v = out->result->cell(0, 0);
        return v ? std::string(*v) : "NULL";
    }

    void exec(const sqlite::LiteSession& s, std::string sql) {
        auto r = query(s, std::move(sql));
        // A failed ASSERT leaves this helper only; the test records the failure and goes on with
        // its next line.
        ASSERT_TRUE(r) << r.error().message;
    }
};

// Each column's edit entry is a variant: a text saying why it can't be edited, or a shared edit
// target. A target reads as "editable", so one list of strings can describe a whole result.
std::string reason(const ResultSet& rs, std::size_t col) {
    if (auto* r = std::get_if<std::string>(&rs.edit.at(col))) return *r;
    return "editable";
}

// Returns null for a column that can't be edited. The pointer is owned by the result set, so it
// must not outlive it.
const EditTarget* target(const ResultSet& rs, std::size_t col) {
    auto* t = std::get_if<std::shared_ptr<const EditTarget>>(&rs.edit.at(col));
    return t ? t->get() : nullptr;
}

// ---- connecting ----

TEST(LiteExpand, HomeFolderOnlyForTildeSlash) {
    // The expected path is built from HOME, so the test needs it set and not empty.
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home && *home);
    EXPECT_EQ(sqlite::expand("~/data/app.db"), (fs::path(home) / "data/app.db").string());
    // A lone tilde and another user's home are passed through untouched.
    EXPECT_EQ(sqlite::expand("~"), "~");
    EXPECT_EQ(sqlite::expand("~other/x.db"), "~other/x.db");
    EXPECT_EQ(sqlite::expand("/abs/x.db"), "/abs/x.db");
}

TEST_F(LiteTest, OpenFailures) {
    auto c = cfg(tmp / "missing.db");
    // Creation is still on here, so the refusal comes from the blank path and not from the
    // existence check.
    c.path = "  \t ";
    auto blank = run(sqlite::connect(c));
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message, "Choose a database file for this connection");
    EXPECT_EQ(blank.error().kind, DbErrorKind::Other);

    c = cfg(tmp / "missing.db");
    c.create_if_missing = false;
    auto missing = run(sqlite::connect(c));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Database file not found: " + (tmp / "missing.db").string());

    // SQLite refuses to create a file read-only.
    c.create_if_missing = true;
    // With creation on, the missing file passes the existence check and the error comes from
    // SQLite. The fixed prefix is followed by its reason, and no file may be left behind.
    c.read_only = true;
    auto ro = run(sqlite::connect(c));
    ASSERT_FALSE(ro);
    EXPECT_TRUE(ro.error().message.starts_with("Cannot open " + (tmp / "missing.db").string() + ": "))
        << ro.error().message;
    EXPECT_EQ(ro.error().kind, DbErrorKind::Other);
    EXPECT_FALSE(fs::exists(tmp / "missing.db"));
}

TEST_F(LiteTest, OpenFlags) {
    struct Case {
        bool read_only, create;
        int flags;
    };
    // Read-only gives the same flags whether or not creation is set. For a writable session
    // creation adds one bit: 0x8042 | 4 = 0x8046.
    for (auto c : {Case{true, true, 0x8041}, Case{true, false, 0x8041}, Case{false, true, 0x8046},
                   Case{false, false, 0x8042}}) {
        auto conf = cfg(tmp / "f.db");
        conf.read_only = c.read_only;
        conf.create_if_missing = c.create;
        EXPECT_EQ(sqlite::open_flags(conf), c.flags) << c.read_only << c.create;
    }
}

TEST_F(LiteTest, CreateReadOnlyAndUri) {
    auto path = tmp / "c.db";
    {
        // The inner scope closes the writing session before the same file is opened again
        // read-only.
        auto s = open(path);
        EXPECT_TRUE(fs::exists(path));
        exec(s, "create table t(a); insert into t values (1)");
    }
    auto conf = cfg(path);
    conf.read_only = true;
    auto ro = open(conf);
    EXPECT_EQ(cell(ro, "select a from t"), "1");
    // The connection opens normally and the write is refused when it runs, as an ordinary SQL
    // error that leaves the session in use.
    auto w = query(ro, "insert into t values (2)");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, DbErrorKind::Sql);
    EXPECT_NE(w.error().message.find("readonly"), std::string::npos) << w.error().message;

    // A URI passes the existence check only with create set; SQLite reads it.
    auto uri = cfg(path);
    uri.path = "file:" + path.string() + "?mode=ro";
    uri.create_if_missing = false;
    ASSERT_FALSE(run(sqlite::connect(uri)));
    uri.create_if_missing = true;
    // The mode in the URI narrows the access the connection asked for: the count works and the
    // insert fails though read_only isn't set.
    auto u = open(uri);
    EXPECT_EQ(cell(u, "select count(*) from t"), "1");
    EXPECT_FALSE(query(u, "insert into t values (3)"));

    auto mem = cfg(tmp / "x");
    // This name is not a file either, so it too depends on creation being on.
    mem.path = ":memory:";
    auto m = open(mem);
    EXPECT_EQ(cell(m, "select 1 + 1"), "2");
}

TEST_F(LiteTest, InitSql) {
    auto c = cfg(tmp / "i.db");
    c.init_sql = "  \n ";  // not run at all
    EXPECT_NO_THROW(open(c));
    c.init_sql = "PRAGMA user_version = 7; PRAGMA application_id = 9";
    auto s = open(c);
    EXPECT_EQ(cell(s, "pragma user_version"), "7");
    EXPECT_EQ(cell(s, "pragma application_id"), "9");
    // A failing init script fails the whole connect. Its kind is Other and not Sql, and a prefix
    // tells it from an error of a later query.
    c.init_sql = "select nope from nowhere";
    auto bad = run(sqlite::connect(c));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "Init SQL failed: no such table: nowhere");
    EXPECT_EQ(bad.error().kind, DbErrorKind::Other);
}

TEST_F(LiteTest, UntrustedFileCannotRewriteItsSchema) {
    auto s = open(tmp / "d.db");
    exec(s, "create table t(a)");
    // With trusted_schema off, views and triggers stored in the file can't call functions that
    // aren't marked as harmless to them.
    EXPECT_EQ(cell(s, "pragma trusted_schema"), "0");
    exec(s, "pragma writable_schema = on");
    auto w = query(s, "update sqlite_schema set sql = 'create table t(b)' where name = 't'");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, DbErrorKind::Sql);
}

TEST_F(LiteTest, NotADatabaseAndCantOpenAreConnectionLost) {
    auto path = tmp / "junk.db";
    std::ofstream(path) << std::string(4096, 'x');
    auto s = open(path);  // opening reads nothing yet
    auto r = query(s, "select * from sqlite_schema");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::ConnectionLost);
    EXPECT_EQ(r.error().message, "file is not a database");

    auto ok = open(tmp / "ok.db");
    // A folder that doesn't exist makes the attach fail with SQLITE_CANTOPEN. That code maps to
    // ConnectionLost even though the session's main file is open.
    auto a = query(ok, "attach '" + (tmp / "no" / "such" / "dir.db").string() + "' as x");
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind, DbErrorKind::ConnectionLost) << a.error().message;
}

TEST(LiteErr, KindsByResultCode) {
    struct Case {
        int code;
        const char* message;
        DbErrorKind kind;
        const char* text;
    };
    // The kind follows the result code, so a lock or a broken constraint stays an Sql error and
    // only an unopenable or foreign file counts as a lost connection. With no message the text is
    // built from the extended code: SQLITE_CONSTRAINT_UNIQUE is 2067, and SQLite's general wording
    // follows it.
    const Case cases[] = {
        {SQLITE_INTERRUPT, "interrupted", DbErrorKind::Cancelled, "Cancelled (interrupted)"},
        {SQLITE_CANTOPEN, "unable to open database file", DbErrorKind::ConnectionLost, "unable to open database file"},
        {SQLITE_NOTADB, "file is not a database", DbErrorKind::ConnectionLost, "file is not a database"},
        {SQLITE_BUSY, "database is locked", DbErrorKind::Sql, "database is locked"},
        {SQLITE_CONSTRAINT_UNIQUE, "", DbErrorKind::Sql, "Error code 2067: constraint failed"},
    };
    for (const auto& c : cases) {
        auto e = sqlite::err(c.code, c.message);
        EXPECT_EQ(e.kind, c.kind) << c.code;
        EXPECT_EQ(e.message, c.text) << c.code;
    }
}

TEST_F(LiteTest, BusyTimeoutWaitsForAnotherConnectionsWriteLock) {
    auto path = tmp / "busy.db";
    auto holder = open(path);
    exec(holder, "create table t(a)");
    auto c = cfg(path);
    c.busy_timeout_ms = 300;
    auto waiter = open(c);
    // BEGIN IMMEDIATE takes the write lock at once, and without a COMMIT it is still held while
    // the other session tries to write.
    exec(holder, "begin immediate; insert into t values (1)");
    auto start = std::chrono::steady_clock::now();
    auto r = query(waiter, "insert into t values (2)");
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::Sql);
    EXPECT_EQ(r.error().message, "database is locked");
    // The bound lies a little under the 300 ms timeout to allow for coarse timers, yet far above
    // an immediate failure.
    EXPECT_GE(waited, 250ms);
    exec(holder, "commit");
    // The same insert works once the lock is released, so the timeout left the waiting session
    // usable.
    EXPECT_TRUE(query(waiter, "insert into t values (2)"));
}

// ---- sessions: cancel, unusable ----

TEST_F(LiteTest, CancelInterruptsAndTheSessionStaysUsable) {
    auto session = std::make_shared<Session>(Session::Sqlite{std::make_shared<sqlite::LiteSession>(open(tmp / "x.db"))});
    // An idle session accepts a cancel and reports success. The query after it has to run
    // normally.
    CancelHandle idle = session->cancel_handle();
    EXPECT_TRUE(rt::block_on(runtime, idle.cancel())->has_value());
    auto quick = rt::block_on(runtime, run_query(session, "select 1", 10));
    ASSERT_TRUE(quick && *quick);  // a cancel on an idle session stops nothing later

    // The recursion has no end and count(*) gives no row before it finishes, so the limit of 10
    // rows can't stop it and only the cancel can.
    auto endless = "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";
    auto fut = rt::spawn_future(runtime, run_query(session, endless, 10));
    // One cancel might arrive before the statement has started and would then stop nothing, so the
    // helper takes the cancel as a callable together with the future it waits for.
    ASSERT_TRUE(test_wait::cancel_until_ready(
        [&] { EXPECT_TRUE(rt::block_on(runtime, session->cancel_handle().cancel())->has_value()); }, fut));
    auto r = fut.get();
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind, DbErrorKind::Cancelled);
    EXPECT_EQ(r->error().message, "Cancelled (interrupted)");
    // The interrupt must end just the running statement; the next one on the same session gets its
    // answer.
    auto again = rt::block_on(runtime, run_query(session, "select 42", 10));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->result->cell(0, 0), "42");
}

TEST_F(LiteTest, CancelAfterTheSessionIsGoneDoesNothing) {
    CancelHandle h;
    {
        Session s(Session::Sqlite{std::make_shared<sqlite::LiteSession>(open(tmp / "g.db"))});
        // The handle is taken inside the scope and used after the session is destroyed, so it must
        // not need the session to be alive.
        h = s.cancel_handle();
    }
    EXPECT_TRUE(rt::block_on(runtime, h.cancel())->has_value());
}

TEST_F(LiteTest, OpenedThroughTheSessionCore) {
    auto s = rt::block_on(runtime, db::connect(cfg(tmp / "core.db"), "main"));
    // The outer value tells whether the task ran and the inner one whether the connect worked;
    // both are checked before the session is moved out.
    ASSERT_TRUE(s && *s);
    auto handle = std::make_shared<Session>(std::move(**s));
    EXPECT_EQ(handle->dialect(), Dialect::Sqlite);
    EXPECT_TRUE(handle->is_live());
    auto r = rt::block_on(runtime, run_query(handle, "select 'hi'", 10));
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->result->cell(0, 0), "hi");

    auto c = cfg(tmp / "nope.db");
    c.create_if_missing = false;
    auto missing = rt::block_on(runtime, db::connect(c, "main"));
    // Here the task itself ends well and the missing file shows up in the inner value.
    ASSERT_TRUE(missing && !*missing);
    EXPECT_EQ(missing->error().kind, DbErrorKind::Other);
}

TEST_F(LiteTest, UnusableAfterAnAbnormalEnd) {
    auto s = open(tmp / "u.db");
    // The callable throws while it has the database handle. The exception comes back as an error
    // holding its text, and the session is marked unusable from then on.
    auto boom = run(sqlite::with(s, [](sqlite3*) -> std::expected<int, std::string> { throw std::runtime_error("boom"); }));
    ASSERT_FALSE(boom);
    EXPECT_NE(boom.error().find("boom"), std::string::npos);
    EXPECT_FALSE(s.usable());
    auto schemas = run(sqlite::list_schemas(s));
    ASSERT_FALSE(schemas);
    // Catalog calls and queries both answer with this fixed text, the query as kind Other.
    EXPECT_EQ(schemas.error(), "SQLite connection is unusable");
    auto q = query(s, "select 1");
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().kind, DbErrorKind::Other);
    EXPECT_EQ(q.error().message, "SQLite connection is unusable");
    // This wraps a copy of the session, and the copy isn't live either, so copying doesn't lose
    // the mark.
    Session session(Session::Sqlite{std::make_shared<sqlite::LiteSession>(s)});
    EXPECT_FALSE(session.is_live());
}

// ---- scripts ----

TEST_F(LiteTest, StatusLines) {
    struct Case {
        const char* script;
        std::vector<std::string> lines;
        // The kept result is that of the last statement that returned rows: "2" in the first case.
        // In the third the later delete doesn't discard the select's rows.
        std::optional<std::string> first_cell;  // of the kept result
    };
    // The cases share one database and depend on their order. The second makes t with rows 1 and
    // 2, and the third reads both and deletes one. In the last, inserting 5 adds a row to t and a
    // row to log, so its line says 2. Empty statements and comments give no line.
    const Case cases[] = {
        {"select 1; select 2", {"1 row(s) fetched", "1 row(s) fetched"}, "2"},
        {"create table t(a); insert into t values (1),(2)", {"0 row(s) affected", "2 row(s) affected"}, std::nullopt},
        {"select a from t order by a; delete from t where a = 1", {"2 row(s) fetched", "1 row(s) affected"}, "1"},
        {"; /* nothing */ ; -- still nothing\n;", {}, std::nullopt},
        {"-- only a comment", {}, std::nullopt},
        // Rows changed by a trigger count too.
        {"create table log(x); create trigger tr after insert on t begin insert into log values (new.a); end;"
         "insert into t values (5)",
         {"0 row(s) affected", "0 row(s) affected", "2 row(s) affected"},
         std::nullopt},
    };
    auto s = open(tmp / "s.db");
    for (const auto& c : cases) {
        auto r = query(s, c.script);
        ASSERT_TRUE(r) << c.script << ": " << r.error().message;
        EXPECT_EQ(r->messages, c.lines) << c.script;
        EXPECT_EQ(r->result.has_value(), c.first_cell.has_value()) << c.script;
        if (r->result && c.first_cell) {
            EXPECT_EQ(r->result->cell(0, 0), *c.first_cell) << c.script;
            EXPECT_EQ(r->result->dialect, Dialect::Sqlite);
        }
    }
}

TEST_F(LiteTest, FailingStatementEndsTheRunButEarlierChangesStay) {
    auto s = open(tmp / "f.db");
    // The misspelt word is found only when the run reaches it. The first statement has taken
    // effect by then, as a script isn't wrapped in a transaction.
    auto r = query(s, "create table t(a); selec 1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::Sql);
    EXPECT_NE(r.error().message.find("syntax error"), std::string::npos);
    // A count of 0, not an error, shows that the table exists.
    EXPECT_EQ(cell(s, "select count(*) from t"), "0");
}

TEST_F(LiteTest, RowLimit) {
    auto s = open(tmp / "l.db");
    exec(s, "create table three(a); insert into three values (1),(2),(3);"
            "create table four(a); insert into four values (1),(2),(3),(4); create table none(a)");
    struct Case {
        const char* table;
        std::size_t limit;
        std::size_t rows;
        bool more;
        std::string line;
    };
    // A result counts as cut off only if there is a row beyond the limit: three rows at limit 3
    // are complete, four are not. A limit of 0 is a real limit and not "no limit", and an empty
    // table is complete even then.
    const Case cases[] = {
        {"three", 3, 3, false, "3 row(s) fetched"},
        {"four", 3, 3, true, "Fetch stopped after 3 rows (raise the limit in connection settings)"},
        {"four", 0, 0, true, "Fetch stopped after 0 rows (raise the limit in connection settings)"},
        {"none", 0, 0, false, "0 row(s) fetched"},
    };
    for (const auto& c : cases) {
        auto r = query(s, std::string("select a from ") + c.table, c.limit);
        ASSERT_TRUE(r && r->result) << c.table;
        EXPECT_EQ(r->result->row_count(), c.rows) << c.table << c.limit;
        EXPECT_EQ(r->result->more, c.more) << c.table << c.limit;
        EXPECT_EQ(r->messages.back(), c.line);
    }
}

TEST_F(LiteTest, CellText) {
    auto s = open(tmp / "v.db");
    struct Case {
        const char* expr;
        std::string text;
    };
    // Whole reals keep ".0" so they don't look like integers, but 1e15 is written without it.
    // Overflow gives "inf", and a byte that isn't valid UTF-8 becomes U+FFFD. Blobs are shown as
    // hex of at most 64 bytes: 65 zero bytes give 128 digits and an ellipsis.
    const Case cases[] = {
        {"3.0", "3.0"},
        {"-42.0", "-42.0"},
        {"0.0", "0.0"},
        {"1e15", "1000000000000000"},
        {"0.1", "0.1"},
        {"2.5", "2.5"},
        {"1e300 * 1e300", "inf"},
        {"-1e300 * 1e300", "-inf"},
        {"-7", "-7"},
        {"9223372036854775807", "9223372036854775807"},
        {"'héllo'", "héllo"},
        {"cast(x'61ff62' as text)", "a\uFFFDb"},
        {"x'00ff10'", "x'00FF10'"},
        {"zeroblob(0)", "x''"},
        {"zeroblob(65)", "x'" + std::string(128, '0') + "'\u2026"},
        {"randomblob(64) is not null", "1"},
        {"null", "NULL"},
    };
    for (const auto& c : cases) EXPECT_EQ(cell(s, std::string("select ") + c.expr), c.text) << c.expr;
    // 64 bytes are just within the bound: 2 characters for x', 128 digits and a closing quote make
    // 131, with no ellipsis.
    auto r = query(s, "select zeroblob(64)");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result->cell(0, 0)->size(), 3u + 128u);
}

TEST(LiteKinds, FromDeclaredType) {
    struct Case {
        const char* decl;
        std::optional<ValueKind> kind;
    };
    // Case and a size in parentheses don't matter. POINT is Integer because it contains INT, as in
    // SQLite's own affinity rule. No value means that the declared type decides nothing.
    const Case cases[] = {
        {"BOOLEAN", ValueKind::Boolean}, {"datetime", ValueKind::DateTime}, {"TIMESTAMP", ValueKind::DateTime},
        {"BIGINT", ValueKind::Integer},  {"integer", ValueKind::Integer},   {"NUMERIC(10,2)", ValueKind::Integer},
        {"DECIMAL", ValueKind::Integer}, {"double precision", ValueKind::Float}, {"real", ValueKind::Float},
        {"VARCHAR(20)", ValueKind::Text}, {"clob", ValueKind::Text},        {"POINT", ValueKind::Integer},
        {"BLOB", std::nullopt},          {"JSON", std::nullopt},            {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sqlite::kind_of_decl(c.decl), c.kind) << c.decl;
}

TEST_F(LiteTest, ColumnKinds) {
    auto s = open(tmp / "k.db");
    // Column a has no declared type and starts with a null, so its kind can only come from the 2.5
    // in the second row. Column d keeps DateTime from its declaration although its cells are plain
    // words.
    exec(s, "create table t(a, b text, c blob, d datetime); "
            "insert into t values (null, 'x', x'01', 'now'), (2.5, 'y', x'02', 'then')");
    auto r = query(s, "select a, b, c, d, null as e, 1 + 1 as f from t");
    ASSERT_TRUE(r && r->result);
    // The e column holds nothing but nulls and falls back to Other, and f takes Integer from its
    // computed value.
    std::vector<ValueKind> want{ValueKind::Float, ValueKind::Text,  ValueKind::Other,
                                ValueKind::DateTime, ValueKind::Other, ValueKind::Integer};
    EXPECT_EQ(r->result->kinds, want);
}

// ---- editable results ----

TEST_F(LiteTest, EditableResults) {
    auto s = open(tmp / "e.db");
    // Each table stands for one situation: a single key, a join partner, no key, a view, and a key
    // of two columns. The pic column has a null in one row and a blob in the other.
    exec(s, "create table users(id integer primary key, name text, pic blob);"
            "insert into users values (1, 'ann', null), (2, 'bob', x'00');"
            "create table orders(oid integer primary key, user_id int, total real);"
            "insert into orders values (10, 1, 2.5);"
            "create table nokey(a, b); insert into nokey values (1, 2);"
            "create view v as select id, name from users;"
            "create table pair(a, b, v, primary key (a, b)); insert into pair values (1, 2, 'x')");

    {
        auto r = query(s, "SELECT id, name FROM main.users");
        ASSERT_TRUE(r) << r.error().message;
        const auto& rs = *r->result;
        auto* t = target(rs, 1);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->table, "main.users");
        EXPECT_EQ(t->column, "name");
        // A key entry pairs the key column's name with its position in the result, which is where
        // an edit finds the value for its condition.
        EXPECT_EQ(t->key, (std::vector<std::pair<std::string, std::size_t>>{{"id", 0}}));
        ASSERT_TRUE(target(rs, 0));
        // This list runs over the result's columns instead: id is key part 0 and name is no key
        // part.
        EXPECT_EQ(rs.key_positions, (std::vector<std::optional<std::uint32_t>>{0u, std::nullopt}));
    }
    struct Case {
        const char* sql;
        std::vector<std::string> reasons;  // per column; "editable" for a target
    };
    // Names match without regard to case. In the self-join SQLite reports the table a column comes
    // from but not which of its two uses, so neither column can be tied to one row. One blob is
    // enough to close the pic column, though its other value is null.
    const Case cases[] = {
        {"select name from users", {"its table's primary key isn't in the result"}},
        {"select count(*) from users", {"it's computed, not a table column"}},
        {"select a.id, a.name from users a join users b on a.id = b.id",
         {"the query reads its table more than once", "the query reads its table more than once"}},
        {"select * from v", {"editable", "editable"}},
        {"select a, b from nokey", {"its table has no primary key", "its table has no primary key"}},
        {"SELECT ID, Name FROM USERS", {"editable", "editable"}},
        {"select id, name, pic from users", {"editable", "editable", "binary values can't be edited here"}},
        {"select id, upper(name) from users", {"editable", "it's computed, not a table column"}},
        {"select v, b, a from pair", {"editable", "editable", "editable"}},
    };
    for (const auto& c : cases) {
        auto r = query(s, c.sql);
        ASSERT_TRUE(r && r->result) << c.sql;
        ASSERT_EQ(r->result->edit.size(), c.reasons.size()) << c.sql;
        // The column number is printed with the query, as one query can mix editable and refused
        // columns.
        for (std::size_t i = 0; i < c.reasons.size(); ++i) EXPECT_EQ(reason(*r->result, i), c.reasons[i]) << c.sql << " #" << i;
    }

    // A view edits its base table; a composite key keeps its key order.
    auto view = query(s, "select * from v");
    EXPECT_EQ(target(*view->result, 1)->table, "main.users");
    auto pair = query(s, "select v, b, a from pair");
    // The key is (a, b), while the result lists v, b, a. So a is found at position 2 and b at 1,
    // and the per-column list reads: none, part 1, part 0.
    EXPECT_EQ(target(*pair->result, 0)->key, (std::vector<std::pair<std::string, std::size_t>>{{"a", 2}, {"b", 1}}));
    EXPECT_EQ(pair->result->key_positions, (std::vector<std::optional<std::uint32_t>>{std::nullopt, 1u, 0u}));

    // Two tables, each read once with its key: the second's keys from 1000.
    auto join = query(s, "select u.id, o.oid, o.total from users u join orders o on o.user_id = u.id");
    ASSERT_TRUE(join && join->result);
    EXPECT_EQ(reason(*join->result, 0), "editable");
    EXPECT_EQ(target(*join->result, 2)->table, "main.orders");
    EXPECT_EQ(join->result->key_positions, (std::vector<std::optional<std::uint32_t>>{0u, 1000u, std::nullopt}));
}

TEST_F(LiteTest, ViewChainStopsExpandingAtSixteen) {
    auto s = open(tmp / "chain.db");
    std::string ddl = "create table base(id integer primary key, x); insert into base values (1, 2);"
                      "create view v0 as select id, x from base;";
    // Each view reads the one before it, so v10 passes through 11 views to reach base and v20
    // through 21. The two queries thus fall on either side of the bound of sixteen.
    for (int i = 1; i <= 20; ++i)
        ddl += "create view v" + std::to_string(i) + " as select id, x from v" + std::to_string(i - 1) + ";";
    exec(s, ddl);
    auto near = query(s, "select id, x from v10");
    EXPECT_EQ(reason(*near->result, 1), "editable");
    // Past the bound the last view's name is matched as written, so base is
    // not found in the query.
    auto far = query(s, "select id, x from v20");
    EXPECT_EQ(reason(*far->result, 1), "its table couldn't be found in the query");
}

TEST(EditTableReads, References) {
    using Reads = std::vector<std::vector<std::string>>;
    struct Case {
        const char* sql;
        Reads reads;
    };
    // Each table comes back as its name parts, with unquoted names in lower case and quoted ones
    // as written. A comma starts another table only inside FROM, not in a select or ORDER BY list.
    // Subqueries are searched too, while table functions and commented text are left out. A table
    // named twice would have to appear twice, since the caller needs to tell repeated reads.
    const Case cases[] = {
        {"select * from users", {{"users"}}},
        {"SELECT * FROM Main.Users u JOIN \"Odd Name\" o ON 1", {{"main", "users"}, {"Odd Name"}}},
        {"select * from a, b where x in (select y from c)", {{"a"}, {"b"}, {"c"}}},
        {"select a, b from t order by a, b", {{"t"}}},
        {"select * from (select * from inner_t) s, outer_t", {{"inner_t"}, {"outer_t"}}},
        {"select * from json_each('[1]')", {}},
        {"select * from pragma_table_info('t') p join t on 1", {{"t"}}},
        {"table t1 union table t2", {{"t1"}, {"t2"}}},
        {"select 1 -- from commented\n", {}},
        {"select * from only lateral_t", {{"lateral_t"}}},
        {"create view v as select id from users", {{"users"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(edit::table_reads(c.sql, Dialect::Sqlite), c.reads) << c.sql;
}

// ---- transactions, edits, facts ----

TEST_F(LiteTest, ApplyUpdatesChecksOneRowEach) {
    auto s = open(tmp / "a.db");
    exec(s, "create table t(id int, v text); insert into t values (1,'a'),(2,'b'),(2,'c')");

    // An empty list succeeds with a count of 0.
    auto none = run(sqlite::apply_updates(s, ungated_writes({})));
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);

    // Each statement must change exactly one row. The first one here does, the second changes none
    // for id 9, and the error gives that count with the statement's text.
    auto zero = run(
        sqlite::apply_updates(s, ungated_writes({"update t set v='x' where id=1", "update t set v='y' where id=9"})));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), not_one_row(0, "update t set v='y' where id=9"));
    auto two = run(
        sqlite::apply_updates(s, ungated_writes({"update t set v='x' where id=1", "update t set v='y' where id=2"})));
    ASSERT_FALSE(two);
    // Two rows have id 2, so this update is refused for changing too many.
    EXPECT_EQ(two.error(), not_one_row(2, "update t set v='y' where id=2"));
    EXPECT_EQ(cell(s, "select v from t where id = 1"), "a");  // rolled back with the rest

    auto syntax = run(sqlite::apply_updates(s, ungated_writes({"updat t set v = 1"})));
    ASSERT_FALSE(syntax);
    // SQLite's own message comes first and the statement follows on a new line, so the user can
    // see which edit failed.
    EXPECT_EQ(syntax.error(), "near \"updat\": syntax error\nupdat t set v = 1");

    // A statement that changes nothing must not borrow the previous count.
    auto select = run(sqlite::apply_updates(s, ungated_writes({"update t set v='x' where id=1", "select 1"})));
    ASSERT_FALSE(select);
    EXPECT_EQ(select.error(), not_one_row(0, "select 1"));

    auto ok = run(sqlite::apply_updates(s, ungated_writes({"update t set v='x' where id=1"})));
    ASSERT_TRUE(ok) << ok.error();
    // The returned number is the total of the changed rows, here from a single statement.
    EXPECT_EQ(*ok, 1u);
    EXPECT_EQ(cell(s, "select v from t where id = 1"), "x");
}

TEST_F(LiteTest, RunInTransactionCountsAndRollsBack) {
    auto s = open(tmp / "r.db");
    exec(s, "create table t(a)");
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Row counts aren't checked on this path, unlike with the edits; only an error stops the list.
    auto r = run(sqlite::run_in_transaction(
        s, ungated_writes({"insert into t values (1)", "insert into nowhere values (1)", "insert into t values (3)"}),
        progress));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no such table: nowhere");
    // Progress counts the entries that finished before the failure. It stays at 1 although the
    // rollback undid that entry's row.
    EXPECT_EQ(progress->load(), 1u);
    EXPECT_EQ(cell(s, "select count(*) from t"), "0");

    progress->store(0);
    // An entry may hold several statements and still counts once, so these three statements bring
    // progress to 2. The delete then leaves only the row with 2.
    auto ok = run(sqlite::run_in_transaction(
        s, ungated_writes({"insert into t values (1); insert into t values (2)", "delete from t where a = 1"}),
        progress));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(progress->load(), 2u);
    EXPECT_EQ(cell(s, "select group_concat(a) from t"), "2");
}

// A COMMIT or ROLLBACK inside the list would make the outcome lie about what
// was saved, so such statements are refused and nothing of the list stays.
TEST_F(LiteTest, TransactionControlInsideTheListIsRefused) {
    auto s = open(tmp / "tc.db");
    exec(s, "create table t(a)");
    const char* refused = "These statements already run in one transaction, so none of them may begin, commit or roll back one";
    // The control statement stands in the middle, so there is an insert before it to undo and one
    // after it that must not be kept. END is SQLite's other word for COMMIT, and case or a second
    // statement in the same entry makes no difference.
    for (const char* control : {"commit", "COMMIT; insert into t values (9)", "end", "rollback", "begin"}) {
        auto r = run(sqlite::run_in_transaction(
            s, ungated_writes({"insert into t values (1)", control, "insert into t values (2)"}), nullptr));
        ASSERT_FALSE(r) << control;
        EXPECT_EQ(r.error(), refused) << control;
        EXPECT_EQ(cell(s, "select count(*) from t"), "0") << control;
        EXPECT_EQ(cell(s, "select 1"),
                  "1");  // no transaction left open: the next run starts afresh
    }
    auto e = run(sqlite::apply_updates(s, ungated_writes({"insert into t values (1)", "commit"})));
    ASSERT_FALSE(e);
    // The edit path gives the same refusal and adds the offending statement on a new line.
    EXPECT_EQ(e.error(), std::string(refused) + "\ncommit");
    EXPECT_EQ(cell(s, "select count(*) from t"), "0");
    // Savepoints nest inside the transaction and stay allowed.
    auto sp = run(sqlite::run_in_transaction(
        s, ungated_writes({"savepoint a", "insert into t values (1)", "release a"}), nullptr));
    ASSERT_TRUE(sp) << sp.error();
    EXPECT_EQ(cell(s, "select count(*) from t"), "1");
}

// A COMMIT that fails because another connection reads the file leaves
// SQLite's transaction open; it is rolled back so the session is not stuck
// inside it.
TEST_F(LiteTest, BusyCommitIsRolledBack) {
    auto path = tmp / "bc.db";
    auto reader = open(path);
    exec(reader, "create table t(a); insert into t values (0)");
    auto c = cfg(path);
    // The commits that meet the reader are expected to give up, so a short wait keeps the test
    // quick.
    c.busy_timeout_ms = 100;
    auto writer = open(c);

    // The two rounds take the two paths that open a transaction: first the plain list of
    // statements, then the counted edits.
    for (bool edits : {false, true}) {
        // The reader keeps a shared lock while its statement is open.
        auto holding = run(sqlite::with(reader, [](sqlite3* db) -> std::expected<sqlite3_stmt*, std::string> {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "select a from t", -1, &st, nullptr);
            // One step leaves the statement on its first row with the lock in place. The writer
            // can still run its change under that lock, and it is the COMMIT that has to fail.
            if (sqlite3_step(st) != SQLITE_ROW) return std::unexpected(std::string("no row"));
            return st;
        }));
        ASSERT_TRUE(holding) << holding.error();
        std::expected<void, std::string> r;
        if (edits) {
            auto e = run(sqlite::apply_updates(writer, ungated_writes({"update t set a = 1"})));
            r = e ? std::expected<void, std::string>{} : std::unexpected(e.error());
        } else {
            r = run(sqlite::run_in_transaction(writer, ungated_writes({"insert into t values (1)"}), nullptr));
        }
        ASSERT_FALSE(r) << edits;
        EXPECT_EQ(r.error(), "database is locked") << edits;
        auto in_txn = run(sqlite::with(writer, [](sqlite3* db) -> std::expected<bool, std::string> {
            // Autocommit off means that a transaction is open, so this is true if the failed
            // commit was left standing.
            return sqlite3_get_autocommit(db) == 0;
        }));
        EXPECT_FALSE(*in_txn) << edits;
        // The statement was kept open across calls, so it is finalized here by hand on the
        // reader's own connection. Without this the lock would last into the next round and the
        // final commit.
        run(sqlite::with(reader, [st = *holding](sqlite3*) -> std::expected<int, std::string> { return sqlite3_finalize(st); }));
        // The table still has only its first row with 0: neither the insert of the first round nor
        // the update of the second was kept.
        EXPECT_EQ(cell(reader, "select group_concat(a) from t"), "0") << edits;
    }
    // Once the reader is done the writer commits normally.
    EXPECT_TRUE(run(sqlite::run_in_transaction(writer, ungated_writes({"insert into t values (1)"}), nullptr)));
}

TEST_F(LiteTest, SchemasAndVersion) {
    auto s = open(tmp / "m.db");
    EXPECT_EQ(run(sqlite::list_schemas(s)), (std::vector<std::string>{"main"}));
    exec(s, "attach '" + (tmp / "other.db").string() + "' as other");
    // An attached file is listed under the name given in ATTACH, after main.
    EXPECT_EQ(run(sqlite::list_schemas(s)), (std::vector<std::string>{"main", "other"}));
    // The version is asked of the library in use at run time.
    EXPECT_EQ(run(sqlite::server_version(s)), std::string("SQLite ") + sqlite3_libversion());
}

// ---- catalog ----

TEST_F(LiteTest, ObjectsOfTheFourGroups) {
    auto s = open(tmp / "o.db");
    // The unique column and the key of w each bring an automatic index, which the plain listing
    // has to hide and the full one has to show.
    exec(s, "create table t(a unique, b); create view v as select a from t; create index i on t(b);"
            "create table w(k primary key, x) without rowid; create virtual table ft using fts5(body);"
            "create trigger tg after insert on t begin select 1; end;");

    // Joins name, detail and kind into one string, so a whole group can be compared or searched at
    // once. An ordinary table has an empty detail.
    auto names = [](const ObjectGroup& g) {
        std::vector<std::string> out;
        for (const auto& o : g.objects) out.push_back(o.name + "|" + o.detail + "|" + std::string(to_string(o.kind)));
        return out;
    };
    auto plain = run(sqlite::list_objects(s, "main", false));
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_EQ(plain->size(), 4u);
    EXPECT_EQ((*plain)[0].label, "tables");
    EXPECT_EQ((*plain)[1].label, "views");
    EXPECT_EQ((*plain)[2].label, "indexes");
    EXPECT_EQ((*plain)[3].label, "triggers");
    // fts5 keeps shadow tables of its own (ft_config, ...): ordinary tables.
    auto tables = names((*plain)[0]);
    // The tables are searched for and not compared as a list, because the shadow tables of fts5
    // are among them.
    EXPECT_NE(std::find(tables.begin(), tables.end(), "ft|virtual|ForeignTable"), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), "t||Table"), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), "w|without rowid|Table"), tables.end());
    EXPECT_EQ(names((*plain)[1]), (std::vector<std::string>{"v||View"}));
    // Only the index made by hand is listed here, not the automatic ones.
    EXPECT_EQ(names((*plain)[2]), (std::vector<std::string>{"i|on t|Index"}));
    EXPECT_EQ(names((*plain)[3]), (std::vector<std::string>{"tg|on t|Trigger"}));
    EXPECT_EQ((*plain)[2].objects[0].schema, "main");
    EXPECT_EQ((*plain)[2].objects[0].id().to_string(), "main.i:Index#0");

    auto all = run(sqlite::list_objects(s, "main", true));
    ASSERT_TRUE(all);
    auto indexes = names((*all)[2]);
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "sqlite_autoindex_t_1|on t (automatic)|Index"), indexes.end());

    // An empty schema still has its four groups.
    exec(s, "attach '" + (tmp / "empty.db").string() + "' as \"odd name\"");
    // The schema's name has a space in it, so it works only if the catalog queries quote it.
    auto empty = run(sqlite::list_objects(s, "odd name", false));
    ASSERT_TRUE(empty) << empty.error();
    ASSERT_EQ(empty->size(), 4u);
    for (const auto& g : *empty) EXPECT_TRUE(g.objects.empty());
    // A schema that isn't attached is an error, unlike an attached one with nothing in it.
    EXPECT_FALSE(run(sqlite::list_objects(s, "not attached", false)));
}

TEST_F(LiteTest, CompletionCatalog) {
    auto s = open(tmp / "cc.db");
    exec(s, "create table t(a INTEGER, b); create view v as select a, b from t");
    exec(s, "attach '" + (tmp / "two.db").string() + "' as two; create table two.u(x TEXT)");
    // The temp schema is asked for as well but holds nothing, so it adds no entry and no error.
    auto cat = run(sqlite::load_catalog(s, {"main", "temp", "two"}, false));
    ASSERT_TRUE(cat) << cat.error();
    // Type names come back in lower case and a column without one has an empty type. The view gets
    // the types of the table columns it reads.
    std::vector<complete::Table> want{
        {"main", "t", {{"a", "integer"}, {"b", ""}}, 'r'},
        {"main", "v", {{"a", "integer"}, {"b", ""}}, 'v'},
        {"two", "u", {{"x", "text"}}, 'r'},
    };
    EXPECT_EQ(*cat, want);
}

TEST_F(LiteTest, ObjectDdlWithDependants) {
    auto s = open(tmp / "ddl.db");
    exec(s, "create table t(a unique, b); create index i on t(b);"
            "create trigger tg after insert on t begin select 1; end");
    auto t = run(sqlite::object_ddl(s, "main", "t", true));
    ASSERT_TRUE(t) << t.error();
    // SQLite stores the opening keywords in upper case and the rest as typed, hence the mix.
    // Dependants follow with a blank line between them; the automatic index has no stored text and
    // is left out.
    EXPECT_EQ(*t, "CREATE TABLE t(a unique, b);\n\nCREATE INDEX i on t(b);\n\n"
                  "CREATE TRIGGER tg after insert on t begin select 1; end;");
    EXPECT_EQ(run(sqlite::object_ddl(s, "main", "t", false)), std::string("CREATE TABLE t(a unique, b);"));
    // Asked for by name, the automatic index gives an SQL comment instead of an error.
    EXPECT_EQ(run(sqlite::object_ddl(s, "main", "sqlite_autoindex_t_1", false)),
              std::string("-- sqlite_autoindex_t_1 has no stored definition;"));
    auto missing = run(sqlite::object_ddl(s, "main", "nope", false));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The query returned no row");
}

// ---- relation details ----

TEST_F(LiteTest, RelationDetails) {
    auto s = open(tmp / "rd.db");
    // The table is full of traps for a reader of its text: a closing parenthesis inside a string,
    // a CHECK inside a comment, a named and an unnamed check, a generated column, and two foreign
    // keys of which one names no target columns.
    exec(s, "create table parent(id integer primary key, code text);"
            "create table line(\n"
            "  order_id int not null, pos int, qty int default 1 CONSTRAINT \"positive\" CHECK (qty > 0),\n"
            "  note text unique check (note <> ')'), -- CHECK (in a comment)\n"
            "  parent_id int references parent on delete cascade,\n"
            "  code text, total int generated always as (qty * 2) virtual,\n"
            "  primary key (order_id, pos),\n"
            "  foreign key (parent_id, code) references parent(id, code) on update set null\n"
            ");\n"
            "create index live on line(code) where total IS NULL;\n"
            "create unique index expr on line(lower(code), pos);\n"
            "create trigger b after delete on line begin select 1; end;\n"
            "create trigger a after insert on line begin select 1; end;\n"
            "create view lv as select order_id, qty from line;"
            "create trigger lv_ins instead of insert on lv begin select 1; end");
    auto d = run(sqlite::relation_details(s, "main", "line"));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->dialect, Dialect::Sqlite);

    // Each column is flattened to name, type, not-null mark, key mark and default, so one
    // comparison covers them all.
    std::vector<std::string> cols;
    for (const auto& c : d->columns)
        cols.push_back(c.name + ":" + c.data_type + ":" + (c.not_null ? "nn" : "") + ":" + (c.primary_key ? "pk" : "") +
                       ":" + c.default_.value_or("-"));
    // The pos column is part of the key but not marked not-null, since SQLite allows nulls in such
    // a key unless the column forbids them. The generated column is listed like the others.
    EXPECT_EQ(cols, (std::vector<std::string>{"order_id:int:nn:pk:-", "pos:int::pk:-", "qty:int:::1", "note:text:::-",
                                              "parent_id:int:::-", "code:text:::-", "total:int:::-"}));

    ASSERT_EQ(d->keys.size(), 4u);
    EXPECT_EQ(d->keys[0], (KeyInfo{"primary key", KeyKind::Primary, {"order_id", "pos"}, std::nullopt, std::nullopt,
                                   "PRIMARY KEY (order_id, pos)"}));
    EXPECT_EQ(d->keys[1].kind, KeyKind::Unique);
    // Only the prefix is compared, as SQLite picks the number at the end.
    EXPECT_TRUE(d->keys[1].name.starts_with("sqlite_autoindex_line_"));
    EXPECT_EQ(d->keys[1].definition, "UNIQUE (note)");
    // SQLite numbers foreign keys from the last one declared.
    EXPECT_EQ(d->keys[2], (KeyInfo{"fk_0", KeyKind::Foreign, {"parent_id", "code"}, "parent (id, code)",
                                   FkTarget{"main", "parent", {"id", "code"}},
                                   "FOREIGN KEY (parent_id, code) REFERENCES parent (id, code) ON UPDATE SET NULL"}));
    // The reference names just the table, so the target's column list is empty and the text shows
    // none either.
    EXPECT_EQ(d->keys[3], (KeyInfo{"fk_1", KeyKind::Foreign, {"parent_id"}, "parent", FkTarget{"main", "parent", {}},
                                   "FOREIGN KEY (parent_id) REFERENCES parent ON DELETE CASCADE"}));

    // The key's automatic index comes first and the others follow in the order of their names, not
    // in that of creation.
    ASSERT_EQ(d->indexes.size(), 4u);
    EXPECT_EQ(d->indexes[0].definition, "PRIMARY KEY (automatic index)");
    EXPECT_TRUE(d->indexes[0].primary);
    EXPECT_EQ(d->indexes[0].columns, (std::vector<std::string>{"order_id", "pos"}));
    EXPECT_EQ(d->indexes[1].name, "expr");
    // An indexed expression has no column name, so a placeholder keeps its place and pos stays
    // second.
    EXPECT_EQ(d->indexes[1].columns, (std::vector<std::string>{"<expression>", "pos"}));
    EXPECT_TRUE(d->indexes[1].unique);
    EXPECT_EQ(d->indexes[2].name, "live");
    EXPECT_EQ(d->indexes[2].filter, "total IS NULL");
    EXPECT_EQ(d->indexes[2].definition, "CREATE INDEX live on line(code) where total IS NULL");
    EXPECT_EQ(d->indexes[3].definition, "UNIQUE constraint (automatic index)");
    EXPECT_FALSE(d->indexes[3].primary);

    // The unnamed check is called check_2 because the named one counts as the first. The
    // parenthesis inside quotes doesn't end it, and the commented CHECK is not listed.
    EXPECT_EQ(d->checks, (std::vector<std::pair<std::string, std::string>>{{"positive", "CHECK (qty > 0)"},
                                                                           {"check_2", "CHECK (note <> ')')"}}));
    ASSERT_EQ(d->triggers.size(), 2u);
    // Trigger b was created first, so this shows that they are sorted by name.
    EXPECT_EQ(d->triggers[0].first, "a");
    EXPECT_EQ(d->triggers[1].second, "CREATE TRIGGER b after delete on line begin select 1; end");

    // A rowid alias has a key but no index.
    auto p = run(sqlite::relation_details(s, "main", "parent"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->keys.size(), 1u);
    EXPECT_EQ(p->keys[0].columns, (std::vector<std::string>{"id"}));
    EXPECT_TRUE(p->indexes.empty());

    auto v = run(sqlite::relation_details(s, "main", "lv"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->columns.size(), 2u);
    // A view has columns and may have triggers, but no keys, indexes or checks.
    EXPECT_TRUE(v->keys.empty() && v->indexes.empty() && v->checks.empty());
    ASSERT_EQ(v->triggers.size(), 1u);
    EXPECT_EQ(v->triggers[0].first, "lv_ins");
}

TEST(LiteDetailsText, IndexFilter) {
    struct Case {
        const char* def;
        std::optional<std::string> filter;
    };
    // Only a WHERE outside parentheses starts the filter, so the one in the indexed subquery gives
    // none. Closing semicolons and blanks are trimmed, and a WHERE with nothing after it counts as
    // no filter.
    const Case cases[] = {
        {"CREATE INDEX i ON t(a) WHERE deleted_at IS NULL;", "deleted_at IS NULL"},
        {"create index i on t(a) where  x > 1;; \n", "x > 1"},
        {"CREATE INDEX i ON t((select 1 where 1))", std::nullopt},
        {"CREATE INDEX i ON t(a) WHERE ;", std::nullopt},
        {"automatic index", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sqlite::index_filter(c.def), c.filter) << c.def;
}

TEST(LiteDetailsText, CheckConstraints) {
    using Checks = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* create;
        Checks checks;
    };
    // An unnamed check is numbered by its place and a bracketed name loses its brackets. If the
    // parentheses don't balance, the text up to the end is taken. A quoted "check" is a column
    // name and not a constraint.
    const Case cases[] = {
        {"create table t(a check (a > 0), b, constraint [b_ok] check (b in (1, 2)))",
         {{"check_1", "CHECK (a > 0)"}, {"b_ok", "CHECK (b in (1, 2))"}}},
        {"create table t(a /* check (a) */, b check(b <> ')'))", {{"check_1", "CHECK (b <> ')')"}}},
        {"create table t(a check (a > (1)", {{"check_1", "CHECK (a > (1)"}}},
        {"create table t(\"check\" int)", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(sqlite::check_constraints(c.create), c.checks) << c.create;
}

}  // namespace
