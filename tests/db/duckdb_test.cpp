// DuckDB sessions on real database files in temporary folders.
#include "db/duckdb.h"

#include <duckdb.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "config.h"
#include "db/connect.h"
#include "db/duckdb_with.h"
#include "db/load_rows.h"
#include "db/run.h"
#include "db/session.h"
#include "support/peers.h"
#include "support/wait.h"
#include "rt/asio.h"
#include "support/ungated.h"

namespace fs = std::filesystem;
using namespace db;

namespace {

// Exercises DuckDB sessions from opening to closing: sharing one instance per file, running
// scripts, turning values into text, cancelling, transactional edits and row loads. Many tests
// work on a bare DuckSession through open and query. Those that need the session core wrap it in a
// shared Session, because cancel_handle, load_beside and load_rows work at that level. Coroutines
// are driven to their end by run, or put on the runtime directly when a test must act while a
// query is still going.
class DuckTest : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    template <class T>
    T run(asio::awaitable<T> task) {
        // The outer result belongs to the runtime and the inner one to the task. Only the outer
        // error is thrown, so a test can still examine a failed connect or query as a value.
        auto r = rt::block_on(runtime, std::move(task));
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }

    config::ConnectionConfig cfg(const fs::path& path, std::string id = "c1") {
        config::ConnectionConfig c;
        c.id = std::move(id);
        c.driver = config::Driver::DuckDb;
        c.path = path.string();
        c.create_if_missing = true;
        return c;
    }

    // Throws when the connect fails. Tests that expect a refusal call duckdb::connect themselves
    // and read its error.
    duckdb::DuckSession open(const config::ConnectionConfig& c, std::string database = "") {
        auto s = run(duckdb::connect(c, std::move(database)));
        if (!s) throw std::runtime_error(s.error());
        return std::move(*s);
    }

    std::expected<QueryOutcome, DbError> query(const duckdb::DuckSession& s, std::string sql, std::size_t limit = 1000) {
        return run(duckdb::run_query(s, ungated(std::move(sql)), limit));
    }

    // The single cell of a one-row, one-column query.
    std::string cell(const duckdb::DuckSession& s, std::string sql) {
        auto out = query(s, std::move(sql));
        if (!out) return "error: " + out.error().message;
        auto v = out->result->cell(0, 0);
        // A NULL and the text 'NULL' look the same here, so a test about nullness has to read the
        // result's cell directly.
        return v ? std::string(*v) : "NULL";
    }

    // For the operations of the session core.
    static SessionHandle handle(duckdb::DuckSession s) {
        // The session is moved, not shared: after this the handle owns it, and dropping the last
        // handle ends the connection.
        return std::make_shared<Session>(Session::DuckDb{std::make_shared<duckdb::DuckSession>(std::move(s))});
    }
    std::string cell(const SessionHandle& s, std::string sql) {
        // Works for DuckDB handles only; std::get throws std::bad_variant_access when the session
        // holds another engine.
        auto& d = std::get<Session::DuckDb>(s->engine);
        return cell(*d.s, std::move(sql));
    }
    SessionHandle beside(const SessionHandle& s) {
        auto b = run(load_beside(s));
        if (!b) throw std::runtime_error(b.error());
        return *b;
    }
    // Rows of other.t (k, v), one for each key.
    std::expected<void, std::string> load(const SessionHandle& s, std::vector<std::string> keys, Commit commit) {
        RowLoad rows{"other", "t", {"k", "v"}, {}};
        for (auto& k : keys) rows.rows.push_back({k, "'v" + k + "'"});
        return run(load_rows(s, {}, std::move(rows), nullptr, {}, commit));
    }
};

TEST_F(DuckTest, TwoSessionsOnOneFileShareOneInstance) {
    fs::create_directories(tmp / "d");
    auto a = open(cfg(tmp / "d" / "a.duckdb"));
    // A second spelling of the same file, from another saved connection.
    auto b = open(cfg(tmp.path() / "d" / ".." / "d" / "a.duckdb", "c2"));
    // Both spellings resolve to d/a.duckdb. The pointers are compared because equal data alone
    // would not prove that a single instance serves both sessions.
    EXPECT_EQ(a.instance, b.instance);
    ASSERT_TRUE(query(a, "create table t(x int); insert into t values (7)"));
    EXPECT_EQ(cell(b, "select x from t"), "7");
}

TEST_F(DuckTest, SymbolicLinkSharesTheInstance) {
    auto a = open(cfg(tmp / "real.duckdb"));
    fs::create_directory_symlink(tmp.path(), tmp / "link");
    // The link points back at the folder itself. Tidying the path as text would leave "link" in
    // it, so sharing works only if the link is resolved on disk.
    auto b = open(cfg(tmp / "link" / "real.duckdb", "c2"));
    EXPECT_EQ(a.instance, b.instance);
}

TEST_F(DuckTest, InstanceClosesWithItsLastSession) {
    auto path = tmp / "x.duckdb";
    // The count covers the whole process, so the test compares with the value at its start instead
    // of a fixed number.
    std::size_t before = duckdb::live_instances();
    {
        auto a = open(cfg(path));
        auto b = open(cfg(path));
        // Two sessions add one instance, not two.
        EXPECT_EQ(duckdb::live_instances(), before + 1);
    }
    EXPECT_EQ(duckdb::live_instances(), before);
}

