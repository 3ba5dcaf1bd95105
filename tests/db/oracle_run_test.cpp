// Statements, queries and scripts on an Oracle session against the
// SQL-answering fake server.
#include <gtest/gtest.h>

#include "db/oracle.h"
#include "db/oracle_testing.h"

#include <algorithm>
#include "support/ungated.h"

using namespace db::oracle;
using oracle_sql_fake::Call;
namespace fake = oracle_sql_fake;
using db::DbErrorKind;

namespace {

// The first number is the column's type: 2 comes out as Integer for ID and 1 as Text for NAME in
// SelectThenUpdateWithALimit.
const std::vector<fake::Column> kCols = {{"ID", 2, 22}, {"NAME", 1, 40}};

// A table of n rows: ID 1..n, NAME "n<i>".
fake::Rows numbered(std::size_t n) {
    fake::Rows r;
    r.columns = kCols;
    r.generated = n;
    // The index starts at 0, so index 249 makes the row {"250", "n250"}, the last one kept under a
    // limit of 250.
    r.generate = [](std::size_t i) { return fake::Row{std::to_string(i + 1), "n" + std::to_string(i + 1)}; };
    return r;
}

// What the tests compare of a request: the kind of call, its SQL and the number of rows it asked
// for. The defaulted equality lets whole vectors of these be compared, so the order and count of
// calls are checked too.
struct Seen {
    Call call;
    std::string sql;
    std::uint32_t rows;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << "{" << int(s.call) << ", " << s.sql << ", " << s.rows << "}";
}

// The requests after login, close-cursor calls left out.
std::vector<Seen> seen(const fake::Server& db) {
    std::vector<Seen> out;
    for (const auto& r : db.requests())
        if (r.call != Call::CloseCursors && r.call != Call::Logoff) out.push_back({r.call, r.sql, r.rows});
    return out;
}

// The script is taken by value so that it lives in the coroutine frame; the session is only
// referenced and must outlast the run.
asio::awaitable<std::expected<db::QueryOutcome, db::DbError>> run(OraSession& s, std::string script,
                                                                 std::size_t limit, bool commit) {
    co_return co_await run_script(s, ungated(std::move(script)), limit, commit);
}

class OracleRun : public ::testing::Test {
protected:
    rt::Runtime rt;
    fake::Server db;

    std::expected<db::QueryOutcome, db::DbError> script(std::string text, std::size_t limit = 1000,
                                                        bool commit = true) {
        // A callable that carries the arguments for with_session. It is not a coroutine itself:
        // run() copies the text into its own frame, so the task it returns does not lean on this
        // object.
        struct Body {
            std::string text;
            std::size_t limit;
            bool commit;
            asio::awaitable<std::expected<db::QueryOutcome, db::DbError>> operator()(OraSession& s) {
                return run(s, text, limit, commit);
            }
        };
        return oracle_testing::with_session(rt, db, Body{std::move(text), limit, commit});
    }
    // Comparing with an empty list makes gtest print the fake's complaints. Only the fixture's
    // server is covered; a test with a server of its own has to look at that one itself, as
    // PagingAndTheMoreFlag does.
    void TearDown() override { EXPECT_EQ(db.failures(), std::vector<std::string>{}); }
};

}  // namespace

