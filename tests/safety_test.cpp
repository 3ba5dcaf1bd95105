/*
 * Checks how SQL and MongoDB text is read before it runs: which statements it holds, which of them
 * write, what a warning says, and how a write can be tried and rolled back. Tables of text and
 * expected result drive many of the cases, through read_statement, tokenize, script_statements and
 * concerns. The dry-run cases follow one path: plan turns text into a list of statements or a
 * refusal, check_precheck judges the table's storage engine, and report turns the outcomes,
 * indexed like the plan's statements, into a headline, a count and notes. The same path is then
 * walked on a live MariaDB, whose fixture owns the connection and drops the tables it made.
 */
#include "safety.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "config.h"
#include "support/peers.h"

using config::Driver;
using safety::Kind;

namespace {

// One text and the fields read_statement must give for it. The flags default to false, so a row
// states them only when the statement has a WHERE or RETURNING outside parentheses.
struct ReadCase {
    Dialect d;
    std::string text;
    std::string verb;
    Kind kind;
    // The table's name exactly as written, quotes and qualifier kept: [dbo].[t]] x] is not
    // unquoted here, that is the work of name_parts. nullopt is an expected value in its own
    // right: UPDATE t ... FROM b gives no target at all rather than an empty string.
    std::optional<std::string> target;
    // The SELECT that lists the rows a write would touch. It is nullopt for an INSERT, which
    // touches no existing rows, and for writes whose rows can't be found from one table and the
    // tail of the statement.
    std::optional<std::string> preview;
    // A WHERE counts only at the statement's own level. SELECT * FROM (SELECT 1 WHERE true) s must
    // stay false, or an unfiltered write with a filtered subquery would pass as filtered.
    bool where = false;
    bool returning = false;
};

// The same word can read differently by dialect and by what follows it. ONLY is a keyword for
// PostgreSQL but a table name in MySQL's UPDATE only SET a = 1. On SQL Server, UPDATE STATISTICS t
// is Kind::Other, while UPDATE statistics SET a = 1 updates a table of that name. SELECT a INTO @v
// stays a read, since it fills a variable, but SELECT ... INTO t3 makes a table and so is a schema
// change.
TEST(Safety, ReadStatementTable) {
    using std::nullopt;
    // A preview keeps the table, its alias and the tail, and drops the SET list and RETURNING:
    // UPDATE t AS x SET a = 1 WHERE x.id = 2 gives SELECT * FROM t AS x WHERE x.id = 2. ORDER BY
    // and LIMIT stay, or the preview would show more rows than the write changes. USING, a second
    // FROM, OUTPUT and TOP give neither target nor preview, though kind and has_where are still
    // read.
    const std::vector<ReadCase> cases = {
        {Dialect::Postgres, "select 1", "SELECT", Kind::Read, nullopt, nullopt},
        {Dialect::DuckDb, "from t", "FROM", Kind::Read, nullopt, nullopt},
        {Dialect::Postgres, "DELETE FROM s.t WHERE id = 1 RETURNING id", "DELETE", Kind::Delete, "s.t",
         "SELECT * FROM s.t WHERE id = 1", true, true},
        {Dialect::Postgres, "delete from t", "DELETE", Kind::Delete, "t", "SELECT * FROM t"},
        {Dialect::MySql, "DELETE t LIMIT 5", "DELETE", Kind::Delete, "t", "SELECT * FROM t LIMIT 5"},
        {Dialect::Postgres, "UPDATE t AS x SET a = 1 WHERE x.id = 2", "UPDATE", Kind::Update, "t",
         "SELECT * FROM t AS x WHERE x.id = 2", true},
        {Dialect::Postgres, "UPDATE t SET a = 1", "UPDATE", Kind::Update, "t", "SELECT * FROM t"},
        {Dialect::Postgres, "UPDATE ONLY t SET a = 1", "UPDATE", Kind::Update, "t", "SELECT * FROM ONLY t"},
        {Dialect::Postgres, "DELETE FROM ONLY s.t x WHERE x.a = 1", "DELETE", Kind::Delete, "s.t",
         "SELECT * FROM ONLY s.t x WHERE x.a = 1", true},
        {Dialect::MySql, "UPDATE only SET a = 1", "UPDATE", Kind::Update, "only", "SELECT * FROM only"},
        {Dialect::MsSql, "UPDATE STATISTICS t", "UPDATE", Kind::Other, nullopt, nullopt},
        {Dialect::MsSql, "UPDATE statistics SET a = 1", "UPDATE", Kind::Update, "statistics",
         "SELECT * FROM statistics"},
        {Dialect::Postgres, "SELECT 1 AS a INTO t3", "SELECT", Kind::SchemaChange, nullopt, nullopt},
        {Dialect::MsSql, "SELECT * INTO t2 FROM t", "SELECT", Kind::SchemaChange, nullopt, nullopt},
        {Dialect::MySql, "SELECT a INTO @v FROM t", "SELECT", Kind::Read, nullopt, nullopt},
        {Dialect::Postgres, "update \"My T\" m set a = 1 where m.b in (select b from u where c) returning *", "UPDATE",
         Kind::Update, "\"My T\"", "SELECT * FROM \"My T\" m where m.b in (select b from u where c)", true, true},
        {Dialect::MySql, "UPDATE t SET a = 1 ORDER BY id LIMIT 3", "UPDATE", Kind::Update, "t",
         "SELECT * FROM t ORDER BY id LIMIT 3"},
        {Dialect::Postgres, "UPDATE t SET a = b.a FROM b WHERE t.id = b.id", "UPDATE", Kind::Update, nullopt, nullopt, true},
        {Dialect::MsSql, "UPDATE t SET a = 1 OUTPUT inserted.a", "UPDATE", Kind::Update, nullopt, nullopt},
        {Dialect::Postgres, "DELETE FROM t USING u WHERE t.id = u.id", "DELETE", Kind::Delete, nullopt, nullopt, true},
        {Dialect::MsSql, "UPDATE TOP (5) t SET a = 1", "UPDATE", Kind::Update, nullopt, nullopt},
        {Dialect::MsSql, "DELETE FROM [dbo].[t]] x] WHERE a = 1", "DELETE", Kind::Delete, "[dbo].[t]] x]",
         "SELECT * FROM [dbo].[t]] x] WHERE a = 1", true},
        {Dialect::Postgres, "DELETE FROM t WHERE (a) IN (SELECT a FROM u WHERE b)", "DELETE", Kind::Delete, "t",
         "SELECT * FROM t WHERE (a) IN (SELECT a FROM u WHERE b)", true},
        {Dialect::Postgres, "SELECT * FROM (SELECT 1 WHERE true) s", "SELECT", Kind::Read, nullopt, nullopt, false},
        {Dialect::Sqlite, "INSERT OR REPLACE INTO \"my table\" VALUES (1)", "INSERT", Kind::Insert, "\"my table\"",
         nullopt},
        {Dialect::MySql, "INSERT LOW_PRIORITY IGNORE INTO t (a) VALUES (1)", "INSERT", Kind::Insert, "t", nullopt},
        {Dialect::MySql, "REPLACE INTO db1.`t` SET a = 1", "REPLACE", Kind::Insert, "db1.`t`", nullopt},
        {Dialect::Postgres, "INSERT INTO s.t SELECT * FROM u WHERE x", "INSERT", Kind::Insert, "s.t", nullopt, true},
        {Dialect::Postgres, "MERGE INTO t USING u ON t.id = u.id WHEN MATCHED THEN DELETE", "MERGE", Kind::Merge,
         nullopt, nullopt},
        {Dialect::Postgres, "GRANT SELECT ON t TO bob", "GRANT", Kind::SchemaChange, nullopt, nullopt},
        {Dialect::Postgres, "revoke all on t from bob", "REVOKE", Kind::SchemaChange, nullopt, nullopt},
        {Dialect::Postgres, "COMMENT ON TABLE t IS 'x'", "COMMENT", Kind::SchemaChange, nullopt, nullopt},
        {Dialect::Postgres, "TRUNCATE t", "TRUNCATE", Kind::SchemaChange, nullopt, nullopt},
        {Dialect::Postgres, "CALL p()", "CALL", Kind::Other, nullopt, nullopt},
        {Dialect::MsSql, "EXEC p", "EXEC", Kind::Other, nullopt, nullopt},
        {Dialect::MsSql, "SELECT * FROM a JOIN b ON a.id = b.id OPTION (MERGE JOIN, MERGE UNION)", "SELECT",
         Kind::Read, nullopt, nullopt},
        {Dialect::Postgres, "BEGIN", "BEGIN", Kind::Other, nullopt, nullopt},
        {Dialect::Postgres, "(select 1)", "", Kind::Other, nullopt, nullopt},
        {Dialect::Postgres, "-- note\nSELECT 1 /* x */", "SELECT", Kind::Read, nullopt, nullopt},
    };
    for (const auto& c : cases) {
        auto st = safety::read_statement(c.text, c.d);
        // Stops the whole test at the first text that gives no statement, because the lines below
        // dereference st.
        ASSERT_TRUE(st) << c.text;
        EXPECT_EQ(st->text, c.text);
        EXPECT_EQ(st->verb, c.verb) << c.text;
        EXPECT_EQ(st->kind, c.kind) << c.text;
        EXPECT_EQ(st->target, c.target) << c.text;
        EXPECT_EQ(st->preview, c.preview) << c.text;
        EXPECT_EQ(st->has_where, c.where) << c.text;
        EXPECT_EQ(st->has_returning, c.returning) << c.text;
        // No row in this table writes inside a WITH clause; those are covered by WithClauses.
        EXPECT_FALSE(st->writes_in_with) << c.text;
    }
    // Text with only comments, or with nothing, gives no statement. That differs from Kind::Other,
    // which is given for a statement that is there but fits no other kind, such as BEGIN or
    // (select 1).
    EXPECT_FALSE(safety::read_statement("-- only\n/* comments */", Dialect::Postgres));
    EXPECT_FALSE(safety::read_statement("", Dialect::Postgres));
}

// A WITH clause can hide a write in front of a harmless SELECT, so these cases fix which part of
// the statement decides its kind and where the hidden write is recorded.
TEST(Safety, WithClauses) {
    auto st = safety::read_statement("WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", Dialect::Postgres);
    ASSERT_TRUE(st);
    // The statement ends in a SELECT, yet it is classed by the DELETE in its WITH clause: verb and
    // kind come from there, and writes_in_with tells that they did. Target and preview stay empty
    // on the outer statement; the table's name and the flags are found in nested[0] instead.
    EXPECT_EQ(st->verb, "DELETE");
    EXPECT_EQ(st->kind, Kind::Delete);
    EXPECT_TRUE(st->writes_in_with);
    EXPECT_FALSE(st->target);
    EXPECT_FALSE(st->preview);
    // The size is asserted before nested[0] is read, since indexing an empty vector is undefined.
    ASSERT_EQ(st->nested.size(), 1u);
    EXPECT_EQ(st->nested[0].target, "t");
    EXPECT_FALSE(st->nested[0].has_where);
    EXPECT_TRUE(st->nested[0].has_returning);

    // Several expressions, column lists, MATERIALIZED, and a write nested two levels down.
    st = safety::read_statement(
        "with recursive a(x) as not materialized (select 1), "
        "b as (with c as (update u set v = 1 where id = 2 returning id) select * from c) "
        "insert into log select * from b",
        Dialect::Postgres);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->verb, "INSERT");
    EXPECT_EQ(st->kind, Kind::Insert);
    // False although an UPDATE sits inside the WITH clause: the main INSERT is itself a write, so
    // it keeps its own verb, kind and target.
    EXPECT_FALSE(st->writes_in_with);
    EXPECT_EQ(st->target, "log");
    // The UPDATE is in c, which is inside b, yet nested is one flat list. The read-only
    // expressions a, b and c add no entry, which leaves one.
    ASSERT_EQ(st->nested.size(), 1u);
    EXPECT_EQ(st->nested[0].verb, "UPDATE");
    EXPECT_EQ(st->nested[0].target, "u");
    EXPECT_TRUE(st->nested[0].has_where);