TEST_F(DuckTest, ReadOnlyAndReadWriteClash) {
    auto path = tmp / "clash.duckdb";
    // The messages name the resolved path. The temporary folder may itself be reached through a
    // link, so the expected text is built from the canonical form.
    std::string key = fs::weakly_canonical(path).string();
    {
        auto rw = open(cfg(path));
        auto ro_cfg = cfg(path, "c2");
        ro_cfg.read_only = true;
        // The two modes cannot share an instance, so the request is refused while rw is still in
        // scope. A different connection id makes no difference, as the clash is about the file.
        auto ro = run(duckdb::connect(ro_cfg, ""));
        ASSERT_FALSE(ro);
        EXPECT_EQ(ro.error(), "Cannot open " + key +
                                  " read-only: another connection has it open for changes. Close that connection first.");
    }
    // Once the read-write sessions are gone the read-only connect succeeds,
    // and now a read-write one is refused.
    auto ro_cfg = cfg(path, "c2");
    ro_cfg.read_only = true;
    // This succeeds only because rw was released at the end of the block above. The new session
    // then holds the file read-only, which sets up the opposite clash.
    auto ro = open(ro_cfg);
    auto rw = run(duckdb::connect(cfg(path), ""));
    ASSERT_FALSE(rw);
    EXPECT_EQ(rw.error(),
              "Cannot open " + key + " for changes: another connection has it open read-only. Close that connection first.");
}

