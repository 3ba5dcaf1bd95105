// Statement analysis (kinds and placeholders) and the statement cache.
#include <gtest/gtest.h>

#include "oracle_net/bind.h"
#include "oracle_net/log.h"
#include "oracle_net/statement.h"
#include "oracle_net/statement_cache.h"

using namespace oracle_net;

namespace {

// Keeps the order and the repeats, because both are part of what the cases compare.
std::vector<std::string> names(const Statement& s) {
    std::vector<std::string> out;
    for (const auto& b : s.binds) out.push_back(b.name);
    return out;
}

}  // namespace

TEST(Statement, KindsAndPlaceholders) {
    struct Case {
        std::string sql;
        StatementKind kind;
        std::vector<std::string> binds;
    };
    // Unquoted names are turned to upper case, also outside ASCII, while quoted ones keep their
    // case and an empty quoted name is dropped. A query lists a repeated name each time it occurs,
    // PL/SQL lists it once. Colons inside strings, q-quotes, quoted identifiers and comments are
    // no placeholders, and DDL reports none even for a bare :x.
    std::vector<Case> cases = {
        {"select * from dual", StatementKind::Query, {}},
        {"  WITH x AS (SELECT 1 FROM dual) SELECT * FROM x", StatementKind::Query, {}},
        {"with x as (select :a from dual) select * from x", StatementKind::Query, {"A"}},
        // The first keyword as the lexer reads it.
        {"SELECT*FROM t", StatementKind::Query, {}},
        {"/* c */ SELECT 1 FROM dual", StatementKind::Query, {}},
        {"(SELECT 1 FROM dual)", StatementKind::Query, {}},
        {"SELECT :a, :a FROM dual", StatementKind::Query, {"A", "A"}},
        {"BEGIN :a := :a + 1; END;", StatementKind::PlSql, {"A"}},
        {"BEGIN x := 1; END;", StatementKind::PlSql, {}},
        {"DECLARE v NUMBER; BEGIN :out := 1; END;", StatementKind::PlSql, {"OUT"}},
        {"call p(:1, :x)", StatementKind::PlSql, {"1", "X"}},
        {"SELECT ':x' FROM dual", StatementKind::Query, {}},
        {"SELECT 1 FROM dual -- :x", StatementKind::Query, {}},
        {"SELECT /* :x */ 1 FROM dual", StatementKind::Query, {}},
        {"SELECT q'[it's :x]' FROM dual", StatementKind::Query, {}},
        {"SELECT nq'{:x}', :y FROM dual", StatementKind::Query, {"Y"}},
        {"SELECT \"a:b\" FROM t", StatementKind::Query, {}},
        {"SELECT :1, : name FROM dual", StatementKind::Query, {"1", "NAME"}},
        {"SELECT :\"MixedCase\", :\"\" FROM dual", StatementKind::Query, {"MixedCase"}},
        {"SELECT :nåme_1$# FROM dual", StatementKind::Query, {"NÅME_1$#"}},
        {"SELECT a FROM t WHERE c = : ", StatementKind::Query, {}},
        {"INSERT INTO t VALUES (:1) RETURNING id INTO :out", StatementKind::Dml, {"1", "OUT"}},
        {"UPDATE t SET note = ':y'", StatementKind::Dml, {}},
        {"merge into t using s on (t.id = :id) when matched then update set v = 1", StatementKind::Dml, {"ID"}},
        {"CREATE TABLE t (c VARCHAR2(10) DEFAULT ':x')", StatementKind::Ddl, {}},
        {"create or replace procedure p(a in number) is begin null; end; :x", StatementKind::Ddl, {}},
        {"ALTER SESSION SET x = 1", StatementKind::Ddl, {}},
        {"explain plan for select 1 from dual", StatementKind::Other, {}},
        {"", StatementKind::Other, {}},
        {"  -- only a comment", StatementKind::Other, {}},
    };
    for (const auto& c : cases) {
        auto s = Statement::make(c.sql);
        EXPECT_EQ(s.kind, c.kind) << c.sql;
        EXPECT_EQ(names(s), c.binds) << c.sql;
        // Names may be folded, but the bytes kept for the statement must equal the input exactly.
        EXPECT_EQ(s.sql_bytes, std::vector<std::uint8_t>(c.sql.begin(), c.sql.end()));
        EXPECT_EQ(s.cursor_id, 0);
        EXPECT_FALSE(s.executed || s.requires_define || s.no_prefetch);
    }
}

TEST(Statement, CloneForReuseClearsOnlyTheDefineFlag) {
    auto s = Statement::make("SELECT :a FROM t");
    s.cursor_id = 9;
    // All three flags are set first, so that a cleared one and a copied one can be told apart in
    // the clone.
    s.executed = s.requires_define = s.no_prefetch = true;
    s.columns = {ColumnInfo{.name = "A"}};
    auto c = s.clone_for_reuse();
    EXPECT_FALSE(c.requires_define);
    c.requires_define = true;
    EXPECT_EQ(c.sql, s.sql);
    EXPECT_EQ(c.binds, s.binds);
    EXPECT_EQ(c.columns, s.columns);
    EXPECT_EQ(c.cursor_id, 9);
    EXPECT_TRUE(c.executed && c.no_prefetch);
}