TEST_F(OracleRun, SelectThenUpdateWithALimit) {
    db.on("SELECT id, name FROM t", numbered(1000));
    db.on("UPDATE t SET name = 'x' WHERE id < 8", fake::Affected{7});
    auto out = script("SELECT id, name FROM t;\nUPDATE t SET name = 'x' WHERE id < 8;", 250);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->messages,
              (std::vector<std::string>{"Statement 1: 250 rows (more not fetched)", "Statement 2: 7 rows affected"}));
    EXPECT_TRUE(out->notices.empty());
    ASSERT_TRUE(out->result);
    const auto& set = *out->result;
    EXPECT_EQ(set.columns, (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(set.kinds, (std::vector<db::ValueKind>{db::ValueKind::Integer, db::ValueKind::Text}));
    EXPECT_EQ(set.row_count(), 250u);
    EXPECT_EQ(set.cell(249, 0), "250");
    EXPECT_EQ(set.cell(249, 1), "n250");
    EXPECT_TRUE(set.more);
    EXPECT_EQ(set.dialect, Dialect::Oracle);
    // One entry per column; the entry read here holds the reason why the column can't be edited.
    ASSERT_EQ(set.edit.size(), 2u);
    EXPECT_EQ(std::get<std::string>(set.edit[1]), "editing Oracle results isn't supported yet");
    // The first call brings 100 rows and the next asks for 500, of which only enough to reach 250
    // are kept. The one-row fetch then asks whether the cursor has more, in line with "more not
    // fetched". The SELECT gets no COMMIT; the UPDATE gets one straight after it.
    EXPECT_EQ(seen(db), (std::vector<Seen>{{Call::Query, "SELECT id, name FROM t", 100},
                                           {Call::Fetch, "SELECT id, name FROM t", 500},
                                           {Call::Fetch, "SELECT id, name FROM t", 1},
                                           {Call::Execute, "UPDATE t SET name = 'x' WHERE id < 8", 1},
                                           {Call::Execute, "COMMIT", 1}}));
}

namespace {

// A session body from a coroutine function and its arguments (copied).
template <class F, class... A>
auto bound(F f, A... a) {
    // The lambda is no coroutine: it passes its copies on to f, so f must take them by value to
    // hold them in its own frame. A reference parameter would tie the running task to this
    // lambda's lifetime.
    return [f, ... a = std::move(a)](OraSession& s) { return f(s, a...); };
}

asio::awaitable<std::expected<Selected, db::DbError>> select_one(OraSession& s, std::string sql, std::size_t limit) {
    co_return co_await s.select(std::move(sql), limit);
}

// The first call's error (or "" when it worked), then the text of a query
// after it on the same session.
struct Recovery {
    std::string error;
    DbErrorKind kind = DbErrorKind::Other;
    std::string after;
};

enum class Via : std::uint8_t { Select, Exec };

asio::awaitable<Recovery> fail_then_query(OraSession& s, Via via, std::string sql) {
    Recovery out;
    if (via == Via::Select) {
        // The limit is far above the rows on offer, so paging goes on past the first 100 and
        // reaches a break placed there.
        auto r = co_await s.select(sql, 100000);
        if (!r) out.error = r.error().message, out.kind = r.error().kind;
    } else {
        auto r = co_await s.exec(sql);
        if (!r) out.error = r.error().message, out.kind = r.error().kind;
    }
    auto next = co_await s.rows("SELECT 1 FROM dual");
    // An error gives its text, a single row with a non-NULL first cell gives that cell, and
    // anything else gives "?", so an answer of the wrong shape can't pass for "1".
    out.after = !next ? next.error() : next->size() == 1 && (*next)[0][0] ? *(*next)[0][0] : "?";
    co_return out;
}

}  // namespace

TEST_F(OracleRun, PagingAndTheMoreFlag) {
    struct Case {
        std::size_t rows, limit;
        std::size_t kept;
        bool more;
        std::vector<std::uint32_t> fetches;  // after the first batch of 100
    };
    // Limit and table size decide the fetches after the first 100 rows. For 1234 rows, 100 + 500 +
    // 500 leaves 134, so a third fetch of 500 meets the end and no probe is needed. With 60 rows
    // and a limit of 50 the cursor has ended within the first batch, so nothing more is asked, yet
    // ten rows were dropped and more is true.
    const Case cases[] = {
        // The cursor reports more after a full batch; the probe finds none.
        {100, 100, 100, false, {1}},
        {250, 250, 250, false, {500}},
        {1000, 250, 250, true, {500, 1}},
        // A limit below the first batch drops rows: more, whatever follows.
        {60, 50, 50, true, {}},
        {100, 50, 50, true, {1}},
        {30, 50, 30, false, {}},
        {5, 0, 0, true, {}},
        {0, 0, 0, false, {}},
        {1234, 100000, 1234, false, {500, 500, 500}},
    };
    for (const auto& c : cases) {
        // A new server per case, so its request list holds this case's calls alone.
        fake::Server fresh;
        fresh.on("SELECT id, name FROM t", numbered(c.rows));
        auto r = oracle_testing::with_session(rt, fresh, bound(select_one, std::string("SELECT id, name FROM t"), c.limit));
        ASSERT_TRUE(r) << r.error().message;
        SCOPED_TRACE(std::to_string(c.rows) + " rows, limit " + std::to_string(c.limit));
        EXPECT_EQ(r->rows.size(), c.kept);
        EXPECT_EQ(r->more, c.more);
        // Skipped for zero kept rows, where kept - 1 would wrap round to the largest size_t.
        if (c.kept) {
            EXPECT_EQ(r->rows.cell(c.kept - 1, 1), "n" + std::to_string(c.kept));
        }
        std::vector<std::uint32_t> fetches;
        for (const auto& s : seen(fresh))
            if (s.call == Call::Fetch) fetches.push_back(s.rows);
        EXPECT_EQ(fetches, c.fetches);
        EXPECT_TRUE(fresh.failures().empty());
    }
}

TEST_F(OracleRun, CommitFollowsWritesAndBlocksOnlyWithTheFlag) {
    struct Case {
        const char* sql;
        bool commit;
        Call call;
        bool committed;
    };
    // A block or CALL may write, so it is committed like DML when the flag is set. CREATE and
    // ALTER TABLE get no COMMIT, as Oracle commits around DDL by itself, and ALTER SESSION changes
    // no data. No answer is registered for these: the fake accepts unknown statements that aren't
    // queries.
    const Case cases[] = {
        {"UPDATE t SET a = 1", true, Call::Execute, true},
        {"UPDATE t SET a = 1", false, Call::Execute, false},
        {"insert into t values (1)", true, Call::Execute, true},
        {"MERGE INTO t USING s ON (t.id = s.id) WHEN MATCHED THEN UPDATE SET t.a = s.a", true, Call::Execute, true},
        {"BEGIN p(1); END;", true, Call::Plsql, true},
        {"BEGIN p(1); END;", false, Call::Plsql, false},
        {"declare x number; begin x := 1; end;", true, Call::Plsql, true},
        {"CALL p(1)", true, Call::Plsql, true},
        {"CREATE TABLE t2 (a NUMBER)", true, Call::Execute, false},
        // The PL/SQL call sends ALTER SESSION flagged as plain SQL too.
        {"alter session set nls_language = 'GERMAN'", true, Call::Execute, false},
        {"ALTER TABLE t ADD b NUMBER", true, Call::Execute, false},
    };
    for (const auto& c : cases) {
        fake::Server fresh;
        auto out = oracle_testing::with_session(rt, fresh, bound(run, std::string(c.sql), std::size_t{10}, c.commit));
        ASSERT_TRUE(out) << out.error().message;
        std::vector<Seen> want{{c.call, c.sql, 1}};
        if (c.committed) want.push_back({Call::Execute, "COMMIT", 1});
        EXPECT_EQ(seen(fresh), want) << c.sql;
    }
}

TEST_F(OracleRun, QueriesAreFoundByTheirFirstKeyword) {
    const char* queries[] = {
        "SELECT*FROM t",
        "(SELECT id FROM t)",
        "/* rows */ SELECT id FROM t",
        "-- rows\nWITH a AS (SELECT 1 x FROM dual) SELECT x FROM a",
        "select id from t",
    };
    for (const char* q : queries) {
        fake::Server fresh;
        fresh.on([](std::string_view) { return true; }, numbered(3));
        auto out = oracle_testing::with_session(rt, fresh, bound(run, std::string(q), std::size_t{10}, true));
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(out->messages, std::vector<std::string>{"3 rows"}) << q;
        ASSERT_TRUE(out->result) << q;
        EXPECT_EQ(out->result->row_count(), 3u);
        EXPECT_EQ(seen(fresh).front().call, Call::Query) << q;
    }
    // ALTER SESSION shares the PL/SQL route, even with a comment between the words, while ALTER
    // SYSTEM doesn't. SELECTION shows that whole words are compared, not beginnings.
    EXPECT_EQ(route("  BEGIN NULL; END;"), Route::Plsql);
    EXPECT_EQ(route("ALTER /* x */ SESSION SET x = 1"), Route::Plsql);
    EXPECT_EQ(route("ALTER SYSTEM FLUSH SHARED_POOL"), Route::Execute);
    EXPECT_EQ(route("SELECTION"), Route::Execute);
    EXPECT_EQ(first_keyword("/* a */ -- b\n ( update t set a = 1"), "UPDATE");
    EXPECT_EQ(first_keyword("  "), "");
}

TEST(OraclePlaceholders, FoundOutsideStringsAndComments) {
    struct Case {
        const char* sql;
        std::optional<std::string> found;
    };
    // What is found keeps its colon and quotes. The hard ones: the apostrophe inside q'[...]'
    // doesn't end the string, := is an assignment, and :NEW in a trigger names the row being
    // changed, not a value to bind.
    const Case cases[] = {
        {"SELECT * FROM t WHERE id = :id", ":id"},
        {"SELECT * FROM t WHERE id = :1", ":1"},
        {"UPDATE t SET a = :\"Val\"", ":\"Val\""},
        {"BEGIN :r := f(1); END;", ":r"},
        {"SELECT ':id' FROM dual", std::nullopt},
        {"SELECT q'[it's :id]' FROM dual", std::nullopt},
        {"SELECT 1 FROM dual -- :id", std::nullopt},
        {"SELECT /* :id */ 1 FROM dual", std::nullopt},
        {"SELECT \":id\" FROM t", std::nullopt},
        {"DECLARE x NUMBER; BEGIN x := 1; END;", std::nullopt},
        {"SELECT TO_CHAR(SYSDATE, 'HH24:MI:SS') FROM dual", std::nullopt},
        {"CREATE OR REPLACE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN :NEW.id := 1; END;", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(placeholder(c.sql), c.found) << c.sql;
}

TEST_F(OracleRun, APlaceholderIsRefusedBeforeAnythingIsSent) {
    db.on("SELECT 1 FROM dual", fake::Rows{{{"1", 2, 22}}, {{"1"}}});
    auto out = script("SELECT 1 FROM dual;\nUPDATE t SET a = 1 WHERE id = :id", 10);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message,
              "Statement 2: The statement has the bind placeholder :id, and the console sends no bind values: "
              "write the value into the SQL");
    for (const auto& s : db.sql()) EXPECT_EQ(s.find(":id"), std::string::npos);
}

TEST_F(OracleRun, ABreakGivesTheErrorAndTheSessionGoesOn) {
    fake::Rows breaks_at_once = numbered(10);
    breaks_at_once.break_at = 0;
    fake::Rows breaks_while_paging = numbered(1000);
    // The first batch of 100 gets through and the break hits a later fetch; with 0 the query call
    // itself is hit. Both ways must leave the session usable.
    breaks_while_paging.break_at = 100;
    db.on("SELECT 1 FROM dual", fake::Rows{{{"1", 2, 22}}, {{"1"}}});
    db.on("SELECT a FROM slow", breaks_at_once);
    db.on("SELECT a FROM paged", breaks_while_paging);
    db.on("UPDATE slow SET a = 1", fake::Break{});
    db.on("BEGIN slow; END;", fake::Break{});
    struct Case {
        Via via;
        const char* sql;
    };
    const Case cases[] = {
        {Via::Select, "SELECT a FROM slow"},
        {Via::Select, "SELECT a FROM paged"},
        {Via::Exec, "UPDATE slow SET a = 1"},
        {Via::Exec, "BEGIN slow; END;"},
    };
    for (const auto& c : cases) {
        auto r = oracle_testing::with_session(rt, db, bound(fail_then_query, c.via, std::string(c.sql)));
        EXPECT_EQ(r.error, "ORA-01013: user requested cancel of current operation") << c.sql;
        // ORA-01013 is reported as Cancelled, so callers can tell a stop from a failed statement.
        EXPECT_EQ(r.kind, DbErrorKind::Cancelled) << c.sql;
        EXPECT_EQ(r.after, "1") << c.sql;
    }
}

TEST_F(OracleRun, ABreakInAScriptIsAnErrorNotZeroRows) {
    db.on("UPDATE slow SET a = 1", fake::Break{});
    auto out = script("UPDATE slow SET a = 1");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "ORA-01013: user requested cancel of current operation");
    EXPECT_EQ(out.error().kind, DbErrorKind::Cancelled);
    // Taken for a success with zero rows, the broken UPDATE would be followed by a COMMIT.
    for (const auto& s : db.sql()) EXPECT_NE(s, "COMMIT");
}

TEST_F(OracleRun, ALostConnectionMarksTheSessionClosed) {
    db.on("UPDATE t SET a = 1", fake::Hangup{});
    // The defaults are the opposite of what is expected, so a body that never filled them in would
    // fail the test.
    struct Out {
        DbErrorKind kind = DbErrorKind::Other;
        bool live = true;
    };
    auto body = [](OraSession& s) -> asio::awaitable<Out> {
        auto r = co_await s.exec("UPDATE t SET a = 1");
        co_return Out{r ? DbErrorKind::Other : r.error().kind, s.is_live()};
    };
    auto out = oracle_testing::with_session(rt, db, body);
    EXPECT_EQ(out.kind, DbErrorKind::ConnectionLost);
    EXPECT_FALSE(out.live);
}

TEST_F(OracleRun, ScriptMessages) {
    db.on("SELECT name FROM one", fake::Rows{{{"NAME", 1, 40}}, {{"a"}}});
    db.on("SELECT id, name FROM t", numbered(3));
    db.on("UPDATE t SET a = 1 WHERE 1 = 0", fake::Affected{0});
    db.on("INSERT INTO t SELECT * FROM t", fake::Affected{1});
    struct Case {
        const char* script;
        bool commit;
        std::vector<std::string> lines;
        std::optional<std::size_t> result_rows;
    };
    // The "Statement n:" prefix appears only when the script holds more than one statement. One
    // row is written "1 row", a statement without a count gives its first keyword and "completed",
    // and a script of blanks and comments gives no line at all. The result stays that of the
    // SELECT even when another statement follows.
    const Case cases[] = {
        {"SELECT name FROM one", true, {"1 row"}, 1},
        {"SELECT id, name FROM t;\nCREATE TABLE x (a NUMBER);", true,
         {"Statement 1: 3 rows", "Statement 2: CREATE completed"}, 3},
        {"UPDATE t SET a = 1 WHERE 1 = 0", false, {"0 rows affected"}, std::nullopt},
        {"WITH q AS (SELECT 1 FROM dual) SELECT id, name FROM t;\nINSERT INTO t SELECT * FROM t", true,
         {"Statement 1: 3 rows", "Statement 2: 1 row affected"}, 3},
        {"BEGIN NULL; END;\n/\n", true, {"BEGIN completed"}, std::nullopt},
        {"  \n-- nothing\n", true, {}, std::nullopt},
    };
    db.on("WITH q AS (SELECT 1 FROM dual) SELECT id, name FROM t", numbered(3));
    for (const auto& c : cases) {
        auto out = script(c.script, 100, c.commit);
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(out->messages, c.lines) << c.script;
        // Turned into an optional so that no result set and an empty one stay distinct.
        EXPECT_EQ(out->result ? std::optional<std::size_t>(out->result->row_count()) : std::nullopt, c.result_rows)
            << c.script;
    }
}

TEST_F(OracleRun, AFailingStatementStopsTheScript) {
    db.on("DELETE FROM missing", fake::Fail{});
    auto out = script("UPDATE t SET a = 1;\nDELETE FROM missing;\nUPDATE t SET b = 2");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "Statement 2: ORA-00942: table or view does not exist");
    EXPECT_EQ(out.error().kind, DbErrorKind::Sql);
    // Each write is committed before the next statement starts, so the first UPDATE stays in place
    // when the DELETE fails, and the third statement is never sent.
    EXPECT_EQ(db.sql(), (std::vector<std::string>{"UPDATE t SET a = 1", "COMMIT", "DELETE FROM missing"}));
}