TEST_F(DuckTest, MissingFileAndCreateIfMissing) {
    auto path = tmp / "new" / "deeper" / "n.duckdb";
    // Neither mode may create the file when creation is turned off, and both report it with the
    // same message.
    for (bool ro : {false, true}) {
        auto c = cfg(path);
        c.create_if_missing = false;
        c.read_only = ro;
        auto r = run(duckdb::connect(c, ""));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Database file not found: " + fs::weakly_canonical(path).string());
    }
    { auto s = open(cfg(path)); }
    // The folders "new" and "deeper" did not exist either, so connecting with create_if_missing
    // also makes the parents.
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(DuckTest, BlankPathAndMemory) {
    auto blank = cfg("");
    auto r = run(duckdb::connect(blank, ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Choose a database file for this connection");

    // Two in-memory connections are two databases; one connection's sessions share one.
    auto m1 = open(cfg(":memory:", "m1"));
    auto m1b = open(cfg(":memory:", "m1"));
    auto m2 = open(cfg(":memory:", "m2"));
    // In-memory databases have no path to be matched by, so the connection id decides: two
    // sessions of m1 meet in one instance, while m2 gets its own.
    EXPECT_EQ(m1.instance, m1b.instance);
    EXPECT_NE(m1.instance, m2.instance);

    auto local = cfg("  ", "local");
    auto l = open(local);
    EXPECT_EQ(cell(l, "select current_database()"), "memory");
}

TEST_F(DuckTest, FileNamedLikeMemoryIsAFile) {
    auto path = tmp / "memory:m1";
    // The file name is chosen to resemble a label made of "memory" and the id m1. A lookup that
    // mixed such labels with file paths could hand both connections the same instance.
    auto f = open(cfg(path, "m1"));
    auto m = open(cfg(":memory:", "m1"));
    EXPECT_NE(f.instance, m.instance);
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(DuckTest, InitSql) {
    auto c = cfg(tmp / "i.duckdb");
    c.init_sql = "create table a(x int); insert into a values (1)";
    // The init SQL runs as part of connecting and may hold several statements, so the table and
    // its row are there before the first query.
    auto s = open(c);
    EXPECT_EQ(cell(s, "select count(*) from a"), "1");

    c.id = "c2";
    c.init_sql = "select * from no_such_table";
    // A failing init script makes the whole connect fail. The prefix tells the user which setting
    // to look at, and DuckDB's own text after it names the missing table.
    auto bad = run(duckdb::connect(c, ""));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Init SQL failed: ")) << bad.error();
    EXPECT_NE(bad.error().find("no_such_table"), std::string::npos);

    c.init_sql = "  \n ";
    // Init SQL made of white space alone counts as none.
    EXPECT_TRUE(run(duckdb::connect(c, "")));
}

TEST_F(DuckTest, DatabaseSwitch) {
    auto path = tmp / "main_db.duckdb";
    // DuckDB names an attached database after its file without the extension, so main_db.duckdb
    // can be selected as main_db.
    auto s = open(cfg(path), "main_db");
    EXPECT_EQ(cell(s, "select current_database()"), "main_db");
    // An unknown database name fails the connect instead of quietly staying in the default one.
    auto bad = run(duckdb::connect(cfg(path), "not_attached"));
    EXPECT_FALSE(bad);
}

TEST_F(DuckTest, ScriptStatusLines) {
    auto s = open(cfg(tmp / "s.duckdb"));
    auto out = query(s, "create table t(a int); insert into t values (1),(2); select * from t");
    ASSERT_TRUE(out) << out.error().message;
    // One line per statement, in script order, and its form depends on the kind of statement: a
    // command gives its verb, a change the rows affected, a query the rows fetched.
    EXPECT_EQ(out->messages, (std::vector<std::string>{"CREATE completed", "2 row(s) affected", "2 row(s) fetched"}));
    ASSERT_TRUE(out->result);
    EXPECT_EQ(out->result->columns, std::vector<std::string>{"a"});
    EXPECT_EQ(out->result->kinds, std::vector<ValueKind>{ValueKind::Integer});
    EXPECT_EQ(out->result->dialect, Dialect::DuckDb);
    EXPECT_TRUE(out->notices.empty());

    auto ret = query(s, "insert into t values (3) returning a");
    ASSERT_TRUE(ret);
    // RETURNING makes the insert produce rows, so it is reported like a query, as fetched and not
    // affected.
    EXPECT_EQ(ret->messages, std::vector<std::string>{"1 row(s) fetched"});
    EXPECT_EQ(ret->result->row_count(), 1u);

    // A command after a query keeps the query's rows; two queries show the second's.
    auto keep = query(s, "select 1 as one; set threads = 2");
    ASSERT_TRUE(keep);
    // The last message belongs to SET while the result still belongs to the select: messages pile
    // up, but only a statement with rows replaces the result.
    EXPECT_EQ(keep->messages.back(), "SET completed");
    EXPECT_EQ(keep->result->columns, std::vector<std::string>{"one"});
    auto two = query(s, "select 1 as one; select 2 as two");
    EXPECT_EQ(two->result->columns, std::vector<std::string>{"two"});

    auto with = query(s, "with q(v) as (select 1) delete from t where a in (select v from q)");
    ASSERT_TRUE(with) << with.error().message;
    // The verb that counts is the DELETE behind the WITH clause. The table holds 1, 2 and 3, and q
    // yields 1, so one row goes.
    EXPECT_EQ(with->messages, std::vector<std::string>{"1 row(s) affected"});

    // Placeholders get no values here: DuckDB's own error.
    auto params = query(s, "select ?");
    ASSERT_FALSE(params);
    EXPECT_EQ(params.error().kind, DbErrorKind::Sql);

    // A script with nothing but comments succeeds without a result. Callers must therefore check
    // result before they read it, even when the run went well.
    auto comments = query(s, "-- nothing\n/* at all */");
    ASSERT_TRUE(comments);
    EXPECT_TRUE(comments->messages.empty());
    EXPECT_FALSE(comments->result);
}

TEST_F(DuckTest, FailingStatementEndsTheRunButEarlierChangesStay) {
    auto s = open(cfg(tmp / "f.duckdb"));
    auto out = query(s, "create table t(a int); select * from missing; insert into t values (1)");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, DbErrorKind::Sql);
    EXPECT_NE(out.error().message.find("missing"), std::string::npos);
    // "0" proves two things: the table exists, so the first statement was kept, and it is empty,
    // so the statement after the failure never ran. Had the create been undone, the cell would
    // hold an error text.
    EXPECT_EQ(cell(s, "select count(*) from t"), "0");
}

TEST_F(DuckTest, RowLimit) {
    auto s = open(cfg(tmp / "l.duckdb"));
    ASSERT_TRUE(query(s, "create table three as select * from range(3); create table two as select * from range(2);"
                         "create table none(a int)"));
    // The flag more means that another row exists, not that the limit was reached. Table two with
    // limit 2 is complete, so more is false, while three with limit 2 has a row left. At limit 0
    // no rows come back, yet the flag still tells a table with rows from an empty one.
    struct Case {
        const char* table;
        std::size_t limit;
        std::size_t rows;
        bool more;
        std::string message;
    } cases[] = {
        {"three", 2, 2, true, "Fetch stopped after 2 rows (raise the limit in connection settings)"},
        {"two", 2, 2, false, "2 row(s) fetched"},
        {"three", 0, 0, true, "Fetch stopped after 0 rows (raise the limit in connection settings)"},
        {"none", 0, 0, false, "0 row(s) fetched"},
    };
    for (auto& c : cases) {
        auto out = query(s, std::string("select * from ") + c.table, c.limit);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->result->row_count(), c.rows) << c.table << " " << c.limit;
        EXPECT_EQ(out->result->more, c.more) << c.table << " " << c.limit;
        EXPECT_EQ(out->messages.back(), c.message);
    }
    // A limit inside the second chunk of a large result.
    auto big = query(s, "select * from range(100000)", 3000);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->result->row_count(), 3000u);
    EXPECT_TRUE(big->result->more);
    // range starts at 0, so the row at index 2999 holds 2999. A chunk skipped or read twice would
    // shift it.
    EXPECT_EQ(big->result->cell(2999, 0), "2999");
}

TEST_F(DuckTest, ValueText) {
    auto s = open(cfg(tmp / "v.duckdb"));
    // Fixes the zone, since the text of a timestamptz depends on the session and would otherwise
    // vary with the machine.
    ASSERT_TRUE(query(s, "set TimeZone = 'UTC'"));
    // Fractions print in groups of three digits and vanish when zero: .25 becomes .250, .123456
    // stays, and a nanosecond value shows nine digits. 1969-12-31 23:59:59.5 lies half a second
    // before the epoch, so the split into seconds must round down, to -1 second plus 500 ms;
    // rounding toward zero would give the wrong second.
    struct Case {
        const char* expr;
        const char* text;
        ValueKind kind;
    } cases[] = {
        {"timestamp '2024-03-05 06:07:08'", "2024-03-05 06:07:08", ValueKind::DateTime},
        {"timestamp '2024-03-05 06:07:08.25'", "2024-03-05 06:07:08.250", ValueKind::DateTime},
        {"timestamp '2024-03-05 06:07:08.123456'", "2024-03-05 06:07:08.123456", ValueKind::DateTime},
        {"'2024-03-05 06:07:08.123456789'::timestamp_ns", "2024-03-05 06:07:08.123456789", ValueKind::DateTime},
        {"timestamp '1969-12-31 23:59:59.5'", "1969-12-31 23:59:59.500", ValueKind::DateTime},
        {"'2024-01-02 03:04:05'::timestamp_s", "2024-01-02 03:04:05", ValueKind::DateTime},
        {"'2024-01-02 03:04:05.5'::timestamp_ms", "2024-01-02 03:04:05.500", ValueKind::DateTime},
        {"'infinity'::timestamp", "infinity", ValueKind::DateTime},
        {"'-infinity'::timestamp", "-infinity", ValueKind::DateTime},
        {"'infinity'::date", "infinity", ValueKind::DateTime},
        {"date '0900-01-05'", "0900-01-05", ValueKind::DateTime},
        {"timestamptz '2024-03-05 06:07:08.5+02:00'", "2024-03-05 04:07:08.500+00:00", ValueKind::DateTime},
        {"date '2024-02-29'", "2024-02-29", ValueKind::DateTime},
        {"time '13:14:15.5'", "13:14:15.500", ValueKind::DateTime},
        {"'13:14:15+05:30'::timetz", "13:14:15+05:30", ValueKind::DateTime},
        {"interval '1 year 2 months 3 days 04:05:06'", "1 year 2 months 3 days 04:05:06", ValueKind::DateTime},
        {"123.45::decimal(5,2)", "123.45", ValueKind::Integer},
        {"-0.05::decimal(4,3)", "-0.050", ValueKind::Integer},
        {"12345678901234567890123456.789012345678::decimal(38,12)", "12345678901234567890123456.789012345678",
         ValueKind::Integer},
        {"170141183460469231731687303715884105727::hugeint", "170141183460469231731687303715884105727",
         ValueKind::Integer},
        {"1.5::double", "1.5", ValueKind::Float},
        {"true", "true", ValueKind::Boolean},
        {"[1, NULL, 3]", "[1, , 3]", ValueKind::Other},
        {"['a', 'b c']", "[a, b c]", ValueKind::Other},
        {"{'k': 1, 'v': NULL}", "{k: 1, v: }", ValueKind::Other},
        {"map(['a'], [1])", "{a: 1}", ValueKind::Other},
        {"[1, 2]::int[2]", "[1, 2]", ValueKind::Other},
        {"'\\xAB\\x01z'::blob", "ab017a", ValueKind::Other},
        {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", ValueKind::Text},
        {"'101'::bit", "101", ValueKind::Other},
        {"''", "", ValueKind::Text},
        {"'a string longer than twelve bytes'", "a string longer than twelve bytes", ValueKind::Text},
    };
    // Decimals are reported as Integer and keep their full scale. -0.05 with scale 3 is stored as
    // -50, whose whole part is 0, so the sign has to be written separately to get -0.050. Inside
    // lists, structs and maps, text goes without quotes and a NULL becomes empty, as in [1, , 3].
    // Blobs turn into lower-case hex.
    for (auto& c : cases) {
        auto out = query(s, std::string("select ") + c.expr);
        ASSERT_TRUE(out) << c.expr << ": " << out.error().message;
        auto v = out->result->cell(0, 0);
        // Checked before the value is used, because reading an absent cell would be undefined
        // behaviour. The empty string case passes here: empty text is still a value.
        ASSERT_TRUE(v) << c.expr;
        EXPECT_EQ(*v, c.text) << c.expr;
        EXPECT_EQ(out->result->kinds[0], c.kind) << c.expr;
    }
    auto null = query(s, "select NULL::int, ''");
    // NULL and the empty string must stay distinct: the first cell has no value, the second has an
    // empty one.
    EXPECT_FALSE(null->result->cell(0, 0));
    EXPECT_EQ(null->result->cell(0, 1), "");

    ASSERT_TRUE(query(s, "create type mood as enum ('sad', 'happy')"));
    // An enum value shows its label, not its position in the type.
    EXPECT_EQ(cell(s, "select 'happy'::mood"), "happy");
    auto u = query(s, "select union_value(num := 2)::union(num int, str varchar)");
    ASSERT_TRUE(u) << u.error().message;
    // A union shows the value of its active member alone, without the tag num.
    EXPECT_EQ(u->result->cell(0, 0), "2");
}

TEST_F(DuckTest, TimeStampsWithTimeZoneFollowTheSessionZone) {
    auto s = open(cfg(tmp / "z.duckdb"));
    // The instant is 04:07:08.5 in UTC. Kolkata adds 5:30 and shows 09:37:08.5; New York takes off
    // 5 hours, which also moves the date back to March 4.
    struct Case {
        const char* zone;
        const char* text;
    } cases[] = {
        {"UTC", "2024-03-05 04:07:08.500+00:00"},
        {"Asia/Kolkata", "2024-03-05 09:37:08.500+05:30"},
        {"America/New_York", "2024-03-04 23:07:08.500-05:00"},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(query(s, std::string("set TimeZone = '") + c.zone + "'"));
        EXPECT_EQ(cell(s, "select timestamptz '2024-03-05 06:07:08.5+02:00'"), c.text) << c.zone;
        // Values nested in a list take another path to text than a plain column, and the zone must
        // reach them too.
        EXPECT_EQ(cell(s, "select [timestamptz '2024-03-05 06:07:08.5+02:00']"), std::string("[") + c.text + "]") << c.zone;
    }
    // Summer time changes the offset.
    ASSERT_TRUE(query(s, "set TimeZone = 'Europe/Paris'"));
    // Both inputs are 12:00 UTC. July gives 14:00 with +02:00 and January 13:00 with +01:00, so
    // the offset has to be found for the instant of each value, not once per session.
    EXPECT_EQ(cell(s, "select timestamptz '2024-07-01 12:00:00+00'"), "2024-07-01 14:00:00+02:00");
    EXPECT_EQ(cell(s, "select timestamptz '2024-01-01 12:00:00+00'"), "2024-01-01 13:00:00+01:00");
}

TEST_F(DuckTest, CancelHandleInterruptsALongQuery) {
    auto shared = std::make_shared<Session>(Session::DuckDb{std::make_shared<duckdb::DuckSession>(open(cfg(tmp / "c.duckdb")))});
    CancelHandle h = shared->cancel_handle();
    // The query must run as a future so that the test thread is free to cancel it. Its range is
    // far too long to finish by itself, so an end can only come from the interrupt.
    auto fut = rt::spawn_future(runtime, run_query(shared, "select count(*) from range(100000000000) a", 10));
    // A single cancel could arrive before the statement starts and be lost, since cancelling an
    // idle session has no later effect. The helper therefore gets both the cancel and the future
    // to watch.
    ASSERT_TRUE(test_wait::cancel_until_ready([&] { EXPECT_TRUE(rt::block_on(runtime, h.cancel())->has_value()); }, fut));
    auto r = fut.get();
    ASSERT_TRUE(r);
    // The runtime's layer succeeded, so it is the query itself that reports the cancel.
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind, DbErrorKind::Cancelled);
    EXPECT_TRUE(r->error().message.starts_with("Cancelled (")) << r->error().message;
    // The session stays usable.
    auto again = rt::block_on(runtime, run_query(shared, "select 42", 10));
    // An interrupt ends the statement, not the connection, so the same session must answer again.
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->result->cell(0, 0), "42");
}