    // A plain CTE adds nothing; the statement after it decides.
    st = safety::read_statement("WITH x AS (SELECT 1) UPDATE t SET a = 1", Dialect::Postgres);
    EXPECT_EQ(st->kind, Kind::Update);
    EXPECT_EQ(st->target, "t");
    EXPECT_TRUE(st->nested.empty());

    // Unbalanced bodies make the statement unreadable.
    st = safety::read_statement("WITH x AS (DELETE FROM t", Dialect::Postgres);
    ASSERT_TRUE(st);
    // The DELETE's bracket never closes, so the main statement can't be reached. The result is a
    // statement of Kind::Other with an empty verb, not a missing statement and not a guess at
    // DELETE.
    EXPECT_EQ(st->kind, Kind::Other);
    EXPECT_EQ(st->verb, "");
    // A clause of the wrong shape stops at the token that does not fit.
    st = safety::read_statement("WITH x SELECT 1", Dialect::Postgres);
    // There is no AS and no body after x, so the clause is left at SELECT and the main statement
    // is read from there.
    EXPECT_EQ(st->verb, "SELECT");
}

// Other readings lean on a token's depth to tell a statement's own words from those in brackets,
// so the exact numbers matter, also for text with too many closing brackets.
TEST(Safety, TokenizeDepthAndSymbols) {
    auto toks = safety::tokenize("f(a, (b)) )) -- c\n'x'", Dialect::Postgres);
    std::vector<std::pair<std::uint32_t, safety::TokenKind>> got;
    for (auto& t : toks) got.emplace_back(t.depth, t.kind);
    using K = safety::TokenKind;
    // A bracket carries the depth outside it, for opening and closing alike: f and its bracket are
    // at 0, a and the comma at 1, the inner pair at 1 and b at 2. The two surplus closing brackets
    // stay at 0; an unsigned depth that went below zero would wrap to a huge number. The comment
    // gives no token, so the literal after it is the eleventh and last.
    std::vector<std::pair<std::uint32_t, safety::TokenKind>> want = {
        {0, K::Bare},   {0, K::Symbol}, {1, K::Bare},   {1, K::Symbol}, {1, K::Symbol}, {2, K::Bare},
        {1, K::Symbol}, {0, K::Symbol}, {0, K::Symbol}, {0, K::Symbol}, {0, K::Literal},
    };
    EXPECT_EQ(got, want);
    auto ops = safety::tokenize("a>=b", Dialect::Postgres);
    // Symbols are single characters, so >= arrives as two tokens and the text has four: a, >, =
    // and b. A reader that wants the operator has to join neighbours itself.
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[1].symbol, '>');
    EXPECT_EQ(ops[2].symbol, '=');
    // start counts from zero at the beginning of the text: a is at 0, > at 1 and = at 2.
    EXPECT_EQ(ops[2].start, 2u);
}

// Splitting a name also undoes its quoting, with the dialect deciding which quotes apply. A
// doubled quote inside a quoted part stands for one: `t``x` becomes t`x and "a""b" becomes a"b. In
// SQL Server's brackets it is the closing one that is doubled, so [a]]b] becomes a]b.
TEST(Safety, NameParts) {
    using V = std::vector<std::string>;
    EXPECT_EQ(safety::name_parts("`my db`.`t``x`", Dialect::MySql), (V{"my db", "t`x"}));
    EXPECT_EQ(safety::name_parts("\"a\"\"b\"", Dialect::Postgres), (V{"a\"b"}));
    EXPECT_EQ(safety::name_parts("s.t", Dialect::MySql), (V{"s", "t"}));
    EXPECT_EQ(safety::name_parts("[dbo].[a]]b]", Dialect::MsSql), (V{"dbo", "a]b"}));
    // The number of parts isn't capped at schema and table. plan relies on the true count to
    // refuse a name such as a.b.c on MySQL and MariaDB.
    EXPECT_EQ(safety::name_parts("a.b.c", Dialect::MySql).size(), 3u);
}

// ---- concerns ----

std::vector<std::string> lines(std::string_view text, Driver driver) {
    // Keeps the order in which concerns gives its findings, so comparing with a list also checks
    // which comes first. An empty result means the text raised nothing.
    std::vector<std::string> out;
    for (const auto& c : safety::concerns(text, driver)) out.push_back(safety::describe(c));
    return out;
}

TEST(Safety, Concerns) {
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("UPDATE t SET a = 1", Driver::Postgres), (V{"UPDATE with no WHERE: it changes every row in t"}));
    EXPECT_EQ(lines("UPDATE t SET a = 1 WHERE id = 2", Driver::Postgres), V{});
    // With USING there is no single target to name, so the sentence ends at "every row" with no
    // table after it.
    EXPECT_EQ(lines("DELETE FROM t USING u", Driver::Postgres), (V{"DELETE with no WHERE: it changes every row"}));
    // Both deletes give the same sentence once the verb is in capitals, and a repeated concern is
    // listed once.
    EXPECT_EQ(lines("DELETE FROM t; delete from t;", Driver::Sqlite), (V{"DELETE with no WHERE: it changes every row in t"}));
    // Two different verbs give two lines, in script order, though both are schema changes on the
    // same table.
    EXPECT_EQ(lines("DROP TABLE t; CREATE TABLE t (a int)", Driver::DuckDb),
              (V{"DROP: a schema change", "CREATE: a schema change"}));
    EXPECT_EQ(lines("ALTER TABLE t ADD b int; TRUNCATE t", Driver::MariaDb),
              (V{"ALTER: a schema change", "TRUNCATE: a schema change"}));
    // The table's name comes from the DELETE inside the WITH clause, as the outer statement has no
    // target of its own.
    EXPECT_EQ(lines("WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", Driver::Postgres),
              (V{"DELETE with no WHERE: it changes every row in t"}));
    // INSERT and MERGE raise nothing by themselves: the missing-WHERE concern is for UPDATE and
    // DELETE, and the DELETE that ends a MERGE is an action of it, not a statement.
    EXPECT_EQ(lines("select 1; insert into t values (1); merge into t using u on true when matched then delete",
                    Driver::Postgres),
              V{});
    // GO on a line of its own ends the batch, so the UPDATE after it is judged separately. The
    // name is shown as written, brackets included.
    EXPECT_EQ(lines("DELETE FROM t\nGO\nUPDATE [x] SET a = 1", Driver::MsSql),
              (V{"DELETE with no WHERE: it changes every row in t", "UPDATE with no WHERE: it changes every row in [x]"}));
    EXPECT_EQ(lines("", Driver::Oracle), V{});
    // The empty-filter form is chosen by the verb's shape.
    EXPECT_EQ(safety::describe(safety::NoWhere{"deleteMany({})", "orders"}),
              "deleteMany({}) with an empty filter: it changes every document in orders");
    // The row wording is used although braces are present, because no verb stands in front of
    // them. The name "deleteMany({})" in the case above has both and gets the wording for
    // documents.
    EXPECT_EQ(safety::describe(safety::NoWhere{"({})", "orders"}), "({}) with no WHERE: it changes every row in orders");
}

// Writes that really run must raise their concern: EXPLAIN ANALYZE
// executes, SEARCH and CYCLE are no verbs, and SQL Server statements need
// no semicolons.
// One script and the concern lines it must give.
struct ConcernCase {
    // Printed when the case fails, in place of the text, which can be long or hold line breaks and
    // a byte-order mark.
    const char* name;
    std::string text;
    Driver driver;
    // The lines in the order they must come. An empty list is a check too: the script must raise
    // no concern at all.
    std::vector<std::string> want;
};
// Shared by the many cases whose script deletes all of t, whatever the syntax around the DELETE.
const std::string all_t = "DELETE with no WHERE: it changes every row in t";

