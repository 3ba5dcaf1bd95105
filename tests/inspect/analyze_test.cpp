// Problems reported for snippets over a small catalog: every message with
// the rules that hold it back, scopes, CTEs, derived tables, table
// functions, created tables, EXPLAIN and the data-changing statements.
#include <gtest/gtest.h>

#include "inspect/analyzer.h"
#include "inspect/fixture.h"

using inspect_test::catalog;
using inspect_test::problems;

namespace {

// One snippet and the full list of problems it must give. An empty expect says that nothing may be
// reported, so those cases guard against false alarms.
struct Case {
    Dialect dialect;
    const char* sql;
    // The text is the flagged piece as it was written, while the message may use the folded name:
    // NoSuch is reported as nosuch. Several problems stand in the order of their places in the
    // snippet, with a line break between them.
    const char* expect;  // problems as "text|message" lines
};

// Compares the whole list for each case, so one problem too many fails as surely as one missing.
// The checks don't stop at the first failure, and the snippet is printed with it.
void run(const std::vector<Case>& cases, const complete::Catalog& base = catalog()) {
    for (const auto& c : cases) {
        // A copy per case, so the dialect set below doesn't reach the shared catalog or the next
        // case.
        auto cat = base;
        cat.dialect = c.dialect;
        auto a = inspect::analyze(c.sql, cat);
        EXPECT_EQ(problems(c.sql, a), c.expect) << c.sql;
    }
}

constexpr Dialect PG = Dialect::Postgres;

// A column is reported only where the columns of each source in reach are known. A PIVOT, or a
// table function without a column list, makes them uncertain, and zz then passes. With AS g(x) the
// list is known again, and y is reported.
TEST(Inspect, QueriesScopesAndNames) {
    // An unknown table is reported once and its columns are left alone: for nosuch WHERE q = 1
    // there is no word about q. A schema the catalog doesn't know, as in other.nosuch, is not
    // reported either. With one source the message names it, with several it lists them, and a
    // subquery without a FROM of its own gets the message without a list.
    run({
        {PG, "SELECT a FROM t WHERE b = 1 AND zz = 2", "zz|t has no column named zz"},
        {PG, "SELECT x FROM t AS u", "x|t has no column named x"},
        {PG, "SELECT u.zz, u.a FROM t u", "zz|t has no column named zz"},
        {PG, "SELECT * FROM nosuch WHERE q = 1", "nosuch|There's no table or view named nosuch"},
        {PG, "SELECT * FROM NoSuch", "NoSuch|There's no table or view named nosuch"},
        {PG, "SELECT id FROM Orders", ""},
        {PG, "SELECT * FROM app.nosuch", "nosuch|There's no table or view nosuch in schema app"},
        {PG, "SELECT * FROM other.nosuch", ""},
        {PG, "SELECT label FROM app.items i WHERE app.items.id = 1", ""},
        {PG, "WITH c AS (SELECT a FROM t) SELECT a, nope FROM c", "nope|c has no column named nope"},
        {PG, "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT n FROM r", ""},
        {PG, "WITH c(x, y) AS (SELECT 1, 2) SELECT x, y, zz FROM c", "zz|c has no column named zz"},
        {PG, "WITH \"Big\" AS (SELECT a FROM t) SELECT zz FROM big", "zz|big has no column named zz"},
        {PG, "SELECT * FROM (SELECT a, b FROM t) AS s(x, y) WHERE x > 1 AND a = 2",
         "a|subquery has no column named a"},
        {PG, "SELECT s.a FROM (SELECT a FROM t) s WHERE s.b = 1", "b|subquery has no column named b"},
        {PG, "SELECT t.* FROM t", ""},
        {PG, "SELECT count(*) AS n FROM t GROUP BY a ORDER BY n", ""},
        {PG, "SELECT a b, a AS c FROM t ORDER BY b, c", ""},
        {PG, "SELECT EXTRACT(YEAR FROM a), POSITION(b IN 'x') FROM t", ""},
        {PG, "SELECT (SELECT zz) FROM t", "zz|No table in this query has a column named zz"},
        {PG, "SELECT (SELECT b FROM orders WHERE orders.id = t.a) FROM t", ""},
        {PG, "SELECT zz FROM t JOIN orders ON t.a = orders.nope",
         "zz|No table in this query (t, orders) has a column named zz\nnope|orders has no column named nope"},
        {PG, "SELECT q.x FROM t", "q|There's no table or alias named q in this query"},
        {PG, "SELECT db.q.x, public.t.a, NEW.a, OLD.b, excluded.a FROM t", ""},
        {PG, "SELECT app.x, pg_catalog.y, s.nextval, s.currval, inserted.a, deleted.b FROM t", ""},
        {PG, "SELECT q.x", ""},
        {PG, "SELECT a FROM t PIVOT (sum(a) FOR b IN (1)) WHERE zz = 1", ""},
        {PG, "SELECT * FROM generate_series(1, 3) g WHERE zz = 1", ""},
        {PG, "SELECT x FROM generate_series(1, 3) AS g(x) WHERE y = 1", "y|generate_series() has no column named y"},
        {PG, "SELECT * FROM t, LATERAL (SELECT t.a, zz) s", "zz|No table in this query has a column named zz"},
        {PG, "SELECT * FROM t JOIN (orders o JOIN customers c ON o.customer_id = c.id) ON t.a = o.zz",
         "zz|orders has no column named zz"},
        {PG, "SELECT a FROM t UNION SELECT zz FROM orders", "zz|orders has no column named zz"},
        {PG, "(SELECT a FROM t) ORDER BY zz", ""},
        {PG, "VALUES (1), (2)", ""},
        {PG, "TABLE nosuch", "nosuch|There's no table or view named nosuch"},
        {PG, "SELECT a FROM t WINDOW w AS (PARTITION BY zz ORDER BY a)", "zz|t has no column named zz"},
        {PG, "SELECT DISTINCT ON (zz) a FROM t", ""},
        {PG, "SELECT a IS DISTINCT FROM b FROM t", ""},
    });
}

// Keywords, type names, date parts, parameters and argument names stand where a column could.
// Several cases put them beside real columns of t, so an analyzer that took one for a column would
// report it.
TEST(Inspect, WordsThatAreNoColumns) {
    // Two cases do expect a report and keep the exceptions narrow. Quoted "A" matches column a,
    // but "Zed" has no match in t. And _utf8mb4 is passed over because a literal follows it, while
    // _zed is followed by FROM and is checked as a name.
    run({
        {PG, "SELECT a FROM t WHERE b IS NOT NULL AND a::text = 'x' AND current_date > now() AND $1 = 2", ""},
        {PG, "SELECT CAST(a AS integer), DATE '2024-01-01', f(x => 1), interval '1 day' FROM t", ""},
        {PG, "SELECT a FROM t WHERE b = :param AND a = @v", ""},
        {PG, "SELECT a COLLATE \"C\" FROM t", ""},
        {PG, "SELECT row_number() OVER w FROM t WINDOW w AS (ORDER BY a)", ""},
        {PG, "SELECT \"A\", \"Zed\" FROM t", "\"Zed\"|t has no column named zed"},
        {PG, "SELECT CASE WHEN a > 1 THEN 'x' ELSE 'y' END label FROM t", ""},
        {PG, "SELECT a FROM t FOR UPDATE SKIP LOCKED", ""},
        {PG, "SELECT a FROM t WHERE b AT TIME ZONE 'UTC' > now()", ""},
        {Dialect::MsSql, "SELECT DATEADD(week, 1, a), DATEDIFF(quarter, a, b) FROM t", ""},
        {Dialect::MySql, "SELECT a FROM t WHERE b > now() - INTERVAL 2 WEEK GROUP BY a WITH ROLLUP", ""},
        // Charset introducers before each form of literal; elsewhere a
        // leading underscore is still a name.
        {Dialect::MySql, "SELECT a FROM t WHERE b = _utf8mb4 X'C3A9' OR b = _utf8mb4'x' OR b = _latin1 0x41", ""},
        {Dialect::MySql, "UPDATE t SET b = _utf8mb4 X'41' WHERE a = _binary b'1'", ""},
        {Dialect::MySql, "SELECT _zed FROM t", "_zed|t has no column named _zed"},
        {PG, "SELECT a, sum(b) FROM t GROUP BY GROUPING SETS ((a), ())", ""},
        {Dialect::Oracle, "SELECT first_value(a) IGNORE NULLS OVER (ORDER BY b) FROM t", ""},
        {Dialect::Oracle, "SELECT last_value(a) RESPECT NULLS OVER (ORDER BY b) FROM t", ""},
    });
}

// Whether a name belongs to the engine depends on the dialect: pg_class passes under Postgres and
// is reported as a missing table under MySQL.
TEST(Inspect, EngineNamesAndHeldBackReports) {
    // EXPLAIN and its options are stepped over and the statement behind them is checked as usual,
    // so zz is still found. EXPLAIN with nothing after it gives no problem.
    run({
        {PG, "SELECT * FROM pg_class", ""},
        {Dialect::MySql, "SELECT * FROM pg_class", "pg_class|There's no table or view named pg_class"},
        {Dialect::MySql, "SELECT * FROM information_schema.tables", ""},
        {Dialect::Sqlite, "SELECT * FROM sqlite_master", ""},
        {Dialect::Sqlite, "EXPLAIN QUERY PLAN SELECT zz FROM t", "zz|t has no column named zz"},
        {Dialect::Oracle, "SELECT my_seq.nextval FROM dual", ""},
        {Dialect::Oracle, "SELECT * FROM all_tables", ""},
        {Dialect::MsSql, "SELECT * FROM #tmp", ""},
        {Dialect::MsSql, "SELECT * FROM @t", ""},
        {Dialect::MsSql, "SELECT * FROM sysobjects", ""},
        {Dialect::DuckDb, "SELECT * FROM duckdb_tables()", ""},
        {Dialect::DuckDb, "SELECT * FROM duckdb_settings", ""},
        {PG, "EXPLAIN (ANALYZE, BUFFERS) SELECT zz FROM t", "zz|t has no column named zz"},
        {PG, "EXPLAIN ANALYZE VERBOSE SELECT zz FROM t", "zz|t has no column named zz"},
        {PG, "EXPLAIN", ""},
    });
}

// Calls system_name directly, so a wrong answer is seen here without a query around it.
TEST(Inspect, SystemNamesPerDialect) {
    struct Row {
        Dialect d;
        // Empty when the name is written without a schema.
        std::optional<std::string_view> schema;
        std::string_view name;
        bool system;
    };
    // In the rows with a system schema the name is a plain x, so the schema alone has to decide.
    // The row with public and PG_stat is the reverse: an ordinary schema doesn't stop the name
    // from counting. Mixed case in several rows shows that case is ignored.
    for (auto r : std::vector<Row>{
             {Dialect::MySql, "Information_Schema", "x", true},
             {Dialect::Snowflake, "pg_temp", "x", true},
             {Dialect::Odbc, "SYS", "x", true},
             {Dialect::MySql, "performance_schema", "x", true},
             {Dialect::Postgres, "public", "PG_stat", true},
             {Dialect::Postgres, std::nullopt, "sqlite_master", false},
             {Dialect::Sqlite, std::nullopt, "PRAGMA", true},
             {Dialect::Oracle, std::nullopt, "V$SESSION", true},
             {Dialect::Oracle, std::nullopt, "gv$x", true},
             {Dialect::Oracle, std::nullopt, "users", false},
             {Dialect::MsSql, std::nullopt, "syscolumns", true},
             {Dialect::DuckDb, std::nullopt, "pragma_table_info", true},
             {Dialect::Snowflake, std::nullopt, "pg_class", false},
             {Dialect::Mongo, std::nullopt, "dual", false},
         })
        EXPECT_EQ(inspect::system_name(r.d, r.schema, r.name), r.system) << r.name;
}

// A table made in the text is checked like one from the catalog, though the catalog doesn't hold
// it.
TEST(Inspect, TablesCreatedInTheText) {
    // The order of the statements doesn't count: in the second case the SELECT stands before its
    // CREATE TABLE and zz is still reported. After ALTER TABLE the column list is no longer taken
    // as complete, so neither c nor zz is reported. The columns of a created view aren't checked
    // from outside, but the query inside it is.
    run({
        {PG, "CREATE TABLE x (id int, name text, PRIMARY KEY (id)); SELECT id, name, zz FROM x",
         "zz|x has no column named zz"},
        {PG, "SELECT zz FROM x; CREATE TABLE IF NOT EXISTS public.x (id int, CONSTRAINT k UNIQUE (id))",
         "zz|x has no column named zz"},
        {PG, "CREATE TABLE x (id int); ALTER TABLE x ADD c int; SELECT c, zz FROM x", ""},
        {PG, "CREATE TEMP VIEW v AS SELECT a FROM t; SELECT zz FROM v", ""},
        {PG, "CREATE VIEW v AS SELECT zz FROM t", "zz|t has no column named zz"},
        {PG, "CREATE TABLE x AS SELECT zz FROM t", "zz|t has no column named zz"},
        {PG, "CREATE OR REPLACE VIEW v AS WITH c AS (SELECT a FROM t) SELECT zz FROM c",
         "zz|c has no column named zz"},
        {PG, "a;;b", ""},
        {PG, "-- only a comment\n/* and another */", ""},
    });
}

// Each clause of a data-changing statement sees its own set of tables, and these cases fix which.
// In an INSERT the column list is checked against the target, whereas zz2 among the VALUES is left
// alone.
TEST(Inspect, DataChangingStatements) {
    constexpr Dialect My = Dialect::MySql;
    // The upsert with zc, zs, ze and zr shows the differences in one statement: the conflict
    // target and RETURNING look in both t and excluded, but the left side of SET looks in t alone.
    // In MySQL's DELETE FROM nosuch1, t the unknown table is reported and zz isn't, because zz
    // might belong to it. Messages name the table and not its alias, so u.zz is reported against
    // t.
    run({
        {PG, "INSERT INTO t (a, zz) VALUES (1, zz2)", "zz|t has no column named zz"},
        {PG, "INSERT INTO t SELECT x FROM orders", "x|orders has no column named x"},
        {PG, "INSERT INTO t (a) VALUES (1) ON CONFLICT (a) DO UPDATE SET b = excluded.b RETURNING a", ""},
        {PG, "INSERT INTO t (a) VALUES (1) ON CONFLICT (zc) DO UPDATE SET zs = excluded.ze RETURNING zr",
         "zc|No table in this query (t, excluded) has a column named zc\nzs|t has no column named zs\n"
         "ze|excluded has no column named ze\nzr|No table in this query (t, excluded) has a column named zr"},
        {PG, "INSERT INTO nosuch (a) VALUES (1)", "nosuch|There's no table or view named nosuch"},
        {PG, "WITH s AS (SELECT a FROM t) INSERT INTO t (a) SELECT zz FROM s", "zz|s has no column named zz"},
        {PG, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) INSERT INTO t (a) SELECT n FROM r",
         ""},
        {PG, "WITH c AS (SELECT a FROM t) UPDATE t SET a = 1 WHERE a IN (SELECT zz FROM c)", "zz|c has no column named zz"},
        {My, "INSERT INTO t (a) VALUES (1) ON DUPLICATE KEY UPDATE zz = 1", "zz|t has no column named zz"},
        {My, "INSERT IGNORE INTO t SET a = 1", ""},
        {PG, "INSERT t VALUES (1)", ""},
        {PG, "UPDATE t SET zz = 1 WHERE a = 2 AND zw = 3",
         "zz|t has no column named zz\nzw|t has no column named zw"},
        {PG, "UPDATE t AS u SET a = 1 WHERE u.zz = 2 RETURNING zr",
         "zz|t has no column named zz\nzr|t has no column named zr"},
        {PG, "UPDATE t SET (a, zz) = (1, 2) FROM orders o WHERE o.id = t.a", "zz|t has no column named zz"},
        {Dialect::MsSql, "UPDATE x SET zz = 1 FROM orders x", "zz|orders has no column named zz"},
        {My, "UPDATE nosuch JOIN orders ON nosuch.id = orders.zz SET nosuch.v = 1", ""},
        {PG, "WITH c AS (SELECT id FROM orders) UPDATE t SET a = c.zz FROM c WHERE c.id = t.a",
         "zz|c has no column named zz"},
        {PG, "DELETE FROM t USING orders WHERE t.a = orders.id AND zz = 1 RETURNING *",
         "zz|No table in this query (t, orders) has a column named zz"},
        {PG, "DELETE FROM t WHERE a = 1 RETURNING zz", "zz|t has no column named zz"},
        {My, "DELETE FROM nosuch1, t WHERE zz = 1", "nosuch1|There's no table or view named nosuch1"},
        {PG, "WITH old AS (SELECT id FROM orders) DELETE FROM t WHERE a IN (SELECT zz FROM old)",
         "zz|old has no column named zz"},
    });
}