TEST_F(DuckTest, SessionsOfOneFileRunSideBySide) {
    auto a = std::make_shared<Session>(Session::DuckDb{std::make_shared<duckdb::DuckSession>(open(cfg(tmp / "p.duckdb")))});
    auto b = open(cfg(tmp / "p.duckdb"));
    auto slow = rt::spawn_future(runtime, run_query(a, "select count(*) from range(100000000000) a", 10));
    // It runs on a blocking thread before the other session is asked.
    ASSERT_TRUE(test_wait::within_a_minute([&] {
        // An empty queue alone could also mean that nothing has been posted yet. More threads than
        // idle ones shows that one of them is at work.
        return runtime.blocking_queued() == 0 && runtime.blocking_threads() > runtime.blocking_idle();
    }));
    // The other session answers while the first one is busy.
    EXPECT_EQ(cell(b, "select 5"), "5");
    // A wait of zero seconds only asks for the state: the slow query must still be running after
    // the other session answered, or the two did not overlap.
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    CancelHandle h = a->cancel_handle();
    // The slow query has to be stopped before the test ends, as it would otherwise keep its
    // blocking thread busy.
    ASSERT_TRUE(test_wait::cancel_until_ready([&] { EXPECT_TRUE(rt::block_on(runtime, h.cancel())->has_value()); }, slow));
    auto r = slow.get();
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error().kind, DbErrorKind::Cancelled);
}