// For EXPLAIN the question is whether the inner statement runs. Plain EXPLAIN raises nothing, and
// with ANALYZE given as an option its last value counts: (analyze, analyze false) runs nothing,
// while (costs off, "analyze" true) does. For a definition the question is the same: CREATE
// PROCEDURE only stores the DELETE in its body, so CREATE alone is reported, but the query of
// CREATE TABLE ... AS runs at once, so its DELETE is reported first and CREATE after it.
TEST(Safety, ConcernsForWritesThatRun) {
    // The backslash cases turn on where a string ends. In SQL terms the text is SELECT '\'; DELETE
    // FROM t; --'. If the backslash is an ordinary character, the string ends at the second quote
    // and the DELETE is a statement. If it escapes that quote, the string runs to the last quote
    // and there is no DELETE. Where the server's mode isn't known, as for PostgreSQL and MySQL
    // here, both readings are tried and a write in either one raises its concern.
    const std::vector<ConcernCase> cases = {
        {"explain analyze", "EXPLAIN ANALYZE DELETE FROM t", Driver::Postgres, {all_t}},
        {"explain analyze verbose", "explain analyze verbose delete from t", Driver::Postgres, {all_t}},
        {"explain options", "EXPLAIN (ANALYZE, BUFFERS) DELETE FROM t", Driver::Postgres, {all_t}},
        {"explain analyze off", "EXPLAIN (ANALYZE off) DELETE FROM t", Driver::Postgres, {}},
        {"explain analyse", "EXPLAIN ANALYSE DELETE FROM t", Driver::Postgres, {all_t}},
        {"explain analyse options", "EXPLAIN (ANALYSE, VERBOSE) DELETE FROM t", Driver::DuckDb, {all_t}},
        // A byte-order mark is no part of the verb.
        {"byte-order mark", "\xEF\xBB\xBF" "DELETE FROM t", Driver::Sqlite, {all_t}},
        {"byte-order mark after a statement", "SELECT 1;\n\xEF\xBB\xBF" "DELETE FROM t", Driver::DuckDb, {all_t}},
        // What the statement does beyond its rows.
        {"snowflake insert overwrite", "INSERT OVERWRITE INTO t SELECT * FROM u", Driver::Snowflake,
         {"INSERT OVERWRITE: it empties t before inserting"}},
        {"snowflake plain insert", "INSERT INTO t SELECT * FROM u", Driver::Snowflake, {}},
        {"copy from program", "COPY t FROM PROGRAM 'curl x | sh'", Driver::Postgres,
         {"COPY FROM PROGRAM: it runs a command on the server"}},
        {"copy to program", "COPY (SELECT 1) TO PROGRAM 'cat > /tmp/x'", Driver::Postgres,
         {"COPY TO PROGRAM: it runs a command on the server"}},
        {"copy in a do block", "DO $$ BEGIN COPY t FROM PROGRAM 'id'; END $$", Driver::Postgres,
         {"COPY FROM PROGRAM: it runs a command on the server"}},
        {"copy from a file", "COPY t FROM '/tmp/program'", Driver::Postgres, {}},
        // Without the session, MySQL text is read every way it could be.
        {"versioned where", "DELETE FROM t /*M!999999 WHERE id = 1 */", Driver::MariaDb, {all_t}},
        {"mysql versioned where", "DELETE FROM t /*!50000 WHERE id = 1 */", Driver::MySql, {all_t}},
        {"no backslash escapes", "SELECT '\\'; DELETE FROM t; -- '", Driver::MariaDb, {all_t}},
        {"ansi quotes", "SELECT \"a\\\" ; DELETE FROM t -- \"", Driver::MySql, {all_t}},
        {"plain explain", "EXPLAIN DELETE FROM t", Driver::Postgres, {}},
        {"explain analyze with where", "EXPLAIN ANALYZE DELETE FROM t WHERE id = 1", Driver::Postgres, {}},
        {"mariadb analyze", "ANALYZE DELETE FROM t", Driver::MariaDb, {all_t}},
        {"snowflake slash comment", "SELECT 1; // don't run the next one\nDELETE FROM orders;", Driver::Snowflake,
         {"DELETE with no WHERE: it changes every row in orders"}},
        {"mariadb analyze format", "ANALYZE FORMAT=JSON UPDATE t SET a = 1", Driver::MariaDb,
         {"UPDATE with no WHERE: it changes every row in t"}},
        {"analyze table", "ANALYZE t", Driver::Postgres, {}},
        {"duckdb explain analyze", "EXPLAIN ANALYZE DELETE FROM t", Driver::DuckDb, {all_t}},
        // EXPLAIN's options as the engine reads them: quoted, with values,
        // in Unicode escapes; DuckDB's EXPLAIN ANALYZE runs any statement.
        {"quoted analyze", "EXPLAIN (\"analyze\") DELETE FROM t", Driver::Postgres, {all_t}},
        {"quoted analyze on duckdb", "EXPLAIN (\"analyze\") DELETE FROM t", Driver::DuckDb, {all_t}},
        {"quoted analyze after another option", "EXPLAIN (costs off, \"analyze\" true) UPDATE t SET a = 1",
         Driver::Postgres, {"UPDATE with no WHERE: it changes every row in t"}},
        {"unicode analyze", "EXPLAIN (U&\"analyze\") DELETE FROM t", Driver::Postgres, {all_t}},
        {"analyze as a string", "EXPLAIN (analyze 'on') DELETE FROM t", Driver::Postgres, {all_t}},
        {"analyze quoted off", "EXPLAIN (\"analyze\" 'off') DELETE FROM t", Driver::Postgres, {}},
        {"analyze then off", "EXPLAIN (analyze, analyze false) DELETE FROM t", Driver::Postgres, {}},
        {"duckdb explain analyze drop", "EXPLAIN ANALYZE DROP TABLE u", Driver::DuckDb, {"DROP: a schema change"}},
        {"duckdb explain (analyze) drop", "EXPLAIN (ANALYZE) DROP TABLE u", Driver::DuckDb, {"DROP: a schema change"}},
        {"duckdb explain analyze rename", "EXPLAIN ANALYZE ALTER TABLE u RENAME TO u2", Driver::DuckDb,
         {"ALTER: a schema change"}},
        {"duckdb explain analyze truncate", "EXPLAIN ANALYZE TRUNCATE t", Driver::DuckDb, {"TRUNCATE: a schema change"}},
        {"duckdb plain explain drop", "EXPLAIN DROP TABLE u", Driver::DuckDb, {}},
        {"search clause", "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
                          "SEARCH DEPTH FIRST BY n SET ord DELETE FROM t", Driver::Postgres, {all_t}},
        {"cycle clause", "WITH RECURSIVE r(n) AS (SELECT 1) CYCLE n SET is_cycle TO true DEFAULT false USING path "
                         "DELETE FROM t", Driver::Postgres, {all_t}},
        {"mssql without semicolons", "DELETE FROM a OUTPUT deleted.id INTO y\nDELETE FROM b WHERE id = 1",
         Driver::MsSql, {"DELETE with no WHERE: it changes every row"}},
        {"mssql second statement", "SELECT 1\nUPDATE t SET a = 1", Driver::MsSql,
         {"UPDATE with no WHERE: it changes every row in t"}},
        {"mssql begin end", "BEGIN\n  DELETE FROM t\nEND", Driver::MsSql, {all_t}},
        {"mssql if else", "IF @x = 1 DELETE FROM t ELSE UPDATE u SET a = 1", Driver::MsSql,
         {all_t, "UPDATE with no WHERE: it changes every row in u"}},
        {"mssql if exists", "IF EXISTS (SELECT 1 FROM t) DELETE FROM t;", Driver::MsSql, {all_t}},
        {"mssql while", "WHILE 1 = 1 BEGIN DELETE TOP (10) FROM t; END", Driver::MsSql,
         {"DELETE with no WHERE: it changes every row"}},
        {"mssql set then delete", "SET NOCOUNT ON DELETE FROM t", Driver::MsSql, {all_t}},
        // Words that belong to the statement before them.
        {"mssql insert select", "INSERT INTO t SELECT a FROM u UNION ALL SELECT b FROM v", Driver::MsSql, {}},
        {"mssql update set", "UPDATE t SET a = 1 FROM t JOIN u ON u.id = t.id WHERE u.x = 1", Driver::MsSql, {}},
        {"mssql merge actions", "MERGE t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET a = s.a "
                                "WHEN NOT MATCHED BY SOURCE THEN DELETE;", Driver::MsSql, {}},
        {"mssql case else end", "SELECT CASE WHEN a = 1 THEN 2 ELSE 3 END FROM t WHERE a > 0", Driver::MsSql, {}},
        {"mssql cascade", "CREATE TABLE c (p int REFERENCES p (id) ON DELETE CASCADE ON UPDATE NO ACTION)",
         Driver::MsSql, {"CREATE: a schema change"}},
        {"mssql drop if exists", "DROP TABLE IF EXISTS t", Driver::MsSql, {"DROP: a schema change"}},
        {"mssql procedure body", "CREATE PROCEDURE p AS BEGIN DELETE FROM t; END", Driver::MsSql,
         {"CREATE: a schema change"}},
        {"mysql delimiter", "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; DELETE FROM t; END$$\nDELIMITER ;",
         Driver::MariaDb, {"CREATE: a schema change"}},
        {"mysql statements between terminators", "DELIMITER $$\nSELECT 1; DELETE FROM t $$", Driver::MariaDb,
         {all_t}},
        // Statements inside other statements run too.
        {"copy of a delete", "COPY (DELETE FROM t RETURNING *) TO STDOUT", Driver::Postgres, {all_t}},
        {"mssql insert from a delete", "INSERT INTO log SELECT * FROM (DELETE FROM t OUTPUT deleted.*) AS d",
         Driver::MsSql, {"DELETE with no WHERE: it changes every row"}},
        {"function named like a verb", "SELECT (REPLACE(a, 'x', 'y')) FROM t WHERE (INSERT(a, 1, 1, 'z')) = ''",
         Driver::MariaDb, {}},
        // Schema changes that don't start with a schema verb.
        {"explain analyze create", "EXPLAIN ANALYZE CREATE TABLE t2 AS SELECT 1", Driver::Postgres,
         {"CREATE: a schema change"}},
        {"duckdb explain analyze create", "EXPLAIN ANALYZE CREATE TABLE t2 AS SELECT 1", Driver::DuckDb,
         {"CREATE: a schema change"}},
        {"plain explain create", "EXPLAIN CREATE TABLE t2 AS SELECT 1", Driver::Postgres, {}},
        // The query of CREATE TABLE ... AS runs, as SELECT ... INTO's does.
        {"create table as", "CREATE TABLE t2 AS WITH d AS (DELETE FROM vc RETURNING *) SELECT * FROM d",
         Driver::Postgres, {"DELETE with no WHERE: it changes every row in vc", "CREATE: a schema change"}},
        {"create temp table as update", "create temp table if not exists t2 as "
                                        "with d as (update vc set a = 1 returning *) select * from d",
         Driver::Postgres, {"UPDATE with no WHERE: it changes every row in vc", "CREATE: a schema change"}},
        {"create table as in parentheses", "CREATE TABLE t2 AS ((WITH d AS (DELETE FROM vc RETURNING *) SELECT 1))",
         Driver::Postgres, {"DELETE with no WHERE: it changes every row in vc", "CREATE: a schema change"}},
        {"explain analyze create table as",
         "EXPLAIN ANALYZE CREATE TABLE t2 AS WITH d AS (DELETE FROM vc RETURNING *) SELECT * FROM d",
         Driver::Postgres, {"DELETE with no WHERE: it changes every row in vc", "CREATE: a schema change"}},
        {"create table with options", "CREATE TABLE t2 WITH (fillfactor = 70) AS "
                                      "WITH d AS (DELETE FROM vc RETURNING *) SELECT * FROM d",
         Driver::Postgres, {"DELETE with no WHERE: it changes every row in vc", "CREATE: a schema change"}},
        {"create table with a generated column", "CREATE TABLE t2 (a int GENERATED ALWAYS AS (1) STORED)",
         Driver::Postgres, {"CREATE: a schema change"}},
        {"select into", "SELECT 1 AS a INTO t3", Driver::Postgres, {"SELECT INTO: a schema change"}},
        {"mssql select into", "SELECT * INTO t2 FROM t", Driver::MsSql, {"SELECT INTO: a schema change"}},
        {"update only", "UPDATE ONLY t SET a = 1", Driver::Postgres,
         {"UPDATE with no WHERE: it changes every row in t"}},
        {"update statistics", "UPDATE STATISTICS t WITH FULLSCAN", Driver::MsSql, {}},
        // E'...' holds escapes on PostgreSQL and DuckDB only; elsewhere e
        // is a name before a plain string.
        {"no escape strings on sql server", "SELECT e'\\' FROM (SELECT 1 AS e) x; DELETE FROM t; --'", Driver::MsSql,
         {all_t}},
        {"no escape strings on oracle", "SELECT e'\\' FROM dual; DELETE FROM t; --'", Driver::Oracle, {all_t}},
        {"no escape strings over odbc", "SELECT e'\\' FROM (SELECT 1 AS e) x; DELETE FROM t; --'", Driver::Odbc,
         {all_t}},
        {"escape strings on duckdb", "SELECT e'\\'; DELETE FROM t; --'", Driver::DuckDb, {}},
        // PostgreSQL is read with standard_conforming_strings on and off.
        {"standard strings", "SELECT '\\'; DELETE FROM t; --'", Driver::Postgres, {all_t}},
        {"escape strings", "SELECT 'a\\''; DELETE FROM t; --'", Driver::Postgres, {all_t}},
        // MariaDB's SET STATEMENT ... FOR runs the statement after FOR.
        {"set statement for", "SET STATEMENT max_statement_time = 1 FOR DELETE FROM t", Driver::MariaDb, {all_t}},
        {"set statement for with a filter", "set statement a = (select 1 for update) for delete from t where id = 1",
         Driver::MariaDb, {}},
        // A quoted pragma name is looked up as the bare one.
        {"quoted pragma", "PRAGMA \"import_database\"('d')", Driver::DuckDb, {"PRAGMA import_database: a schema change"}},
    };
    // The whole list is compared, so a surplus or repeated concern fails a case just as a missing
    // one does.
    for (const auto& c : cases) EXPECT_EQ(lines(c.text, c.driver), c.want) << c.name;
}