TEST_F(OracleRun, RowsGiveTextCellsOrTheMessage) {
    db.on("SELECT a, b FROM t", fake::Rows{{{"A", 1, 10}, {"B", 2, 22}}, {{"x", nullptr}, {nullptr, "-1.5"}}});
    auto body = [](OraSession& s) -> asio::awaitable<std::pair<TextRows, std::string>> {
        auto ok = co_await s.rows("SELECT a, b FROM t");
        auto bad = co_await s.rows("SELECT a FROM missing");
        co_return std::pair{ok ? *ok : TextRows{}, bad ? std::string() : bad.error()};
    };
    auto [rows, message] = oracle_testing::with_session(rt, db, body);
    // A NULL becomes nullopt, not an empty string, and numbers stay text.
    EXPECT_EQ(rows, (TextRows{{"x", std::nullopt}, {std::nullopt, "-1.5"}}));
    EXPECT_EQ(message, "ORA-00942: table or view does not exist");
}

TEST_F(OracleRun, LobCellsAreReadOut) {
    // Three locators with different fill bytes, so the fake can tell them apart. Only the first
    // two get contents; reading through the third fails with ORA-22922.
    fake::Bytes clob_loc(40, 7), blob_loc(40, 9), lost_loc(40, 11);
    db.lob(clob_loc, {'l', 'o', 'n', 'g', ' ', 't', 'e', 'x', 't'});
    db.lob(blob_loc, {0xCA, 0xFE});
    namespace ttc = oracle_fake::ttc;
    db.on("SELECT c, b FROM docs",
          fake::Rows{{{"C", 112, 4000}, {"B", 113, 4000}},
                     {{fake::Raw{ttc::lob(9, clob_loc)}, fake::Raw{ttc::lob(2, blob_loc)}},
                      {fake::Raw{ttc::lob(5, lost_loc)}, nullptr}}});
    auto r = oracle_testing::with_session(rt, db, bound(select_one, std::string("SELECT c, b FROM docs"), 10));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows.cell(0, 0), "long text");
    EXPECT_EQ(r->rows.cell(0, 1), "x'CAFE'");
    // A LOB that can't be read shows why; the query still succeeds.
    EXPECT_EQ(r->rows.cell(1, 0),
              "<CLOB: " + oracle_net::Error(oracle_net::Error::OracleError{22922, "ORA-22922: nonexistent LOB value"})
                              .to_string() + ">");
    EXPECT_EQ(r->rows.cell(1, 1), std::nullopt);
    // A CLOB counts as text, a BLOB as other, shown as a hex literal: the bytes CA FE give
    // x'CAFE'.
    EXPECT_EQ(r->kinds, (std::vector<db::ValueKind>{db::ValueKind::Text, db::ValueKind::Other}));
}