TEST_F(DuckTest, CancelOnAnIdleSessionLeavesTheNextQueryAlone) {
    auto s = std::make_shared<Session>(Session::DuckDb{std::make_shared<duckdb::DuckSession>(open(cfg(tmp / "idle.duckdb")))});
    // With nothing running, a cancel still reports success and must not leave a pending interrupt
    // that hits the next statement.
    EXPECT_TRUE(rt::block_on(runtime, s->cancel_handle().cancel())->has_value());
    auto r = rt::block_on(runtime, run_query(s, "select 1", 10));
    ASSERT_TRUE(r && *r) << (r && !*r ? r->error().message : "");
}

TEST_F(DuckTest, CancelAfterTheSessionIsGoneDoesNothing) {
    CancelHandle h;
    {
        auto s = std::make_shared<Session>(Session::DuckDb{std::make_shared<duckdb::DuckSession>(open(cfg(tmp / "g.duckdb")))});
        // The handle is taken while the session lives and used after the block has dropped it, as
        // happens when a user cancels just as a tab closes.
        h = s->cancel_handle();
    }
    auto copy = h;
    // A copy and the original are both tried, because a handle can be passed around and used more
    // than once.
    EXPECT_TRUE(rt::block_on(runtime, copy.cancel())->has_value());
    EXPECT_TRUE(rt::block_on(runtime, h.cancel())->has_value());
}

TEST_F(DuckTest, UnusableAfterAnAbnormalEnd) {
    auto s = open(cfg(tmp / "u.duckdb"));
    // An exception that escapes the callback does not reach the caller. It comes back as error
    // text, and the session is marked unusable, since the state in which the connection was left
    // is unknown.
    auto boom = run(duckdb::with(s, [](duckdb_connection) -> std::expected<int, std::string> {
        throw std::runtime_error("boom");
    }));
    ASSERT_FALSE(boom);
    EXPECT_NE(boom.error().find("boom"), std::string::npos);
    EXPECT_FALSE(s.usable());
    // Later operations are refused with a fixed message, whether they list schemas or run SQL. The
    // query reports kind Other, which keeps this apart from an error in the user's statement.
    auto schemas = run(duckdb::list_schemas(s, false));
    ASSERT_FALSE(schemas);
    EXPECT_EQ(schemas.error(), "DuckDB connection is unusable");
    auto q = query(s, "select 1");
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().kind, DbErrorKind::Other);
    EXPECT_EQ(q.error().message, "DuckDB connection is unusable");
}

TEST_F(DuckTest, ApplyUpdatesChecksOneRowEach) {
    auto s = open(cfg(tmp / "e.duckdb"));
    ASSERT_TRUE(query(s, "create table t(id int primary key, v text); insert into t values (1,'a'),(2,'b'),(3,'c')"));

    // Each update must change exactly one row, and on success the call returns how many were
    // applied.
    auto three =
        run(duckdb::apply_updates(s, ungated_writes({"update t set v='x' where id=1", "update t set v='y' where id=2",
                                                     "update t set v='z' where id=3"})));
    ASSERT_TRUE(three) << three.error();
    EXPECT_EQ(*three, 3u);

    auto none = run(
        duckdb::apply_updates(s, ungated_writes({"update t set v='q' where id=1", "update t set v='q' where id=9"})));
    ASSERT_FALSE(none);
    // The first update matched its row, but id 9 does not exist, so the batch fails as a whole.
    // Row 1 still holds 'x' from the previous batch and not 'q', which proves the rollback.
    EXPECT_EQ(none.error(), not_one_row(0, "update t set v='q' where id=9"));
    EXPECT_EQ(cell(s, "select v from t where id=1"), "x");

    auto many = run(duckdb::apply_updates(s, ungated_writes({"update t set v='m'"})));
    ASSERT_FALSE(many);
    // Too many rows is as wrong as none: without a WHERE the update hits all three, and the
    // message carries that count.
    EXPECT_EQ(many.error(), not_one_row(3, "update t set v='m'"));

    auto bad = run(duckdb::apply_updates(s, ungated_writes({"update nowhere set v=1"})));
    ASSERT_FALSE(bad);
    // When DuckDB rejects a statement, its text is added after the engine's message, so the user
    // can tell which edit of the batch failed.
    EXPECT_TRUE(bad.error().ends_with("\nupdate nowhere set v=1")) << bad.error();

    auto empty = run(duckdb::apply_updates(s, ungated_writes({})));
    ASSERT_TRUE(empty);
    // An empty batch is a success with a count of 0.
    EXPECT_EQ(*empty, 0u);
    // Nothing was left open: a new transaction can begin.
    EXPECT_TRUE(query(s, "begin; rollback"));
}