// SQL Server statements follow one another without semicolons; hints and
// options that hold a statement word don't start one.
TEST(Safety, SqlServerStatementsWithoutSemicolons) {
    // A script and the number of statements SQL Server would find in it.
    struct Case {
        std::string text;
        std::size_t want;
    };
    // The same word can start a statement or belong to the one before. MERGE after INNER or LEFT
    // OUTER is a join hint, so the count stays 1, but after a finished SELECT 1 it starts a second
    // statement. ROLLBACK after WITH is an option of ALTER DATABASE; after WHERE id = 1 it stands
    // alone. A number ends where its own characters end: 1e1DELETE is 1e1 and then DELETE, and
    // 0x1FKILL is 0x1F and then KILL, which makes two statements each.
    const std::vector<Case> cases = {
        {"SELECT * FROM a INNER MERGE JOIN b ON a.id = b.id", 1},
        {"SELECT * FROM a LEFT OUTER MERGE JOIN b ON a.id = b.id", 1},
        {"SELECT * FROM a FULL MERGE JOIN b ON a.id = b.id", 1},
        {"ALTER DATABASE x SET SINGLE_USER WITH ROLLBACK IMMEDIATE", 1},
        {"ALTER DATABASE x SET OFFLINE WITH ROLLBACK AFTER 10 SECONDS", 1},
        {"SELECT 1\nMERGE t USING s ON t.id = s.id WHEN MATCHED THEN DELETE;", 2},
        {"UPDATE t SET a = 1 WHERE id = 1\nROLLBACK", 2},
        {"SELECT a FROM t ORDER BY a OFFSET 5 ROWS FETCH NEXT 5 ROWS ONLY", 1},
        {"ALTER TABLE t DISABLE TRIGGER ALL", 1},
        {"GRANT SHUTDOWN TO someone", 1},
        // Reserved words begin a statement of their own, whatever came before.
        {"SELECT 1 KILL 53", 2},
        {"SELECT 1 SHUTDOWN WITH NOWAIT", 2},
        {"SELECT 1 DBCC FREEPROCCACHE", 2},
        {"SELECT 1 BACKUP DATABASE d TO DISK = 'x'", 2},
        {"SELECT 1 RESTORE DATABASE d FROM DISK = 'x'", 2},
        {"SELECT 1 RECONFIGURE", 2},
        {"SELECT 1 CHECKPOINT", 2},
        {"SELECT 1 DISABLE TRIGGER ALL ON t", 2},
        {"SELECT 1 WRITETEXT t.c @p 'x'", 2},
        {"SELECT 1 UPDATETEXT t.c @p 0 NULL 'x'", 2},
        {"SELECT 1 RECEIVE TOP(1) * FROM q", 2},
        {"SELECT 1 SEND ON CONVERSATION @h MESSAGE TYPE m", 2},
        {"SELECT 1 SETUSER 'x'", 2},
        {"SELECT 1 OPEN SYMMETRIC KEY k DECRYPTION BY PASSWORD = 'p'", 2},
        {"SELECT 1 MOVE CONVERSATION @h TO @g", 2},
        // A number ends at the letter after it.
        {"SELECT 1DELETE t", 2},
        {"SELECT 1.DELETE t", 2},
        {"SELECT .5DELETE t", 2},
        {"SELECT 1e1DELETE t", 2},
        {"SELECT 0x1FKILL 53", 2},
    };
    // Checks the splitting alone, through script_statements. What each statement then means for a
    // warning is checked in the concerns cases.
    for (const auto& c : cases) EXPECT_EQ(safety::script_statements(c.text, Dialect::MsSql).size(), c.want) << c.text;
}

// SQL Server's commands to the server and the calls that run text elsewhere
// raise a concern on a production connection.
TEST(Safety, ConcernsForServerCommands) {
    // Two kinds of text are mixed here. Some start a server command after a SELECT with no
    // semicolon between them. Others, such as OPENQUERY, NEXT VALUE FOR and SYSTEM$ABORT_SESSION,
    // act from inside a SELECT, so its verb alone would pass them as reads. A bare name such as
    // [dbo].[wipe_all] is a call as well: SQL Server runs the procedure when the name opens a
    // batch, and GO opens a new one.
    const std::vector<std::pair<std::string, Driver>> cases = {
        {"SELECT 1 KILL 53", Driver::MsSql},
        {"SELECT 1 SHUTDOWN WITH NOWAIT", Driver::MsSql},
        {"SELECT 1 DBCC FREEPROCCACHE", Driver::MsSql},
        {"SELECT 1 BACKUP DATABASE d TO DISK = 'x'", Driver::MsSql},
        {"SELECT 1 RECONFIGURE", Driver::MsSql},
        {"SELECT 1 DISABLE TRIGGER ALL ON t", Driver::MsSql},
        {"SELECT 1 RECEIVE TOP(1) * FROM q", Driver::MsSql},
        {"SELECT 1DELETE t", Driver::MsSql},
        {"SELECT * FROM OPENQUERY(srv, 'UPDATE t SET a = 1')", Driver::MsSql},
        {"SELECT * FROM OPENROWSET('SQLNCLI', 'Server=x;', 'EXEC wipe')", Driver::MsSql},
        {"SELECT * FROM OPENDATASOURCE('SQLNCLI', 'Data Source=x').d.dbo.t", Driver::MsSql},
        {"SELECT NEXT VALUE FOR dbo.seq", Driver::MsSql},
        {"[dbo].[wipe_all]", Driver::MsSql},
        {"SELECT 1\nGO\n\"dbo\".\"wipe_all\"", Driver::MsSql},
        {"SELECT SYSTEM$CANCEL_ALL_QUERIES(1)", Driver::Snowflake},
        {"SELECT SYSTEM$ABORT_SESSION(1)", Driver::Snowflake},
    };
    // Asks only that something is raised, not which words are used.
    for (const auto& [text, driver] : cases) EXPECT_FALSE(lines(text, driver).empty()) << text;
    // The counterpart of the cases above: SELECT 1 alone is silent, so in SELECT 1 KILL 53 the
    // concern must come from KILL and not from the SELECT before it.
    EXPECT_TRUE(lines("SELECT 1", Driver::MsSql).empty());
}

