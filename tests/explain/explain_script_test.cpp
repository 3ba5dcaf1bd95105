// The statements that ask each engine for a plan, and the refusals where
// asking would change data or there is no way to ask.
#include <gtest/gtest.h>

#include "explain.h"

namespace {

// Pins the exact text built for explaining a statement, comparing whole strings so that any change
// in wrapping, blanks or refusal wording shows. A table drives script across the dialects with and
// without analyze, then a second test covers the fallback wording and the variant for a session
// whose transaction is already open. The last test checks the leading-word rule by itself. A
// refusal comes back as the error side of the result, so nothing here needs a database.
constexpr const char* kNoAnalyze = "Explain Analyze isn't available for this database; use Explain Plan";
constexpr const char* kMySqlRead = "MySQL can only analyze SELECT statements";
constexpr const char* kMsSqlRead =
    "Explain Analyze runs the statement, so on SQL Server it works only on statements that read; use Explain Plan";

TEST(ExplainScript, EveryDialectAndBothFlags) {
    struct Case {
        Dialect d;
        const char* statement;
        bool analyze;
        // Holds the script when ok is true and the refusal message otherwise, matched in full
        // either way.
        std::string want;
        bool ok;
    };
    // EXPLAIN PLAN stores its rows in plan_table, so the delete first clears those left under the
    // same id; without it the final select would mix two plans. The semicolon typed after emp is
    // stripped, and the one shown there is the script's own separator.
    const std::string oracle =
        "DELETE FROM plan_table WHERE statement_id = 'QUILVANE_EXPLAIN';\n"
        "EXPLAIN PLAN SET STATEMENT_ID = 'QUILVANE_EXPLAIN' FOR select * from emp;\n"
        "SELECT id, parent_id, operation, options, object_owner, object_name, cost, cardinality, access_predicates, "
        "filter_predicates FROM plan_table WHERE statement_id = 'QUILVANE_EXPLAIN' ORDER BY id";
    // Traced for "select 1; ;": the last semicolon goes, then the blank before it, and the
    // remaining semicolon no longer touches the end, so it stays. The check for an empty statement
    // comes before the dialect's own refusals: " ;; " on SQL Server reports that there is nothing
    // to explain, not that only reads are allowed. PostgreSQL may analyze a delete because
    // ROLLBACK undoes it.
    const Case cases[] = {
        // Only the semicolons that touch the end go, then blanks.
        {Dialect::Postgres, "select 1;;", false, "EXPLAIN (FORMAT JSON) select 1", true},
        {Dialect::Postgres, " select 1 ;\n", false, "EXPLAIN (FORMAT JSON) select 1", true},
        {Dialect::Postgres, "select 1; ;", false, "EXPLAIN (FORMAT JSON) select 1;", true},
        {Dialect::Postgres, "select 1", true, "BEGIN;\nEXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) select 1;\nROLLBACK", true},
        {Dialect::Postgres, "delete from t", true, "BEGIN;\nEXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) delete from t;\nROLLBACK",
         true},
        {Dialect::DuckDb, "select 1", false, "EXPLAIN (FORMAT JSON) select 1", true},
        {Dialect::DuckDb, "select 1;", true, "BEGIN;\nEXPLAIN (ANALYZE, FORMAT JSON) select 1;\nROLLBACK", true},
        {Dialect::MySql, "select 1", false, "EXPLAIN FORMAT=TREE select 1", true},
        {Dialect::MySql, "update t set a = 1", false, "EXPLAIN FORMAT=TREE update t set a = 1", true},
        {Dialect::MySql, "(( select * from t)", true, "EXPLAIN ANALYZE (( select * from t)", true},
        {Dialect::MySql, "with x as (select 1) select * from x", true,
         "EXPLAIN ANALYZE with x as (select 1) select * from x", true},
        {Dialect::MySql, "TABLE t", true, "EXPLAIN ANALYZE TABLE t", true},
        {Dialect::MySql, "select* from t", true, kMySqlRead, false},
        {Dialect::MySql, "update t set a = 1", true, kMySqlRead, false},
        {Dialect::MySql, "(((", true, kMySqlRead, false},
        // Starts like a query, yet writes: analyzing it would run the delete.
        {Dialect::MySql, "with x as (select 1) delete from t", true, kMySqlRead, false},
        {Dialect::Sqlite, "select 1", false, "EXPLAIN QUERY PLAN select 1", true},
        {Dialect::Sqlite, "select 1", true, kNoAnalyze, false},
        {Dialect::Snowflake, "select 1", false, "EXPLAIN USING TABULAR select 1", true},
        {Dialect::Snowflake, "select 1", true, kNoAnalyze, false},
        {Dialect::Oracle, "select * from emp;", false, oracle, true},
        {Dialect::Oracle, "select * from emp", true, kNoAnalyze, false},
        {Dialect::MsSql, "select 1", false, "SET SHOWPLAN_XML ON\nGO\nselect 1\nGO\nSET SHOWPLAN_XML OFF", true},
        {Dialect::MsSql, "select 1", true, "SET STATISTICS XML ON\nGO\nselect 1\nGO\nSET STATISTICS XML OFF", true},
        // STATISTICS XML executes the statement and would commit its writes.
        {Dialect::MsSql, "delete from t", true, kMsSqlRead, false},
        {Dialect::MsSql, "select * into t2 from t", true, kMsSqlRead, false},
        {Dialect::Odbc, "select 1", false, "Explain isn't available over ODBC", false},
        {Dialect::Odbc, "select 1", true, kNoAnalyze, false},
        {Dialect::Mongo, "db.orders.find()", false,
         "For MongoDB, add .explain() to the query: db.orders.find({\xE2\x80\xA6}).explain()", false},
        {Dialect::Mongo, "db.orders.find()", true, kNoAnalyze, false},
        {Dialect::MsSql, " ;; ", true, "There's no statement to explain", false},
        {Dialect::Mongo, "", false, "There's no statement to explain", false},
        // A second statement would run for real outside the explain.
        {Dialect::Postgres, "select 1; delete from t", false,
         "Explain works on one statement: select it, or put the cursor in it", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.statement) + (c.analyze ? " (analyze)" : ""));
        // Many rows share the text "select 1", so the dialect's number is needed to tell which one
        // failed.
        SCOPED_TRACE(static_cast<int>(c.d));
        auto s = explain::script(c.d, c.statement, c.analyze);
        // Must be an ASSERT: the next line reads the side of the result that ok names, which is
        // valid only once both agree. It also ends the test at the first mismatch, so later rows
        // are not run.
        ASSERT_EQ(s.has_value(), c.ok) << (s ? *s : s.error());
        EXPECT_EQ(c.ok ? *s : s.error(), c.want);
    }
}