TEST_F(DuckTest, RunInTransactionCountsAndRollsBack) {
    auto s = open(cfg(tmp / "t.duckdb"));
    ASSERT_TRUE(query(s, "create table t(a int)"));
    // Shared ownership lets a caller read the counter while the task is still running.
    auto progress = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto r = run(duckdb::run_in_transaction(
        s,
        ungated_writes({"insert into t values (1)", "insert into t values (2); insert into t values (3)",
                        "insert into nowhere values (1)"}),
        progress));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("nowhere"), std::string::npos);
    // Progress counts finished entries, not single statements: the second entry holds two inserts
    // and counts once, and the third fails, which leaves 2. The rollback does not wind the counter
    // back.
    EXPECT_EQ(progress->load(), 2u);
    // All three inserts that had worked are gone, including both from the entry with two
    // statements.
    EXPECT_EQ(cell(s, "select count(*) from t"), "0");
    EXPECT_TRUE(query(s, "begin; rollback"));

    // The progress counter is optional, and a run without failures is committed.
    ASSERT_TRUE(run(duckdb::run_in_transaction(s, ungated_writes({"insert into t values (1)"}), nullptr)));
    EXPECT_EQ(cell(s, "select count(*) from t"), "1");
}

TEST_F(DuckTest, SchemasVersionStringsAndLists) {
    auto s = open(cfg(tmp / "q.duckdb"));
    ASSERT_TRUE(query(s, "create schema quilvane; create schema zeta; create schema alpha"));
    auto hidden = run(duckdb::list_schemas(s, false));
    ASSERT_TRUE(hidden);
    // The order is main first and then by name, although zeta was created before alpha. Without
    // the flag quilvane is left out; with it, the schema is listed.
    EXPECT_EQ(*hidden, (std::vector<std::string>{"main", "alpha", "zeta"}));
    auto all = run(duckdb::list_schemas(s, true));
    EXPECT_EQ(all->front(), "main");
    EXPECT_NE(std::find(all->begin(), all->end(), "quilvane"), all->end());

    auto v = run(duckdb::server_version(s));
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->starts_with("DuckDB v")) << *v;

    auto lists = run(duckdb::with(s, [](duckdb_connection c) {
        return duckdb::name_lists(c, "select * from (values (['a, b', 'c', NULL]), ([]::varchar[])) t(l)", {});
    }));
    ASSERT_TRUE(lists) << lists.error().message;
    // The element "a, b" contains the separator of DuckDB's list text, so splitting that text
    // would yield two names. The lists are read element by element instead; a NULL element becomes
    // an empty string and an empty list an empty vector.
    EXPECT_EQ(*lists, (std::vector<std::vector<std::string>>{{"a, b", "c", ""}, {}}));

    // Two values for one placeholder are refused with kind Other, unlike a plain SQL error.
    auto wrong = run(duckdb::with(s, [](duckdb_connection c) {
        return duckdb::strings(c, "select ?::varchar", {"a", "b"});
    }));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, DbErrorKind::Other);
    // The value is bound as a parameter, not pasted into the SQL, so it needs no quotes.
    auto bound = run(duckdb::with(s, [](duckdb_connection c) { return duckdb::strings(c, "select ?::varchar || '!'", {"hi"}); }));
    ASSERT_TRUE(bound);
    EXPECT_EQ(*bound, std::vector<std::string>{"hi!"});
}

TEST_F(DuckTest, LoadBesideInTheSessionsPlaceWithItsSettings) {
    auto c = cfg(tmp / "l.duckdb");
    // The zone is set by the init SQL, not by a later query, so the test shows that a connection
    // made beside the session has those settings as well.
    c.init_sql = "SET TimeZone = 'Asia/Kolkata'";
    auto s = handle(open(c));
    ASSERT_EQ(cell(s, "CREATE SCHEMA other; USE other; SELECT 1"), "1");
    auto b = beside(s);
    ASSERT_TRUE(b);
    // USE moved the session away from its starting schema. A connection that only opened the same
    // file would begin in main, and unqualified table names would mean something else there.
    EXPECT_EQ(cell(b, "SELECT current_database() || '.' || current_schema()"),
              cell(s, "SELECT current_database() || '.' || current_schema()"));
    EXPECT_EQ(cell(b, "SELECT current_schema()"), "other");
    EXPECT_EQ(cell(b, "SELECT current_setting('TimeZone')"), "Asia/Kolkata");

    // The other engines load one transaction at a time on their session.
    config::ConnectionConfig lc = cfg(tmp / "l.sqlite", "lite");
    lc.driver = config::Driver::Sqlite;
    // The general connect is used here, since the fixture's open makes DuckDB sessions only.
    auto opened = run(connect(lc, ""));
    ASSERT_TRUE(opened) << opened.error().message;
    auto lite = std::make_shared<Session>(std::move(*opened));
    // An empty handle, not an error, tells the caller to load on the session itself.
    EXPECT_FALSE(beside(lite));
    RowLoad rows{"", "t", {"k"}, {{"1"}}};
    // Commit::Later is rejected as a request, before the missing table t could matter: the error
    // speaks of the engine and not of the table.
    auto r = run(load_rows(lite, {}, std::move(rows), nullptr, {}, Commit::Later));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Rows are left uncommitted only in DuckDB");
}