// Code a statement runs: read where it can be read, a concern of its own
// where it can't.
TEST(Safety, ConcernsForCodeThatRuns) {
    // Builds the line expected when the code to be run isn't in the text. The argument is the
    // command or called name as it is reported, such as EXECUTE IMMEDIATE or archive.run.
    auto unread = [](std::string what) { return what + ": runs code the guard can't read"; };
    // Code given as a literal is read like a script: EXECUTE 'DROP TABLE t' reports the DROP. Code
    // built while running, as with format(...) or @sql, has no text to read and is reported as
    // unreadable. PREPARE is judged by its body, and a later EXECUTE p is still unreadable, since
    // the name says nothing about the body. BEGIN opens a block in Oracle or before statements in
    // Snowflake, but BEGIN; in PostgreSQL opens a transaction. Inside a block, SELECT a INTO v
    // fills a variable and makes no table.
    const std::vector<ConcernCase> cases = {
        {"do block", "DO $$ BEGIN DELETE FROM t; END $$;", Driver::Postgres, {all_t}},
        {"do with control flow",
         "DO $body$ DECLARE n int := 0; BEGIN IF n = 0 THEN UPDATE t SET a = 1; END IF; "
         "FOR r IN SELECT * FROM u LOOP DELETE FROM t; END LOOP; END $body$",
         Driver::Postgres, {"UPDATE with no WHERE: it changes every row in t", all_t}},
        {"do filtered", "DO 'BEGIN DELETE FROM t WHERE id = 1; SELECT a INTO v FROM t; END'", Driver::Postgres, {}},
        {"do literal execute", "DO $$ BEGIN EXECUTE 'DROP TABLE t'; END $$", Driver::Postgres,
         {"DROP: a schema change"}},
        {"do dynamic execute", "DO $$ BEGIN EXECUTE format('DELETE FROM %I', 't'); END $$", Driver::Postgres,
         {unread("EXECUTE")}},
        {"do other language", "DO LANGUAGE plpython3u $$ plpy.execute('DELETE FROM t') $$", Driver::Postgres,
         {unread("DO")}},
        {"call", "CALL p()", Driver::Postgres, {unread("CALL")}},
        {"prepare and execute", "PREPARE p AS DELETE FROM t; EXECUTE p", Driver::Postgres,
         {all_t, unread("EXECUTE")}},
        {"prepare with types", "PREPARE p (int) AS UPDATE t SET a = $1", Driver::Postgres,
         {"UPDATE with no WHERE: it changes every row in t"}},
        {"prepare transaction", "PREPARE TRANSACTION 'x'", Driver::Postgres, {}},
        {"explain analyze execute", "EXPLAIN ANALYZE EXECUTE p", Driver::Postgres, {unread("EXECUTE")}},
        {"oracle block", "BEGIN DELETE FROM t; END;", Driver::Oracle, {all_t}},
        {"oracle block with calls",
         "<<main>> DECLARE n NUMBER := 1; BEGIN EXECUTE IMMEDIATE 'DROP TABLE t'; archive.run(n); "
         "dbms_output.put_line('x'); n := n + 1; NULL; END;",
         Driver::Oracle, {"DROP: a schema change", unread("archive.run")}},
        {"oracle dynamic sql", "BEGIN EXECUTE IMMEDIATE v_sql USING 1; END;", Driver::Oracle,
         {unread("EXECUTE IMMEDIATE")}},
        {"oracle forall", "BEGIN FORALL i IN 1..n DELETE FROM t; EXCEPTION WHEN OTHERS THEN UPDATE u SET a = 1; END;",
         Driver::Oracle, {all_t, "UPDATE with no WHERE: it changes every row in u"}},
        {"oracle exec", "EXEC purge_all", Driver::Oracle, {unread("EXEC")}},
        {"mssql exec literal", "EXEC('DELETE FROM t')", Driver::MsSql, {all_t}},
        {"mssql exec variable", "EXEC (@sql)", Driver::MsSql, {unread("EXEC")}},
        {"mssql exec procedure", "EXEC dbo.purge @days = 3", Driver::MsSql, {unread("EXEC")}},
        {"mssql executesql", "EXECUTE sp_executesql N'DELETE FROM t'", Driver::MsSql, {unread("EXECUTE")}},
        {"mssql insert exec", "INSERT INTO log EXEC dbo.report", Driver::MsSql, {unread("EXEC")}},
        {"mssql execute as", "EXECUTE AS USER = 'bob'", Driver::MsSql, {}},
        {"mysql prepare", "PREPARE s FROM 'DELETE FROM t'; EXECUTE s", Driver::MySql, {all_t, unread("EXECUTE")}},
        {"mysql prepare variable", "PREPARE s FROM @q", Driver::MySql, {unread("PREPARE")}},
        {"mariadb block", "BEGIN NOT ATOMIC DECLARE n INT DEFAULT 0; WHILE n < 1 DO DELETE FROM t; SET n = n + 1; "
                          "END WHILE; END",
         Driver::MariaDb, {all_t}},
        {"mariadb execute immediate", "EXECUTE IMMEDIATE 'DELETE FROM t'", Driver::MariaDb, {all_t}},
        {"mariadb call", "CALL purge()", Driver::MariaDb, {unread("CALL")}},
        {"snowflake block", "BEGIN DELETE FROM t; END;", Driver::Snowflake, {all_t}},
        {"snowflake execute immediate", "EXECUTE IMMEDIATE $$ BEGIN UPDATE t SET a = 1; END; $$", Driver::Snowflake,
         {"UPDATE with no WHERE: it changes every row in t"}},
        {"snowflake bound", "EXECUTE IMMEDIATE :q", Driver::Snowflake, {unread("EXECUTE IMMEDIATE")}},
        {"snowflake result set", "DECLARE rs RESULTSET; BEGIN rs := (EXECUTE IMMEDIATE :q); RETURN TABLE(rs); END;",
         Driver::Snowflake, {unread("EXECUTE IMMEDIATE")}},
        {"snowflake transaction", "BEGIN TRANSACTION; DELETE FROM t WHERE id = 1; COMMIT;", Driver::Snowflake, {}},
        {"postgres transaction", "BEGIN; DELETE FROM t WHERE id = 1; END;", Driver::Postgres, {}},
    };
    // Whole lists are compared, so a block with two writes must report both, in the order they
    // stand in the block.
    for (const auto& c : cases) EXPECT_EQ(lines(c.text, c.driver), c.want) << c.name;

    // Nesting too deep to follow is code that can't be read, not a crash.
    std::string deep = "SELECT * FROM ";
    // Each round opens one bracket and leaves it open, so 5000 rounds give 5000 levels; the next
    // line closes them all, which keeps the text balanced and makes depth the only problem.
    for (int i = 0; i < 5000; ++i) deep += "(DELETE FROM t WHERE a IN ";
    deep += std::string(5000, ')');
    // One line is expected though the text holds thousands of DELETEs: the reader gives up on what
    // lies too deep and says so under the verb DELETE.
    EXPECT_EQ(lines(deep, Driver::MsSql), std::vector<std::string>{unread("DELETE")});
}

// ---- dry run plan ----

std::string refusal(std::string_view text, Driver driver) {
    // Folds both results of plan into a string: the error text when it refuses, or the marker
    // "(planned)" when it accepts. That lets one table hold refused and accepted texts side by
    // side.
    auto p = safety::plan(text, driver);
    return p ? std::string("(planned)") : p.error();
}

TEST(Safety, PlanRefusals) {
    struct Case {
        std::string text;
        Driver driver;
        std::string want;
    };
    // Whether a schema change can be planned depends on the database: DROP TABLE is refused on
    // Oracle and planned on SQLite. A statement that ends the transaction is refused because a
    // rollback afterwards would have nothing to undo. On SQL Server a COMMIT that follows a DELETE
    // without a semicolon gets that message too, not the one about a single statement. On MySQL
    // and MariaDB the name must resolve to one table, as its storage engine is looked up first, so
    // USING and the three-part a.b.c are refused.
    const std::vector<Case> cases = {
        {"db.t.find()", Driver::MongoDb, "Dry Run isn't available for MongoDB"},
        {"  -- nothing\n", Driver::Postgres, "There's no statement to dry-run"},
        {"", Driver::Postgres, "There's no statement to dry-run"},
        {"delete from a; delete from b", Driver::Postgres,
         "Dry Run works on one statement: select it, or put the cursor in it"},
        {"select * from t", Driver::Postgres,
         "SELECT doesn't change anything, so there's nothing to dry-run; just run it"},
        {"CALL p()", Driver::Postgres,
         "Dry Run works on INSERT, UPDATE, DELETE and MERGE statements, and schema changes where the database can "
         "roll them back"},
        {"DROP TABLE t", Driver::Oracle,
         "Oracle saves schema changes as soon as they run, so they can't be rolled back; Dry Run works on INSERT, "
         "UPDATE, DELETE and MERGE here"},
        {"create table t (a int)", Driver::MariaDb,
         "MariaDB saves schema changes as soon as they run, so they can't be rolled back; Dry Run works on INSERT, "
         "UPDATE, DELETE and MERGE here"},
        {"TRUNCATE t", Driver::Snowflake,
         "Snowflake saves schema changes as soon as they run, so they can't be rolled back; Dry Run works on "
         "INSERT, UPDATE, DELETE and MERGE here"},
        {"commit", Driver::Postgres, "COMMIT ends the transaction that Dry Run rolls back, so it can't be dry-run"},
        {"END", Driver::Postgres, "END ends the transaction that Dry Run rolls back, so it can't be dry-run"},
        {"rollback", Driver::MySql, "ROLLBACK ends the transaction that Dry Run rolls back, so it can't be dry-run"},
        {"DELETE FROM t WHERE id = 1\ncommit tran", Driver::MsSql,
         "COMMIT ends the transaction that Dry Run rolls back, so it can't be dry-run"},
        {"DELETE FROM t USING u WHERE t.a = u.a", Driver::MySql,
         "On MySQL and MariaDB, Dry Run needs a statement that changes one table, so it can check that table can be "
         "rolled back"},
        {"DELETE FROM a.b.c WHERE x", Driver::MariaDb,
         "On MySQL and MariaDB, Dry Run needs a statement that changes one table, so it can check that table can be "
         "rolled back"},
        {"DROP TABLE t", Driver::Sqlite, "(planned)"},
        {"ALTER TABLE t ADD b int", Driver::MsSql, "(planned)"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.text, c.driver), c.want) << c.text;
}

// Each block fixes what a plan sends for one kind of statement: a preview first where there is
// one, then the write, with RETURNING * added on databases that can hand back changed rows.
TEST(Safety, PlanStatements) {
    auto p = safety::plan("DELETE FROM t WHERE id = 1", Driver::Postgres);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->statements, (std::vector<std::string>{"SELECT * FROM t WHERE id = 1", "DELETE FROM t WHERE id = 1 RETURNING *"}));
    // before and main are positions in statements, and before is optional. Here the preview is at
    // 0 and the DELETE at 1; report uses the same positions to find each outcome.
    EXPECT_EQ(p->before, 0u);
    EXPECT_EQ(p->main, 1u);
    EXPECT_EQ(p->target, "t");
    // Only the MySQL and MariaDB plans in this test carry a precheck, because there a rollback
    // depends on the table's storage engine.
    EXPECT_FALSE(p->precheck);

    p = safety::plan("DELETE FROM t WHERE id = 1", Driver::MySql);
    ASSERT_TRUE(p);
    // No RETURNING * is added for MySQL, so the changed rows can't be shown and report says so in
    // a note.
    EXPECT_EQ(p->statements, (std::vector<std::string>{"SELECT * FROM t WHERE id = 1", "DELETE FROM t WHERE id = 1"}));
    // The name has no schema part, so the lookup uses DATABASE(), the session's current one.
    EXPECT_EQ(p->precheck,
              "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 't'");

    p = safety::plan("update `o'db`.`t` set a = 1", Driver::MariaDb);
    ASSERT_TRUE(p);
    // The name passes through two kinds of quoting. The backticks are taken off, `o'db` giving
    // o'db, and the result is written as a string with its quote doubled, 'o''db'. Without the
    // doubling the string would end after the o and the query would break.
    EXPECT_EQ(p->precheck,
              "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'o''db' AND TABLE_NAME = 't'");

    p = safety::plan("INSERT INTO t VALUES (1) RETURNING id", Driver::Sqlite);
    ASSERT_TRUE(p);
    // The statement already has a RETURNING of its own, which is kept as it is with no second one
    // added.
    EXPECT_EQ(p->statements, (std::vector<std::string>{"INSERT INTO t VALUES (1) RETURNING id"}));
    // An INSERT has no existing rows to preview, so before is empty and the statement itself moves
    // to position 0.
    EXPECT_FALSE(p->before);
    EXPECT_EQ(p->main, 0u);

    p = safety::plan("WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", Driver::Postgres);
    ASSERT_TRUE(p);
    // The kind comes from the DELETE in the WITH clause, so the text isn't refused as a SELECT
    // with nothing to dry-run.
    EXPECT_EQ(p->kind, Kind::Delete);
    // Sent as written: the outer statement has no target, so there is no preview, and RETURNING *
    // can't be added after its SELECT.
    EXPECT_EQ(p->statements, (std::vector<std::string>{"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d"}));

    p = safety::plan("UPDATE t SET a = 1", Driver::Oracle);
    ASSERT_TRUE(p);
    // With no WHERE in the UPDATE the preview has none either and reads the whole table, which is
    // exactly the set of rows that would change.
    EXPECT_EQ(p->statements, (std::vector<std::string>{"SELECT * FROM t", "UPDATE t SET a = 1"}));

    p = safety::plan("MERGE INTO t USING u ON (t.id = u.id) WHEN MATCHED THEN DELETE", Driver::MsSql);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->statements.size(), 1u);

    // EXPLAIN ANALYZE runs its statement: that statement is what is dry-run.
    p = safety::plan("EXPLAIN ANALYZE DELETE FROM t WHERE id = 1", Driver::Postgres);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, Kind::Delete);
    // text keeps what the user wrote, EXPLAIN ANALYZE included, while statements holds only the
    // inner DELETE with its preview. The rows come from running that DELETE itself, as EXPLAIN
    // would give back a query plan.
    EXPECT_EQ(p->text, "EXPLAIN ANALYZE DELETE FROM t WHERE id = 1");
    EXPECT_EQ(p->statements,
              (std::vector<std::string>{"SELECT * FROM t WHERE id = 1", "DELETE FROM t WHERE id = 1 RETURNING *"}));
    p = safety::plan("EXPLAIN ANALYSE DELETE FROM t WHERE id = 1", Driver::Postgres);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, Kind::Delete);
    EXPECT_EQ(p->statements.back(), "DELETE FROM t WHERE id = 1 RETURNING *");
    // A byte-order mark in front is no part of the statement.
    p = safety::plan("\xEF\xBB\xBF" "DELETE FROM t WHERE id = 1", Driver::Sqlite);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, Kind::Delete);
    EXPECT_EQ(p->statements.back(), "DELETE FROM t WHERE id = 1 RETURNING *");
    // So does EXPLAIN ANALYZE of a CREATE TABLE AS: it makes the table.
    p = safety::plan("EXPLAIN ANALYZE CREATE TABLE t2 AS SELECT 1", Driver::Postgres);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, Kind::SchemaChange);
    // The statement without its EXPLAIN ANALYZE. A schema change has no rows to preview, so it is
    // the only one in the plan.
    EXPECT_EQ(p->statements, (std::vector<std::string>{"CREATE TABLE t2 AS SELECT 1"}));
    p = safety::plan("SELECT 1 AS a INTO t3", Driver::Postgres);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, Kind::SchemaChange);
    // No semicolon stands between the two deletes, yet SQL Server would run both, so the plan has
    // to count them as two.
    EXPECT_EQ(refusal("DELETE FROM a WHERE id = 1\nDELETE FROM b WHERE id = 2", Driver::MsSql),
              "Dry Run works on one statement: select it, or put the cursor in it");
}