// With no tables in the catalog, a missing one can't be told from one that isn't loaded, so nosuch
// passes. CTEs and created tables bring their columns with them and are checked all the same.
TEST(Inspect, EmptyCatalogChecksWhatTheTextDefines) {
    complete::Catalog empty;
    // The schema is known but holds nothing.
    empty.schemas = {"public"};
    run({
            {PG, "SELECT zz FROM nosuch", ""},
            {PG, "WITH c AS (SELECT 1 AS a) SELECT zz FROM c", "zz|c has no column named zz"},
            {PG, "CREATE TABLE x (id int); SELECT zz FROM x", "zz|x has no column named zz"},
        },
        empty);
}

// Adds problems by hand, out of order and twice for one place. The later one for place 1 is
// dropped, and place 0 comes out first though it was added last.
TEST(Inspect, FirstReportForAPlaceWins) {
    auto cat = catalog();
    inspect::Analyzer an("SELECT a FROM t", cat);
    an.problem(1, "first");
    an.problem(1, "second");
    an.problem(0, "earlier");
    // The query itself has nothing to report against the catalog, so the result holds just what
    // was added above.
    auto a = an.run();
    // Has to be fatal, since the lines below index into the list.
    ASSERT_EQ(a.problems.size(), 2u);
    EXPECT_EQ(a.problems[0].message, "earlier");
    EXPECT_EQ(a.problems[1].message, "first");
}