TEST_F(DuckTest, LoadsLeftOpenEndAsTheCallerSays) {
    auto s = handle(open(cfg(tmp / "o.duckdb")));
    ASSERT_EQ(cell(s, "CREATE SCHEMA other; CREATE TABLE other.t (k INTEGER PRIMARY KEY, v VARCHAR); SELECT 1"), "1");
    auto count = [&] { return cell(s, "SELECT count(*) FROM other.t"); };
    // Two connections are needed, because a connection holds one transaction at a time and the
    // last part keeps two loads open together.
    auto a = beside(s), b = beside(s);

    // Left open: nobody else sees the rows until the commit.
    ASSERT_TRUE(load(a, {"1", "2"}, Commit::Later));
    // The count comes from the session, a different connection, so it shows the committed state
    // only.
    EXPECT_EQ(count(), "0");
    ASSERT_TRUE(run(end_load(a, true)));
    EXPECT_EQ(count(), "2");

    // Rolled back by the caller, or by the connection closing.
    ASSERT_TRUE(load(a, {"3"}, Commit::Later));
    ASSERT_TRUE(run(end_load(a, false)));
    ASSERT_TRUE(load(b, {"4"}, Commit::Later));
    // This handle is the connection's only owner, so resetting it closes the connection with its
    // transaction still open, which discards key 4.
    b.reset();
    EXPECT_EQ(count(), "2");
    EXPECT_EQ(cell(s, "INSERT INTO other.t VALUES (3, 'x'), (4, 'y'); SELECT count(*) FROM other.t"), "4");

    // Two open loads of one key: the second commit fails and keeps nothing.
    b = beside(s);
    ASSERT_TRUE(load(a, {"5", "6"}, Commit::Later));
    // Key 6 is already pending in the other open load. Neither transaction sees the other's rows,
    // so both loads succeed and the conflict shows only at the commit.
    ASSERT_TRUE(load(b, {"7", "6"}, Commit::Later));
    ASSERT_TRUE(run(end_load(a, true)));
    auto clash = run(end_load(b, true));
    ASSERT_FALSE(clash);
    EXPECT_TRUE(clash.error().contains("duplicate key")) << clash.error();
    // Keys 5 and 6 come from the first commit. Key 7 is missing although it had no rival, because
    // the failed commit drops its whole transaction.
    EXPECT_EQ(cell(s, "SELECT string_agg(k::VARCHAR, ',' ORDER BY k) FROM other.t"), "1,2,3,4,5,6");
    // The failed connection is ready for the next load.
    ASSERT_TRUE(load(b, {"7"}, Commit::Now));
    // The load works only if the failed commit also ended its transaction, and 7 can be inserted
    // since nothing of it had stayed behind.
    EXPECT_EQ(count(), "7");
}

// The last release closes (and checkpoints) the database on the blocking
// pool, whatever thread lets it go: with the pool's only thread busy, the
// close waits for it, and an open of the same file waits for the close.
TEST(DuckClose, LastReleaseClosesOnTheBlockingPool) {
    peers::TempDir tmp;
    auto path = tmp / "c.duckdb";
    // DuckDB keeps its write-ahead log next to the database file and removes it on a clean
    // checkpoint, so the presence of this file shows whether the close has happened.
    fs::path wal = path.string() + ".wal";
    // With a single blocking thread, one parked job holds up all blocking work, which makes the
    // order of close and open visible.
    rt::Runtime r(rt::Options{.max_blocking = 1});
    config::ConnectionConfig cfg;
    cfg.id = "c";
    cfg.driver = config::Driver::DuckDb;
    cfg.path = path.string();
    cfg.create_if_missing = true;
    auto s = rt::block_on(r, duckdb::connect(cfg, ""));
    ASSERT_TRUE(s && *s);
    auto made = rt::block_on(r, duckdb::run_query(**s, ungated("create table t(x int); insert into t values (5)"), 10));
    ASSERT_TRUE(made && *made);
    ASSERT_TRUE(fs::exists(wal));  // not checkpointed until the close

    // If an assertion ends the test early, destroying the promise also makes the future ready. It
    // is declared after the runtime and so destroyed before it, which frees the parked thread
    // before the runtime is torn down.
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<bool> busy{false};
    // The job takes the future by value but busy by reference. It touches busy only before it
    // waits on the gate, and the test does not go on until it has seen the flag set.
    r.post_blocking([gate, &busy] {
        busy = true;
        gate.wait();
    });
    while (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Let the session go on a worker, as a finished task does.
    auto release = [](std::unique_ptr<duckdb::DuckSession> last) -> asio::awaitable<bool> {
        last.reset();
        co_return true;
    };
    // The session is moved out of s, so the coroutine's pointer is the last owner and its reset is
    // the last release. The call must return although the blocking thread is taken: a close on the
    // worker itself would remove the log at once.
    ASSERT_TRUE(rt::block_on(r, release(std::make_unique<duckdb::DuckSession>(std::move(**s)))));
    // The instance leaves the count on release, not when the close is done, so 0 does not mean
    // that the file is free yet.
    EXPECT_EQ(duckdb::live_instances(), 0u);
    EXPECT_TRUE(fs::exists(wal));  // the close waits for the blocking thread

    // The open is started while the thread is still parked, and only then is the gate opened. That
    // puts it in competition with the waiting close, and it must come second.
    auto reopened = rt::spawn_future(r, duckdb::connect(cfg, ""));
    go.set_value();
    auto again = reopened.get();
    ASSERT_TRUE(again && *again);
    EXPECT_FALSE(fs::exists(wal));  // checkpointed by the close before the open
    auto x = rt::block_on(r, duckdb::run_query(**again, ungated("select x from t"), 10));
    ASSERT_TRUE(x && *x && (*x)->result);
    EXPECT_EQ((*x)->result->cell(0, 0), "5");
}

// Another process holds the file: DuckDB's lock refuses the open.
TEST(DuckLock, FileHeldByAnotherProgram) {
    peers::TempDir tmp;
    auto path = tmp / "held.duckdb";
    // One pipe carries the child's report that it holds the file, the other keeps the child alive
    // until the parent has tried its own open.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must drop its own copy of the write end. While it held one, its read below
        // would never see the end of the pipe and the child would hang.
        close(release[1]);
        duckdb_database held;
        char c = duckdb_open(path.c_str(), &held) == DuckDBSuccess ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);  // until the parent closes its end
        // Leaves without running destructors or exit handlers, so the child neither deletes the
        // temporary folder that the parent still uses nor goes on with the other tests.
        _exit(0);
    }
    close(release[0]);
    char c = 0;
    // Blocks until the child has reported, so the lock is in place before the parent tries the
    // file.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    config::ConnectionConfig cfg;
    cfg.id = "held";
    cfg.driver = config::Driver::DuckDb;
    cfg.path = path.string();
    // Called directly on this thread, so the test that forks needs no runtime of its own.
    auto r = duckdb::connect_blocking(cfg, "");
    // Closing the last write end lets the child's read return and the child exit. It comes before
    // the assertions on the result, so a failed one cannot leave the child waiting.
    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(r);
    std::string prefix = "Cannot open " + fs::weakly_canonical(path).string() + ": another program has it open (";
    EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
    EXPECT_TRUE(r.error().ends_with(")"));
}