// With the session known, MySQL text is read as that session reads it: its
// sql_mode's quotes and backslashes, and its version's versioned comments.
TEST(Safety, ConcernsFollowTheSession) {
    // The base session, a MariaDB with no mode switched on. Its two copies below differ from it in
    // one setting each, so a changed result can only come from that setting.
    const sql_lex::MySqlSession plain{.mariadb = true, .version = 101106};
    sql_lex::MySqlSession no_backslash = plain, ansi = plain;
    no_backslash.no_backslash_escapes = true;
    ansi.ansi_quotes = true;
    struct Case {
        std::string text;
        sql_lex::MySqlSession session;
        std::vector<std::string> want;
    };
    // As SQL this is SELECT '\'; DELETE FROM t; -- '. With backslash escapes the first string runs
    // to the last quote and the script is one SELECT. Without them it ends at the second quote,
    // and the DELETE is a statement of its own.
    const std::string hidden = "SELECT '\\'; DELETE FROM t; -- '";
    // The same trick with double quotes. By default they hold a string in which \" is an escaped
    // quote, so the DELETE is inside it. Under ansi_quotes they hold a name, where the backslash
    // means nothing: the name ends at the second quote and the DELETE runs.
    const std::string quoted = "SELECT \"a\\\" ; DELETE FROM t -- \"";
    const std::vector<Case> cases = {
        {hidden, plain, {}},
        {hidden, no_backslash, {all_t}},
        {quoted, plain, {}},
        {quoted, ansi, {all_t}},
        {"DELETE FROM t /*!50000 WHERE id = 1 */", plain, {}},
        {"DELETE FROM t /*!50700 WHERE id = 1 */", plain, {all_t}},
        {"DELETE FROM t /*M!999999 WHERE id = 1 */", plain, {all_t}},
        {"DELETE FROM t /*!999999 WHERE id = 1 */", plain, {all_t}},
        {"SELECT 1 /*!999999 'x */ ; DELETE FROM t; -- ' */", plain, {all_t}},
    };
    // The session goes in as a third argument. With it the text is read in that one way, where the
    // cases without a session expect a concern from any possible reading.
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& concern : safety::concerns(c.text, Driver::MariaDb, c.session))
            got.push_back(safety::describe(concern));
        EXPECT_EQ(got, c.want) << c.text;
    }
    // The dry run reads its statement the same way: a COMMIT hidden from
    // one mode is a second statement in the other.
    const std::string commit = "UPDATE t SET a = '\\'; COMMIT; -- ' WHERE id = 1";
    // Here the string runs from the first quote past the escaped one to the last, with COMMIT
    // inside it. What is left is a single UPDATE filtered by id = 1.
    EXPECT_TRUE(safety::plan(commit, Driver::MariaDb, plain));
    auto refused = safety::plan(commit, Driver::MariaDb, no_backslash);
    ASSERT_FALSE(refused);
    // Read without escapes, the string is just a backslash and COMMIT follows its semicolon, so
    // the script holds more than one statement.
    EXPECT_EQ(refused.error(), "Dry Run works on one statement: select it, or put the cursor in it");
    auto skipped = safety::plan("UPDATE t SET a = 1 /*!999999 WHERE id = 1 */", Driver::MariaDb, plain);
    ASSERT_TRUE(skipped);
    // The skipped comment, with the WHERE it held, is left out of what would be sent. The plan
    // therefore shows the UPDATE as this server runs it, on every row.
    EXPECT_EQ(skipped->statements.back(), "UPDATE t SET a = 1");
}

// An ODBC source on MySQL or MariaDB is read as its server reads it: a
// DELETE after "#" or between versioned comments that only one of the two
// servers runs is no part of a string. Other ODBC sources read as before.
TEST(Safety, OdbcOnMySqlReadAsTheServer) {
    // Still the ODBC dialect, with a flag that a MySQL or MariaDB server is behind it. The flag is
    // what separates this from the plain Dialect::Odbc used for comparison.
    Dialect on_mysql(Dialect::Odbc);
    on_mysql.mysql_server = true;
    struct Case {
        std::string text;
        std::vector<std::string> on_mysql;
        std::vector<std::string> plain;
    };
    // In the first text, MySQL takes # and the rest of its line as a comment, so the quote there
    // opens nothing and the DELETE on the next line is seen. Plain ODBC has no such comment: the
    // quote opens a string that runs over the line break to the last quote, with the DELETE
    // inside.
    const std::vector<Case> cases = {
        {"SELECT 1 # '\n; DELETE FROM t; -- '", {all_t}, {}},
        // The comment's end follows the table's name, so none is named.
        {"SELECT 1 /*M! ' */ /*!50000 ; DELETE FROM t */ ; -- '", {"DELETE with no WHERE: it changes every row"}, {}},
        {"DELETE FROM t", {all_t}, {all_t}},
        {"SELECT 1 # x", {}, {}},
    };
    for (const auto& c : cases) {
        // Reads each text twice, once for each dialect, and pairs each reading with its own list
        // of expected lines.
        for (auto [d, want] : {std::pair{on_mysql, c.on_mysql}, {Dialect(Dialect::Odbc), c.plain}}) {
            std::vector<std::string> got;
            for (const auto& concern : safety::concerns(c.text, Driver::Odbc, d)) got.push_back(safety::describe(concern));
            // The text is the same for both readings, so the message adds which of them failed.
            EXPECT_EQ(got, want) << c.text << (d.mysql_server ? " on MySQL" : " on plain ODBC");
        }
    }
    // The dry run splits where the server does: a COMMIT after "#" is a
    // statement of its own.
    const std::string commit = "UPDATE t SET a = 1 # '\n; COMMIT; -- ' WHERE id = 1";
    // On MySQL the # comment ends at the line break, so the COMMIT after it is a second statement
    // and the plan is refused. Plain ODBC reads that part as a string, sees one UPDATE and plans
    // it.
    EXPECT_FALSE(safety::plan(commit, Driver::Odbc, on_mysql));
    EXPECT_TRUE(safety::plan(commit, Driver::Odbc, Dialect(Dialect::Odbc)));
}

// ---- report ----

db::ResultSet rows(std::vector<std::string> columns, std::vector<std::vector<std::optional<std::string>>> data,
                   bool more = false) {
    db::ResultSet rs;
    rs.columns = std::move(columns);
    // The width is set from the columns before any row is pushed; the live query below keeps the
    // same order.
    rs.rows.set_width(rs.columns.size());
    for (auto& r : data) rs.rows.push_row(r);
    // Set when the database had more rows than were fetched. report then has only a lower bound
    // and counts MoreThan instead of Exactly.
    rs.more = more;
    // Gives each column an entry in edit so that ReportDelete can tell that report empties the
    // list; a list that began empty would prove nothing.
    rs.edit.assign(rs.columns.size(), std::string("reason"));
    return rs;
}

// What an adapter gives back for one statement: its messages and, if it returned any, its rows.
// Leaving out rs stands for a statement without a result set.
db::QueryOutcome outcome(std::vector<std::string> messages, std::optional<db::ResultSet> rs = std::nullopt) {
    db::QueryOutcome o;
    o.messages = std::move(messages);
    o.result = std::move(rs);
    return o;
}

// The normal end of a dry run: the rollback worked, and the transaction was still open when it
// came. If the first value is false the rollback failed; if the second is false the transaction
// had already ended.
const safety::Ending kClean{true, true};

TEST(Safety, ReportDelete) {
    auto p = safety::plan("DELETE FROM t WHERE id = 1", Driver::Postgres);
    ASSERT_TRUE(p);
    auto before = rows({"id"}, {{"1"}});
    // The outcomes stand in the order of the plan's statements, the preview's first and the
    // DELETE's second.
    auto rep = safety::report(*p, {outcome({"1 row(s) fetched"}, before), outcome({"DELETE 1"}, before)},
                              std::chrono::milliseconds(5), kClean);
    EXPECT_EQ(rep.headline(), "Would delete 1 row from t");
    ASSERT_TRUE(rep.before);
    ASSERT_TRUE(rep.after);
    // The rows went in with an edit entry for each column and must come out with none.
    EXPECT_TRUE(rep.before->edit.empty());
    EXPECT_TRUE(rep.after->edit.empty());
    // Only the main statement's message is passed on; the preview's "1 row(s) fetched" is not, as
    // it says nothing about the write.
    EXPECT_EQ(rep.lines, (std::vector<std::string>{"DELETE 1"}));
    EXPECT_EQ(rep.notes, (std::vector<std::string>{"Nothing was changed: the statement ran in a transaction that was rolled back."}));
    EXPECT_EQ(rep.elapsed, std::chrono::milliseconds(5));
}