TEST(Statement, PlaceholderValues) {
    struct Case {
        OracleType type;
        std::string want;
    };
    std::vector<Case> cases = {
        {OracleType::Varchar, "String(\"\")"}, {OracleType::Char, "String(\"\")"},
        {OracleType::Number, "Integer(0)"},    {OracleType::BinaryInteger, "Integer(0)"},
        {OracleType::Raw, "Bytes([])"},        {OracleType::BinaryDouble, "Float(0)"},
        {OracleType::Boolean, "Boolean(false)"}, {OracleType::Date, "Null"},
        {OracleType::Cursor, "Cursor(RefCursor { cursor_id: 0, columns: [], fetched: false })"},
    };
    for (const auto& c : cases) {
        BindParam p{std::nullopt, 0, kBindOut, c.type};
        EXPECT_EQ(p.placeholder_value().debug(), c.want);
    }
    // A value that was given wins over the type: the string stays a string although the bind says
    // Number.
    BindParam given{Value("x"), 0, kBindOut, OracleType::Number};
    EXPECT_EQ(given.placeholder_value().debug(), "String(\"x\")");
}

// This form is longer than the one printed for columns inside a cursor value, which shows just the
// name and the type.
TEST(Statement, ColumnInfoDebugNamesEveryField) {
    ColumnInfo c{.name = "ID", .oracle_type = OracleType::Number, .precision = 10};
    EXPECT_EQ(debug_text(c),
              "ColumnInfo { name: \"ID\", oracle_type: Number, data_size: 0, buffer_size: 0, precision: 10, scale: 0, "
              "nullable: true, csfrm: 0, type_schema: None, type_name: None, domain_schema: None, domain_name: None, "
              "is_json: false, is_oson: false, vector_dimensions: None, vector_format: None, element_type: None }");
}

// ---- cache

namespace {

// The clock is shared by the tests that install fake_now and is not reset between them. It moves
// forward when a test adds to it, so tests may rely on differences but not on absolute times.
std::chrono::steady_clock::time_point g_now;
std::chrono::steady_clock::time_point fake_now() { return g_now; }

// Records log events from its construction until the end of its scope, then puts the previous sink
// back so that later tests are not recorded. The sink holds a pointer to this object, so it must
// not be copied or moved while active.
struct Events {
    std::vector<LogEvent> seen;
    LogSink old;
    Events() {
        old = set_log_sink([this](const LogEvent& e) { seen.push_back(e); });
    }
    ~Events() { set_log_sink(old); }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : seen) out.push_back(e.message);
        return out;
    }
};

// The cache refuses a statement without a cursor id, so entries meant to be stored are built here
// with one and marked as executed.
Statement parsed(const std::string& sql, std::uint16_t cursor) {
    auto s = Statement::make(sql);
    s.cursor_id = cursor;
    s.executed = true;
    return s;
}

// Entry i lands in slot i with cursor id i + 1, and entry 0 is the oldest.
StatementCache filled(std::size_t n) {
    StatementCache c(n);
    c.now = &fake_now;
    for (std::size_t i = 0; i < n; ++i) {
        // The clock moves before each put, so no two entries share a time of last use and the
        // eviction order is definite.
        g_now += std::chrono::seconds(1);
        c.put("SELECT " + std::to_string(i) + " FROM dual", parsed("SELECT " + std::to_string(i) + " FROM dual",
                                                                    static_cast<std::uint16_t>(i + 1)));
    }
    return c;
}

}  // namespace

TEST(StatementCache, EvictsTheLeastRecentlyUsedFreeEntryAndQueuesItsCursor) {
    auto c = filled(20);
    // Use entry 0 again: entry 1 is now the oldest.
    g_now += std::chrono::seconds(1);
    // A get renews the time of last use and also marks the entry as in use; the return afterwards
    // makes it free again.
    ASSERT_TRUE(c.get("SELECT 0 FROM dual"));
    c.return_statement("SELECT 0 FROM dual");
    // Recording starts after the setup, so the first event seen is the eviction caused by the put
    // below.
    Events ev;
    c.put("SELECT 20 FROM dual", parsed("SELECT 20 FROM dual", 21));
    EXPECT_EQ(c.size(), 20u);
    EXPECT_FALSE(c.get("SELECT 1 FROM dual"));
    ASSERT_GE(ev.seen.size(), 2u);
    EXPECT_EQ(ev.seen[0].message, "Evicted LRU statement from cache");
    EXPECT_EQ(ev.seen[0].target, "lanthorn::statement_cache");
    EXPECT_EQ(ev.seen[0].fields, (std::vector<std::pair<std::string, std::string>>{{"sql", "SELECT 1 FROM dual"},
                                                                                    {"cursor_id", "2"}}));
    EXPECT_EQ(ev.seen[1].message, "Adding statement to cache");
    // Swap removal: the last entry now sits in the freed slot.
    EXPECT_EQ(c.entries()[1].first, "SELECT 19 FROM dual");
    // Evicting a statement leaves its cursor open on the server, so the id is queued. Taking the
    // queue also empties it, and a second call must not hand out the same id again.
    EXPECT_EQ(c.take_cursors_to_close(), std::vector<std::uint16_t>{2});
    EXPECT_TRUE(c.take_cursors_to_close().empty());
}