namespace {

asio::awaitable<db::DbError> slow_query(std::uint16_t port) {
    auto s = co_await oracle_testing::session(port);
    auto r = co_await s->select("SELECT a FROM slow", 10);
    co_return r ? db::DbError("no error") : r.error();
}

// Returns "" on success and the error text otherwise. The close comes before the result is looked
// at, so an opened connection ends the same way when the ALTER fails.
asio::awaitable<std::string> cancel_from_second_connection(std::uint16_t port) {
    auto config = oracle_net::Config::make("127.0.0.1", port, "FREEPDB1", "scott", "tiger");
    auto conn = co_await oracle_net::Connection::connect_with_config(std::move(config));
    if (!conn) co_return conn.error().to_string();
    auto r = co_await conn->execute_plsql("ALTER SYSTEM CANCEL SQL '7, 9'");
    co_await conn->close();
    co_return r ? "" : r.error().to_string();
}

}  // namespace

TEST_F(OracleRun, ACancelFromASecondConnectionEndsTheRunningQuery) {
    // Holds the query's answer back until a statement with this text arrives, so the SELECT waits
    // for the cancel.
    db.on("SELECT a FROM slow", fake::Break{.until = "ALTER SYSTEM CANCEL SQL"});
    // Started without waiting: block_on then runs the cancel alongside the query, and get()
    // collects the query's error.
    auto busy = rt::spawn_future(rt, slow_query(db.port()));
    auto cancel = rt::block_on(rt, cancel_from_second_connection(db.port()));
    ASSERT_TRUE(cancel) << cancel.error();
    EXPECT_EQ(*cancel, "");
    auto r = busy.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind, DbErrorKind::Cancelled);
    std::vector<std::pair<std::size_t, std::string>> by_connection;
    for (const auto& q : db.requests())
        if (q.call != Call::Logoff && q.call != Call::CloseCursors) by_connection.emplace_back(q.connection, q.sql);
    // Which of the two connections the server numbers first isn't fixed, so the list is sorted and
    // the test picks the entry that isn't the SELECT.
    std::sort(by_connection.begin(), by_connection.end());
    EXPECT_EQ(db.connections(), 2u);
    ASSERT_EQ(by_connection.size(), 2u);
    EXPECT_EQ(by_connection[0].second == "SELECT a FROM slow" ? by_connection[1].second : by_connection[0].second,
              "ALTER SYSTEM CANCEL SQL '7, 9'");
    EXPECT_NE(by_connection[0].first, by_connection[1].first);
}