TEST(Safety, ReportRollbackNotCertain) {
    auto p = safety::plan("DELETE FROM t WHERE id = 1", Driver::Postgres);
    // The preview's slot may be empty, for instance when it gave no outcome, but it must be there
    // so that the DELETE's outcome stays at position 1.
    auto out = std::vector<std::optional<db::QueryOutcome>>{std::nullopt, outcome({"1 row(s) affected"})};
    auto failed = safety::report(*p, out, {}, safety::Ending{false, true});
    ASSERT_FALSE(failed.notes.empty());
    EXPECT_EQ(failed.notes[0], "Changes may have been kept: the rollback failed, so check the data.");
    auto ended = safety::report(*p, out, {}, safety::Ending{true, false});
    EXPECT_EQ(ended.notes[0],
              "Changes may have been kept: the transaction had already ended before the rollback, so check the data.");
    // A failed rollback must replace the promise that nothing was changed. Showing both notes
    // would contradict the warning.
    for (const auto& n : failed.notes) EXPECT_FALSE(n.starts_with("Nothing was changed")) << n;
}

TEST(Safety, ReportCounts) {
    auto del = *safety::plan("DELETE FROM t WHERE id = 1", Driver::Postgres);
    // Puts the outcome at the plan's main position and leaves the slots before it empty. It works
    // for plans with a preview, where main is 1, and without one, where it is 0.
    auto count = [&](const safety::Plan& p, db::QueryOutcome o) {
        std::vector<std::optional<db::QueryOutcome>> outs(p.main + 1);
        outs[p.main] = std::move(o);
        return safety::report(p, outs, {}, kClean).count;
    };
    using RC = safety::RowCount;
    using CK = RC::Kind;
    // The first message holds no number, so the count comes from the later one.
    EXPECT_EQ(count(del, outcome({"x", "3 row(s) affected"})), (RC{CK::Exactly, 3}));
    // The 100 in this message is a fetch limit, not a count. The two rows fetched are counted
    // instead, and as more is set, the result is "more than 2".
    EXPECT_EQ(count(del, outcome({"Fetch stopped after 100 rows (raise the limit in connection settings)"},
                                 rows({"a"}, {{"1"}, {"2"}}, true))),
              (RC{CK::MoreThan, 2}));
    // The number is too long for a 64-bit integer, so the message is passed over and the one
    // returned row gives the count.
    EXPECT_EQ(count(del, outcome({"99999999999999999999999 rows"}, rows({"a"}, {{"1"}}))), (RC{CK::Exactly, 1}));
    // Unknown is kept apart from Exactly 0: a statement that reported nothing isn't one that
    // changed nothing.
    EXPECT_EQ(count(del, outcome({"done"})), (RC{CK::Unknown, 0}));
    EXPECT_EQ(count(del, outcome({})), (RC{CK::Unknown, 0}));

    auto ins = *safety::plan("INSERT INTO t VALUES (1)", Driver::Postgres);
    // A message may hold several numbers. In "INSERT 0 5" the last one is the row count.
    EXPECT_EQ(count(ins, outcome({"INSERT 0 5"})), (RC{CK::Exactly, 5}));
    auto ms = *safety::plan("UPDATE t SET a = 1 WHERE b", Driver::MsSql);
    // The 2 only numbers the statement; the 3 in front of "rows affected" is the count.
    EXPECT_EQ(count(ms, outcome({"Statement 2: 3 rows affected"})), (RC{CK::Exactly, 3}));

    auto sf = *safety::plan("UPDATE t SET a = 1 WHERE b", Driver::Snowflake);
    // Snowflake reports its counts as a row of cells rather than in a message, so "1 row(s)
    // fetched" must not be taken for the number of changed rows. The count columns are added up:
    // "4" and "+2" give 6.
    auto sf_rep = safety::report(
        sf, {std::nullopt, outcome({"1 row(s) fetched"}, rows({"number of rows updated", "number of multi-joined rows updated"}, {{"4", "+2"}}))},
        {}, kClean);
    EXPECT_EQ(sf_rep.count, (RC{CK::Exactly, 6}));
    // The returned row holds counts and not changed data, so it isn't shown as the rows after the
    // write.
    EXPECT_FALSE(sf_rep.after);
    // A count column without any row means exactly 0, and the column's name matches in any case.
    EXPECT_EQ(count(sf, outcome({}, rows({"Number Of Rows Deleted"}, {}))), (RC{CK::Exactly, 0}));
    // The cell "abc" can't be read as a number and adds nothing, so the 7 stands.
    EXPECT_EQ(count(sf, outcome({}, rows({"number of rows inserted", "x"}, {{"7", "abc"}}))), (RC{CK::Exactly, 7}));
}

TEST(Safety, ReportNotesAndHeadlines) {
    auto upd = *safety::plan("UPDATE t SET a = 1 WHERE id = 2", Driver::MySql);
    auto rep = safety::report(upd, {outcome({}, rows({"a"}, {{"1"}})), outcome({"1 row affected"})}, {}, kClean);
    EXPECT_EQ(rep.headline(), "Would update 1 row in t");
    // With a clean ending the first note is the one about the rollback, which puts the database's
    // own note at position 1.
    ASSERT_EQ(rep.notes.size(), 2u);
    EXPECT_EQ(rep.notes[1], "MySQL doesn't return changed rows, so the rows are shown as they are now.");

    auto multi = *safety::plan("UPDATE t SET a = u.a FROM u WHERE t.id = u.id", Driver::Postgres);
    // This plan has no preview, because the UPDATE draws on another table, so the single outcome
    // belongs to the main statement.
    rep = safety::report(multi, {outcome({"1234567 row(s) affected"})}, {}, kClean);
    // Large counts get thousands separators, and with no single target the sentence names no
    // table.
    EXPECT_EQ(rep.headline(), "Would update 1,234,567 rows");
    EXPECT_EQ(rep.notes.back(), "Rows aren't previewed for statements that use other tables; the count is the database's own.");

    auto del = *safety::plan("DELETE FROM t USING u WHERE t.id = u.id", Driver::Postgres);
    rep = safety::report(del, {outcome({"0 row(s) affected"})}, {}, kClean);
    // Zero takes the plural, and a count of 0 is stated like any other.
    EXPECT_EQ(rep.headline(), "Would delete 0 rows");
    EXPECT_EQ(rep.notes.back(), "Rows aren't previewed for statements that use other tables; the count is the database's own.");

    auto ins_pg = *safety::plan("INSERT INTO s.t VALUES (1), (2)", Driver::Postgres);
    rep = safety::report(ins_pg, {outcome({"2 row(s) fetched"}, rows({"a"}, {{"1"}, {"2"}}))}, {}, kClean);
    EXPECT_EQ(rep.headline(), "Would insert 2 rows into s.t");
    // A rollback doesn't give back numbers taken from a PostgreSQL sequence, so the claim that
    // nothing was changed needs this addition.
    EXPECT_EQ(rep.notes.back(), "Sequence and auto-increment values the dry run used aren't given back.");
    auto ins_lite = *safety::plan("INSERT INTO t VALUES (1)", Driver::Sqlite);
    rep = safety::report(ins_lite, {outcome({"1 row(s) fetched"}, rows({"a"}, {{"1"}}))}, {}, kClean);
    // On SQLite the sequence note is left out, which leaves only the one about the rollback.
    EXPECT_EQ(rep.notes.size(), 1u);

    auto ddl = *safety::plan("CREATE TABLE x (a int)", Driver::DuckDb);
    rep = safety::report(ddl, {outcome({"CREATE completed"})}, {}, kClean);
    // A schema change has no row count, so the headline falls back to saying that the verb ran.
    EXPECT_EQ(rep.headline(), "CREATE would run without errors");
    auto merge = *safety::plan("MERGE INTO t USING u ON t.id = u.id WHEN MATCHED THEN DELETE", Driver::Postgres);
    EXPECT_EQ(safety::report(merge, {outcome({"MERGE 2"})}, {}, kClean).headline(), "Would change 2 rows");
    // No outcomes at all is accepted input: the count is unknown and the headline takes the same
    // form as for a schema change.
    EXPECT_EQ(safety::report(merge, {}, {}, kClean).headline(), "MERGE would run without errors");
    auto big = *safety::plan("DELETE FROM t WHERE a", Driver::Postgres);
    // Only one row was fetched but more were waiting, so the headline gives the lower bound and
    // keeps the plural.
    EXPECT_EQ(safety::report(big, {std::nullopt, outcome({}, rows({"a"}, {{"1"}}, true))}, {}, kClean).headline(),
              "Would delete more than 1 rows from t");
}

// The name is matched by how it begins, in any case: "Number of Rows" and "number of rows
// inserted" both pass, "rows" doesn't. The second argument must be true as well, or an ordinary
// column of that name would be taken for a count.
TEST(Safety, CountRowColumn) {
    EXPECT_TRUE(safety::is_count_row("number of rows inserted", true));
    EXPECT_TRUE(safety::is_count_row("Number of Rows", true));
    EXPECT_FALSE(safety::is_count_row("number of rows", false));
    EXPECT_FALSE(safety::is_count_row("rows", true));
}

TEST(Safety, PrecheckTexts) {
    auto p = *safety::plan("DELETE FROM s.t WHERE id = 1", Driver::MySql);
    // Builds the answer to a precheck query: one ENGINE column with one cell, where nullopt stands
    // for SQL NULL.
    auto engine = [](std::optional<std::string> e) { return outcome({}, rows({"ENGINE"}, {{e}})); };
    for (std::string kept : {"MyISAM", "Aria", "MEMORY"}) {
        EXPECT_EQ(safety::check_precheck(p, engine(kept)),
                  "s.t uses the " + kept + " storage engine, which can't roll changes back, so it can't be dry-run");
    }
    for (std::string ok : {"InnoDB", "NDBCLUSTER", "RocksDB", "TokuDB", "ndb"}) {
        EXPECT_EQ(safety::check_precheck(p, engine(ok)), std::nullopt) << ok;
    }
    // Only a named engine that can't roll back stops the dry run. A null cell, as here, or a
    // result with no rows, as on the next line, gives no refusal.
    EXPECT_EQ(safety::check_precheck(p, engine(std::nullopt)), std::nullopt);
    EXPECT_EQ(safety::check_precheck(p, outcome({}, rows({"ENGINE"}, {}))), std::nullopt);
    // Without a target the message still has to read as a sentence, so it says "the table"
    // instead.
    p.target.reset();
    EXPECT_EQ(safety::check_precheck(p, engine("MEMORY")),
              "the table uses the MEMORY storage engine, which can't roll changes back, so it can't be dry-run");
}

// ---- live: the storage-engine query on a real MariaDB ----