TEST(DuckStatements, VerbsAndReturning) {
    // The verb is the first keyword of the statement proper, in upper case: leading comments and
    // WITH lists are skipped, with or without column names, MATERIALIZED or RECURSIVE. A statement
    // that opens with a parenthesis has an empty verb. EXPLAIN stays EXPLAIN whatever it wraps,
    // and the word returning inside a string literal does not count as the clause.
    struct Case {
        const char* sql;
        const char* verb;
        bool returning;
    } cases[] = {
        {"select 1", "SELECT", false},
        {"  insert into t values (1) returning a", "INSERT", true},
        {"with a as (select 1), b(x) as materialized (select 2) update t set v = 1", "UPDATE", false},
        {"with recursive r as (select 1 union all select 1 from r) select * from r", "SELECT", false},
        {"(select 1)", "", false},
        {"-- c\nCreate table t(a int)", "CREATE", false},
        {"select 'returning' from t", "SELECT", false},
        {"explain analyze create table t2 as select 1", "EXPLAIN", false},
        {"EXPLAIN (ANALYZE, FORMAT JSON) DELETE FROM t", "EXPLAIN", false},
    };
    for (auto& c : cases) {
        auto st = duckdb::statements(c.sql);
        ASSERT_EQ(st.size(), 1u) << c.sql;
        EXPECT_EQ(st[0].verb, c.verb) << c.sql;
        EXPECT_EQ(st[0].has_returning, c.returning) << c.sql;
    }
    // The part between the semicolons holds only a comment and is dropped, which leaves the two
    // selects.
    EXPECT_EQ(duckdb::statements("select 1; -- only a comment\n; select 2").size(), 2u);
    for (auto v : {"SET", "USE", "CHECKPOINT", "DEALLOCATE", "COMMENT"}) EXPECT_TRUE(duckdb::is_command(v)) << v;
    // The check is case-sensitive and expects the upper-case form that statements produces, so
    // "set" does not match. An empty verb is no command either.
    for (auto v : {"SELECT", "set", "PRAGMA", ""}) EXPECT_FALSE(duckdb::is_command(v)) << v;
}

TEST(DuckErrors, InterruptIsCancelled) {
    // The kind is worked out from DuckDB's message: an interrupt becomes Cancelled, with the
    // original text kept in brackets, and a catalog error stays Sql.
    auto e = duckdb::err("INTERRUPT Error: Interrupted!");
    EXPECT_EQ(e.kind, DbErrorKind::Cancelled);
    EXPECT_EQ(e.message, "Cancelled (INTERRUPT Error: Interrupted!)");
    EXPECT_EQ(duckdb::err("Catalog Error: x").kind, DbErrorKind::Sql);
}

}  // namespace

// The longest values of each column come with the result, measured in fetched
// order, for a small result and for one large enough to be measured apart.
TEST_F(DuckTest, RunQueryMeasuresTheLongestValues) {
    auto s = std::make_shared<Session>(Session::DuckDb{std::make_shared<duckdb::DuckSession>(open(cfg(tmp / "m.duckdb")))});
    for (int rows : {500, 30000}) {
        SCOPED_TRACE(rows);
        // The length of s is i % 97, so it runs from 0 to 96 and starts again every 97 rows. The
        // other columns bring the result to five, so that measuring is checked by column.
        auto sql = "select i, repeat('x', (i % 97)::integer) as s, i as a, i as b, i as c from range(" +
                   std::to_string(rows) + ") t(i)";
        // The limit lies above both row counts, so no row is cut off and the measured total can
        // equal the row count.
        auto r = rt::block_on(runtime, run_query(s, sql, 100000));
        ASSERT_TRUE(r && *r);
        const ResultSet& res = *(*r)->result;
        ASSERT_EQ(res.longest.rows, res.row_count());
        ASSERT_EQ(res.longest.columns.size(), 5u);
        const auto& col = res.longest.columns[1];
        // Only the top three values are kept, though 500 rows already reach 96 characters five
        // times, at rows 96, 193, 290, 387 and 484.
        ASSERT_EQ(col.count, 3);
        // Equal lengths never displace an earlier value.
        EXPECT_EQ(col.top[0].chars, 96u);
        // Length 96 first appears at row 96 and returns every 97 rows. Since ties keep the earlier
        // value, the winners are 96, 193 and 290 for both sizes; measuring parts of the large
        // result out of order would show up here.
        EXPECT_EQ(col.top[0].row, 96u);
        EXPECT_EQ(col.top[1].row, 193u);
        EXPECT_EQ(col.top[2].row, 290u);
    }
}