// Each symbol as "name kind: text@offset ..." for the occurrences.
std::string symbols(std::string_view text, const inspect::Analysis& a) {
    std::string out;
    for (const auto& s : a.symbols) {
        // The kind is printed as its number, so reordering the enum's values changes the expected
        // texts below.
        out += s.name + " " + std::to_string(static_cast<int>(s.kind)) + ":";
        // An occurrence is a start and an end offset, with the end not included, so y - x is its
        // length.
        for (auto [x, y] : s.occurrences) out += " " + std::to_string(x) + "-" + std::string(text.substr(x, y - x));
        out += "\n";
    }
    return out;
}

// The text uses c as a CTE, t as a table and u as an alias, and a second statement uses t again.
TEST(Inspect, SymbolsAndTheirUses) {
    const std::string sql = "WITH c AS (SELECT a FROM t) SELECT U.a, c.a FROM t AS u JOIN c ON u.b = c.a; "
                            "SELECT t.a FROM t";
    auto a = inspect::analyze(sql, catalog());
    // Here 1 stands for the CTE, 2 for a table and 0 for an alias. Places in WITH, FROM and JOIN
    // come before the uses as a qualifier, so c at 61 is listed ahead of c at 40. U at 35 belongs
    // to u despite its case. The t inside the CTE and the t outside share one symbol, but the
    // second statement has its own, with 93 and 84.
    EXPECT_EQ(symbols(sql, a),
              "c 1: 5-c 61-c 40-c 72-c\n"
              "t 2: 25-t 49-t\n"
              "u 0: 54-u 35-U 66-u\n"
              "t 2: 93-t 84-t\n");
}

}  // namespace