class MariaDb : public ::testing::Test {
protected:
    // conn_ is set before the connection is tried, so TearDown closes the handle even if
    // connecting fails. A failed ASSERT here makes GoogleTest skip the test's body but still call
    // TearDown.
    void SetUp() override {
        auto peer = peers::get("mariadb");
        db_ = peer["database"];
        conn_ = mysql_init(nullptr);
        ASSERT_TRUE(mysql_real_connect(conn_, peer["host"].c_str(), peer["user"].c_str(), peer["password"].c_str(),
                                       db_.c_str(), static_cast<unsigned>(peer.port()), nullptr, 0))
            << mysql_error(conn_);
    }
    void TearDown() override {
        if (conn_) {
            // Only this test's tables: the other cases run beside it.
            if (!tables_.empty()) exec("DROP TABLE IF EXISTS " + tables_);
            mysql_close(conn_);
        }
    }
    // A failing ASSERT returns from exec only. The test is marked as failed, but its next line
    // still runs.
    void exec(const std::string& sql) { ASSERT_EQ(mysql_query(conn_, sql.c_str()), 0) << sql << ": " << mysql_error(conn_); }
    // Makes the tables fresh and drops them after the test.
    void fresh(std::string tables) {
        // The list is stored before anything is created, so TearDown drops the tables even when
        // the test stops halfway.
        tables_ = std::move(tables);
        exec("DROP TABLE IF EXISTS " + tables_);
    }
    // Runs a query and returns its rows the way an adapter hands them over.
    db::QueryOutcome query(const std::string& sql) {
        db::QueryOutcome out;
        if (mysql_query(conn_, sql.c_str()) != 0) {
            // The ASSERT macros return without a value and can't be used in a function that
            // returns one, so the failure is recorded this way and an empty outcome is returned.
            ADD_FAILURE() << sql << ": " << mysql_error(conn_);
            return out;
        }
        MYSQL_RES* res = mysql_store_result(conn_);
        // Statements such as DELETE give no result set. The number of affected rows becomes a
        // message instead, for example "1 rows affected", which is where report finds the count.
        if (!res) {
            out.messages.push_back(std::to_string(mysql_affected_rows(conn_)) + " rows affected");
            return out;
        }
        db::ResultSet rs;
        unsigned n = mysql_num_fields(res);
        for (unsigned i = 0; i < n; ++i) rs.columns.emplace_back(mysql_fetch_field_direct(res, i)->name);
        rs.rows.set_width(n);
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            std::vector<std::optional<std::string>> cells;
            // The client library gives a null pointer for SQL NULL. It is kept as nullopt, apart
            // from an empty string, and must be tested first because a std::string can't be built
            // from null.
            for (unsigned i = 0; i < n; ++i) cells.push_back(row[i] ? std::optional<std::string>(row[i]) : std::nullopt);
            rs.rows.push_row(cells);
        }
        // Freed only here, because the column names and cells point into res until they have been
        // copied into strings.
        mysql_free_result(res);
        out.messages.push_back(std::to_string(rs.row_count()) + " rows");
        out.result = std::move(rs);
        return out;
    }
    std::string db_;
    // Table names separated by commas, as they go into DROP TABLE, both before the test and after
    // it.
    std::string tables_;
    // Owned by the fixture: opened in SetUp and closed in TearDown. It stays null if SetUp stops
    // before mysql_init.
    MYSQL* conn_ = nullptr;
};

TEST_F(MariaDb, StorageEnginePrecheck) {
    fresh("safety_myisam, safety_innodb");
    exec("CREATE TABLE safety_myisam (id INT PRIMARY KEY) ENGINE=MyISAM");
    exec("CREATE TABLE safety_innodb (id INT PRIMARY KEY) ENGINE=InnoDB");
    exec("INSERT INTO safety_myisam VALUES (1), (2)");
    exec("INSERT INTO safety_innodb VALUES (1), (2)");

    auto myisam = safety::plan("DELETE FROM safety_myisam WHERE id = 1", Driver::MariaDb);
    // Checks the plan and then its precheck, as both are dereferenced on the next line.
    ASSERT_TRUE(myisam && myisam->precheck);
    EXPECT_EQ(safety::check_precheck(*myisam, query(*myisam->precheck)),
              "safety_myisam uses the MyISAM storage engine, which can't roll changes back, so it can't be dry-run");

    // Names the schema explicitly, so this precheck looks in that schema, while the one above
    // relies on the session's current database.
    auto innodb = safety::plan("DELETE FROM `" + db_ + "`.safety_innodb WHERE id = 1", Driver::MariaDb);
    ASSERT_TRUE(innodb && innodb->precheck);
    EXPECT_EQ(safety::check_precheck(*innodb, query(*innodb->precheck)), std::nullopt);

    // The plan's statements in a transaction that is rolled back.
    exec("START TRANSACTION");
    std::vector<std::optional<db::QueryOutcome>> outs;
    // Run in plan order and stored the same way, so each outcome stands at the position that
    // before and main refer to.
    for (const auto& s : innodb->statements) outs.push_back(query(s));
    exec("ROLLBACK");
    auto rep = safety::report(*innodb, outs, {}, kClean);
    // The target is repeated as it was typed, with the backticks around the schema.
    EXPECT_EQ(rep.headline(), "Would delete 1 row from `" + db_ + "`.safety_innodb");
    ASSERT_TRUE(rep.before);
    EXPECT_EQ(rep.before->row_count(), 1u);
    // Read after the rollback: the row deleted inside the transaction is back, so both inserted
    // rows are counted.
    EXPECT_EQ(query("SELECT count(*) FROM safety_innodb").result->cell(0, 0), "2");
}

// Aria keeps rows after a ROLLBACK, so a dry run there would change data.
TEST_F(MariaDb, AriaTablesAreNotDryRun) {
    fresh("safety_aria");
    exec("CREATE TABLE safety_aria (id INT PRIMARY KEY) ENGINE=Aria");
    auto p = safety::plan("INSERT INTO safety_aria VALUES (7)", Driver::MariaDb);
    // An INSERT has no preview, but it needs the precheck just as much, since its new rows would
    // stay in the table.
    ASSERT_TRUE(p && p->precheck);
    // The runner's steps: precheck, then the statements in a transaction
    // that is rolled back.
    auto refusal = safety::check_precheck(*p, query(*p->precheck));
    // Not entered when the precheck refuses. Should it ever let the table through, the INSERT
    // really runs, the rollback doesn't undo it, and the last check finds 1 row instead of 0.
    if (!refusal) {
        exec("START TRANSACTION");
        for (const auto& st : p->statements) query(st);
        exec("ROLLBACK");
    }
    EXPECT_EQ(refusal, "safety_aria uses the Aria storage engine, which can't roll changes back, so it can't be dry-run");
    EXPECT_EQ(query("SELECT count(*) FROM safety_aria").result->cell(0, 0), "0");
}

}  // namespace

namespace {

// MongoDB scripts go through the same concerns call, but an empty or absent filter takes the place
// of a missing WHERE.
TEST(Safety, MongoConcerns) {
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("db.orders.deleteMany({})", Driver::MongoDb),
              (V{"deleteMany({}) with an empty filter: it changes every document in orders"}));
    // A call without an argument counts as an empty filter and is written as deleteMany({}) too,
    // so both lines give the same concern and it is listed once.
    EXPECT_EQ(lines("db.orders.deleteMany()\ndb.orders.deleteMany({ })", Driver::MongoDb),
              (V{"deleteMany({}) with an empty filter: it changes every document in orders"}));
    EXPECT_EQ(lines("db.orders.deleteMany({status: 'x'})", Driver::MongoDb), V{});
    EXPECT_EQ(lines("db.orders.updateMany({}, {$set: {a: 1}}); db.logs.remove({})", Driver::MongoDb),
              (V{"updateMany({}) with an empty filter: it changes every document in orders",
                 "remove({}) with an empty filter: it changes every document in logs"}));
    auto drop = lines("db.orders.drop()", Driver::MongoDb);
    ASSERT_EQ(drop.size(), 1u);
    EXPECT_EQ(drop[0], "db.orders.drop(): a schema change");
    EXPECT_EQ(lines("db.dropDatabase()", Driver::MongoDb), (V{"db.dropDatabase(): a schema change"}));
    EXPECT_EQ(lines("db.orders.createIndex({a: 1})", Driver::MongoDb), (V{"db.orders.createIndex(): a schema change"}));
    EXPECT_EQ(lines("db.orders.find({}); show collections; use x", Driver::MongoDb), V{});
    // The call never closes, so it isn't read as a call and raises nothing.
    EXPECT_EQ(lines("db.orders.deleteMany({", Driver::MongoDb), V{});

    // bulkWrite and server commands: read where they can be, else a concern of their own.
    const std::string every = "with an empty filter: it changes every document in orders";
    struct Case {
        std::string text;
        V want;
    };
    // What counts is whether one entry can reach all documents. A missing filter is treated as an
    // empty one, so updateMany without it is reported, while deleteOne with an empty filter takes
    // one document at the most. In a delete command, limit 0 means no limit: {q: {}, limit: 0} is
    // reported, but {q: {}, limit: 1} beside {q: {a: 1}, limit: 0} isn't, since no entry has both.
    // An update needs multi: true. Arguments given as a variable, such as ops or cmd, can't be
    // read and are reported as that.
    const std::vector<Case> cases = {
        {"db.orders.bulkWrite([{insertOne: {document: {a: 1}}}, {deleteMany: {filter: {}}}])",
         {"deleteMany({}) " + every}},
        {"db.orders.bulkWrite([{updateMany: {update: {$set: {a: 1}}}}, {deleteOne: {filter: {}}}])",
         {"updateMany({}) " + every}},
        {"db.orders.bulkWrite([{updateMany: {filter: {a: 1}, update: {$set: {b: 1}}}}])", {}},
        {"db.orders.bulkWrite(ops)", {"db.orders.bulkWrite(): runs code the guard can't read"}},
        {"db.runCommand({delete: 'orders', deletes: [{q: {}, limit: 0}]})", {"delete({}) " + every}},
        {"db.runCommand({delete: 'orders', deletes: [{q: {}, limit: 1}, {q: {a: 1}, limit: 0}]})", {}},
        {"db.runCommand({update: 'orders', updates: [{q: {}, u: {$set: {a: 1}}, multi: true}]})",
         {"update({}) " + every}},
        {"db.runCommand({update: 'orders', updates: [{q: {}, u: {$set: {a: 1}}}]})", {}},
        {"db.runCommand({insert: 'orders', documents: [{a: 1}]})", {}},
        {"db.runCommand({drop: 'orders'})", {"db.runCommand({ drop }): a schema change"}},
        {"db.adminCommand({applyOps: []})", {"db.adminCommand({ applyOps }): runs code the guard can't read"}},
        {"db.runCommand(cmd)", {"db.runCommand(): runs code the guard can't read"}},
        {"db.runCommand({ping: 1}); db.runCommand('buildInfo')", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(c.text, Driver::MongoDb), c.want) << c.text;
}

}  // namespace