TEST(StatementCache, TiesEvictTheFirstSlotAndAllInUseGrows) {
    StatementCache c(2);
    c.now = &fake_now;
    c.put("a", parsed("SELECT 1 FROM dual", 1));
    c.put("b", parsed("SELECT 2 FROM dual", 2));
    c.put("c", parsed("SELECT 3 FROM dual", 3));  // same instant: "a" goes
    // "a" was in slot 0. The last entry, "b", moves into the gap and "c" is appended behind it.
    EXPECT_EQ(c.entries()[0].first, "b");
    EXPECT_EQ(c.entries()[1].first, "c");

    // Neither entry is returned, so nothing may be evicted. The cache then grows to 3, beyond its
    // limit of 2, and logs a warning.
    ASSERT_TRUE(c.get("b"));
    ASSERT_TRUE(c.get("c"));
    Events ev;
    c.put("d", parsed("SELECT 4 FROM dual", 4));
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(ev.seen[0].message, "Statement cache full and all statements in use");
    EXPECT_EQ(ev.seen[0].level, LogLevel::Warn);
}

TEST(StatementCache, GetPutReturnAndMarkClosed) {
    StatementCache c(5);
    Events ev;
    EXPECT_FALSE(c.get("x"));
    // The DDL gets a cursor id so that its kind alone is the reason for refusing it. The SELECT
    // after it is refused for having no cursor.
    auto ddl = Statement::make("CREATE TABLE t (a INT)");
    ddl.cursor_id = 3;
    c.put("CREATE TABLE t (a INT)", ddl);
    c.put("SELECT 1 FROM dual", Statement::make("SELECT 1 FROM dual"));
    EXPECT_EQ(c.size(), 0u);

    auto s = parsed("SELECT 1 FROM dual", 7);
    s.requires_define = true;
    c.put("SELECT 1 FROM dual", s);
    auto got = c.get("SELECT 1 FROM dual");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->cursor_id, 7);
    EXPECT_FALSE(got->requires_define);
    // A cached statement is lent to one user at a time; a second get finds nothing, as if it were
    // not cached, but logs a different message.
    EXPECT_FALSE(c.get("SELECT 1 FROM dual"));  // in use
    c.return_statement("SELECT 1 FROM dual");
    c.mark_cursor_closed("SELECT 1 FROM dual");
    c.mark_cursor_closed("SELECT 1 FROM dual");  // already 0: nothing
    got = c.get("SELECT 1 FROM dual");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->cursor_id, 0);
    EXPECT_FALSE(got->executed);
    // The closed cursor is queued for closing on the server.
    EXPECT_EQ(c.take_cursors_to_close(), std::vector<std::uint16_t>{7});
    // Putting an existing key updates the entry in place and also frees it, although the last get
    // was not followed by a return.
    c.put("SELECT 1 FROM dual", parsed("SELECT 1 FROM dual", 8));
    // The exact list also shows what stays silent: the second mark_cursor_closed and taking the
    // queue add no event.
    EXPECT_EQ(ev.messages(),
              (std::vector<std::string>{"Statement cache miss", "Not caching DDL statement",
                                        "Not caching statement without cursor_id", "Adding statement to cache",
                                        "Statement cache hit", "Statement cache hit but in use, returning fresh",
                                        "Statement returned to cache", "Cursor closed, reset cursor_id to 0",
                                        "Statement cache hit", "Updated existing cache entry"}));
    EXPECT_FALSE(c.entries()[0].second.in_use);
}

TEST(StatementCache, ACursorClosedByTheSessionIsNeverRunAgain) {
    StatementCache c(5);
    c.put("q", parsed("SELECT 1 FROM dual", 7));
    // The entry is found by cursor id, not by its SQL. It stays cached but must be executed
    // afresh, and the id is not queued because the session has already closed that cursor.
    c.forget_cursor(7);
    auto got = c.get("q");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->cursor_id, 0);
    EXPECT_FALSE(got->executed);
    EXPECT_TRUE(c.take_cursors_to_close().empty());
}

TEST(StatementCache, SizeZeroIgnoresEverything) {
    StatementCache c(0);
    Events ev;
    c.put("q", parsed("SELECT 1 FROM dual", 7));
    EXPECT_FALSE(c.get("q"));
    EXPECT_EQ(c.size(), 0u);
    // With size 0 both calls leave before logging, so not even a miss is reported.
    EXPECT_TRUE(ev.seen.empty());
}