TEST(ExplainScript, FallbackAndInsideAnOpenTransaction) {
    EXPECT_EQ(explain::fallback_script(Dialect::MySql, " select 1;;", true), "ANALYZE select 1");
    // Only the semicolon is removed here, so the blank before it survives and the expected text
    // ends in a space.
    EXPECT_EQ(explain::fallback_script(Dialect::MySql, "select 1 ;", false), "EXPLAIN select 1 ");
    for (Dialect d : {Dialect::Postgres, Dialect::DuckDb, Dialect::Sqlite, Dialect::MsSql, Dialect::Oracle})
        EXPECT_FALSE(explain::fallback_script(d, "select 1", true)) << static_cast<int>(d);

    // PostgreSQL undoes the statement to a savepoint and leaves the user's
    // transaction open; DuckDB has no savepoints and refuses.
    auto pg = explain::in_transaction(Dialect::Postgres, "delete from t;", true);
    // Two levels are checked: the outer value says whether an open transaction calls for special
    // handling, and the inner one holds either the script or a refusal.
    ASSERT_TRUE(pg && pg->script);
    EXPECT_EQ(*pg->script,
              "SAVEPOINT quilvane_explain;\nEXPLAIN (ANALYZE, BUFFERS, FORMAT JSON) delete from t;\n"
              "ROLLBACK TO SAVEPOINT quilvane_explain;\nRELEASE SAVEPOINT quilvane_explain");
    // The script's last two statements again, on their own. If the explained statement fails,
    // PostgreSQL rejects further commands until a rollback, so the savepoint has to be undone
    // separately.
    EXPECT_EQ(pg->cleanup, "ROLLBACK TO SAVEPOINT quilvane_explain;\nRELEASE SAVEPOINT quilvane_explain");
    auto duck = explain::in_transaction(Dialect::DuckDb, "delete from t", true);
    ASSERT_TRUE(duck);
    ASSERT_FALSE(duck->script);
    EXPECT_EQ(duck->script.error(), "Explain Analyze can't run inside an open transaction on DuckDB");
    // An estimate does not run the statement, so there is nothing to undo and no special script.
    EXPECT_FALSE(explain::in_transaction(Dialect::Postgres, "select 1", false));
    EXPECT_FALSE(explain::in_transaction(Dialect::MySql, "select 1", true));
}

TEST(ExplainScript, StartsWithSelect) {
    struct Case {
        const char* text;
        bool want;
    };
    // Leading blanks and opening brackets are skipped, including the non-ASCII spaces U+00A0 and
    // U+3000, and the first word is compared without regard to case. The word has to end at a
    // blank: "select*from t" and "selecting" both fail, and "((( " leaves no word at all.
    const Case cases[] = {
        {"SELECT 1", true},          {" (select 1)", true},     {"\xC2\xA0\twith x as (select 1) select 1", true},
        {"table t", true},           {"select*from t", false},  {"update t set a = 1", false},
        {"((( ", false},             {"", false},               {"selecting", false},
        {"\xE3\x80\x80select 1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(explain::starts_with_select(c.text), c.want) << c.text;
}

}  // namespace