namespace {

// Cut anywhere, a statement still analyses: unbalanced parentheses and
// missing words end a rule, never the analysis, and every range lies in the text.
TEST(Inspect, EveryPrefixAnalyses) {
    // Holds one of each larger form, so that the cuts fall inside a CTE, a join, an upsert, an
    // UPDATE, a DELETE and a table definition.
    const std::string sql =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT * FROM (SELECT a FROM t) s "
        "JOIN orders o USING (id) WHERE x IN (SELECT b FROM t); INSERT INTO t (a) SELECT 1 ON CONFLICT (a) DO "
        "UPDATE SET b = excluded.b RETURNING *; UPDATE t SET a = (SELECT 1) FROM orders o WHERE o.id = t.a; "
        "DELETE FROM t USING orders WHERE t.a = orders.id; CREATE TABLE x (id int, PRIMARY KEY (id))";
    // The dialect is varied because the same cut text can be read by different rules.
    for (Dialect d : {Dialect::Postgres, Dialect::MySql, Dialect::MsSql}) {
        auto cat = catalog(d);
        // Runs from the empty text up to and including the whole one. What is reported doesn't
        // matter here, only that the analysis returns and its ranges fit.
        for (std::size_t n = 0; n <= sql.size(); ++n) {
            std::string part = sql.substr(0, n);
            auto a = inspect::analyze(part, cat);
            // The end of a range is one past its last character, so it may equal the size of the
            // text but not pass it. A word cut off at the very end is such a case.
            for (const auto& p : a.problems) ASSERT_LE(p.range.second, part.size()) << part;
            // Stars carry the range of their statement, which must end with the cut text even when
            // the statement has no proper end.
            for (const auto& s : a.stars) ASSERT_LE(s.statement.second, part.size()) << part;
        }
    }
}

}  // namespace
