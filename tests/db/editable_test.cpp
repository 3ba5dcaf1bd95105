// Which result columns can be written back: the text analysis, the cell
// answers for the grid, and every engine's per-column targets or reasons.
#include <gtest/gtest.h>

#include "complete.h"
#include "db/connect.h"
#include "db/edit.h"
#include "db/odbc.h"
#include "db/editable_testing.h"
#include "db/run.h"
#include "grid/state.h"
#include "rt/asio.h"
#include "support/peers.h"
#include "support/records.h"

using namespace db;
using editable_testing::describe;
using complete::Token;

namespace {

// ---- tokens ----

TEST(EditableTokens, WordsSymbolsAndLiterals) {
    // Ranges are byte offsets with the end excluded: "a" is 0 to 1 and the literal 1 is 5 to 6.
    // The operator >= comes as two symbols, and the comment leaves no token.
    auto t = complete::tokenize("a.b>=1 -- x", Dialect::Postgres);
    std::vector<Token> want = {{0, 1, Token::Word{"a", false}}, {1, 2, Token::Punct{'.'}}, {2, 3, Token::Word{"b", false}},
                               {3, 4, Token::Punct{'>'}},      {4, 5, Token::Punct{'='}}, {5, 6, Token::Literal{}}};
    EXPECT_EQ(t, want);

    auto q = complete::tokenize("\"My Table\" MyTable ÄBC $1", Dialect::Postgres);
    ASSERT_EQ(q.size(), 4u);
    // The range covers both quotes, hence 10 for eight characters of name, while the text leaves
    // them out and keeps its case and space.
    EXPECT_EQ(q[0], (Token{0, 10, Token::Word{"My Table", true}}));
    EXPECT_EQ(q[1].word()->text, "mytable");
    // Folding to lower case reaches beyond ASCII, so an unquoted name with an umlaut still matches
    // the catalog's spelling.
    EXPECT_EQ(q[2].word()->text, "äbc");
    EXPECT_EQ(q[3].word()->text, "$1");
    // A GO line separates batches on SQL Server and, like the comment before it, is no part of a
    // statement.
    EXPECT_TRUE(complete::tokenize("/* c */\nGO\n", Dialect::MsSql).empty());
}

// ---- the text ----

std::string plan_text(std::string_view sql, Dialect d = Dialect::MySql) {
    auto p = edit::plan(sql, d);
    if (!p) return p.error();
    std::string out = p->database.value_or("-") + "|" + p->schema.value_or("-") + "|" + p->table + "|" +
                      p->alias.value_or("-") + "|";
    for (const auto& i : p->items) {
        // Indexed by the item's kind, so the order must follow that enum: a bare star, a star with
        // a qualifier, a column, and anything else.
        static const char* kinds[] = {"*", "q:", "c:", "?"};
        out += kinds[i.kind] + i.name + " ";
    }
    return out;
}

// The items name the table's column, not its label: b AS x stays c:b, and s.t.e is c:e. Joins and
// commas inside parentheses don't count, so a subquery in WHERE is accepted, while a comma at the
// top level after FROM is refused, even the one in ORDER BY a, b.
TEST(EditablePlan, Cases) {
    struct Case {
        const char* sql;
        const char* want;
    } cases[] = {
        {"SELECT * FROM t", "-|-|t|-|* "},
        {"select all a, b AS x, c y, t.d, s.t.e, t.*, upper(a), 1 from s.t as q where a in (1, 2) order by a limit 3;;",
         "-|s|t|q|c:a c:b c:c c:d c:e q:t ? ? "},
        {"SELECT TOP (5) PERCENT WITH TIES a FROM [dbo].[T] x", "-|dbo|T|x|c:a "},
        {"SELECT TOP 5 a FROM d.s.t", "d|s|t|-|c:a "},
        {"SELECT `a` FROM `My T`", "-|-|My T|-|c:a "},
        {"UPDATE t SET a = 1", "only the results of a SELECT can be edited"},
        {"WITH c AS (SELECT 1) SELECT * FROM c", "only the results of a SELECT can be edited"},
        {"(SELECT a FROM t)", "only the results of a SELECT can be edited"},
        {"SELECT DISTINCT a FROM t", "DISTINCT results can't be edited"},
        {"SELECT unique a FROM t", "DISTINCT results can't be edited"},
        {"SELECT 1", "it isn't read from a table"},
        {"SELECT (SELECT 1 FROM t)", "it isn't read from a table"},
        {"SELECT a FROM 'x'", "it isn't read from a table"},
        {"SELECT a FROM t JOIN u ON u.id = t.id", "it combines rows or tables (a join, GROUP BY, UNION, …)"},
        {"SELECT a FROM t, u", "it combines rows or tables (a join, GROUP BY, UNION, …)"},
        {"SELECT a FROM t GROUP BY a", "it combines rows or tables (a join, GROUP BY, UNION, …)"},
        {"SELECT a FROM t ORDER BY a, b", "it combines rows or tables (a join, GROUP BY, UNION, …)"},
        {"SELECT a FROM t UNION SELECT a FROM u", "it combines rows or tables (a join, GROUP BY, UNION, …)"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u JOIN v ON 1 = 1) OFFSET 2", "-|-|t|-|c:a "},
        {"SELECT a FROM generate_series(1, 3)", "it's read from a function, not a table"},
        {"SELECT a FROM srv.d.s.t", "it's read through a linked server"},
        {"SELECT a FROM t TABLESAMPLE (10)", "it isn't a plain read of one table"},
        {"SELECT a FROM t x y", "it isn't a plain read of one table"},
    };
    // One dialect serves all cases, so SQL Server's TOP and brackets stand beside backticks and
    // LIMIT in the same table.
    for (const auto& c : cases) EXPECT_EQ(plan_text(c.sql, Dialect::MsSql), c.want) << c.sql;
    // Unquoted names are upper case on Oracle and Snowflake.
    EXPECT_EQ(plan_text("select a, \"b\" from s.t", Dialect::Oracle), "-|S|T|-|c:A c:b ");
    // MySQL reads "..." as a string unless the session has ANSI_QUOTES.
    Dialect ansi = Dialect::MySql;
    ansi.ansi_quotes = true;
    // Read as a string, "id" is a computed item and can't serve as the key column; with the flag
    // set it becomes c:id.
    EXPECT_EQ(plan_text("select \"id\", name from dn"), "-|-|dn|-|? c:name ");
    EXPECT_EQ(plan_text("select \"id\", name from \"dn\""), "it isn't read from a table");
    EXPECT_EQ(plan_text("select \"id\", name from \"dn\"", ansi), "-|-|dn|-|c:id c:name ");
}

TEST(EditablePlan, LastStatementPickAndReads) {
    // Leading comments and the closing semicolon are cut off, and text holding only a comment
    // counts as no statement at all.
    EXPECT_EQ(edit::last_statement("SELECT 1; -- then\n/* x */ SELECT a FROM t;", Dialect::MySql), "SELECT a FROM t");
    EXPECT_EQ(edit::last_statement(" -- only a comment", Dialect::MySql), std::nullopt);

    // An exact spelling wins even among several that differ in case. Without one, a single match
    // regardless of case is taken, and two such matches are ambiguous and give nothing.
    EXPECT_EQ(edit::pick({"Ab", "ab", "AB"}, "ab"), "ab");
    EXPECT_EQ(edit::pick({"Ab", "c"}, "AB"), "Ab");
    EXPECT_EQ(edit::pick({"Ab", "aB"}, "ab"), std::nullopt);
    EXPECT_EQ(edit::pick({}, "ab"), std::nullopt);

    // Both entries of the FROM list count, each with the name parts as written. The function call
    // inside the subquery is no table and adds nothing.
    auto reads = edit::table_reads("select * from s.t, t where x in (select 1 from generate_series(1, 2))", Dialect::Postgres);
    EXPECT_EQ(reads, (std::vector<std::vector<std::string>>{{"s", "t"}, {"t"}}));
    // The bare t may be s.t as well, so together with the qualified read it makes two, and a key
    // could no longer tell which read a cell came from.
    EXPECT_EQ(edit::read_once(reads, "s", "t"), "the query reads its table more than once");
    EXPECT_EQ(edit::read_once(reads, "S", "x"), "its table couldn't be found in the query");
    // Case is ignored here: S.T counts as the one read of s.t.
    EXPECT_EQ(edit::read_once({{"S", "T"}}, "s", "t"), std::nullopt);
}

// ---- cells ----

ResultSet two_tables() {
    ResultSet rs;
    rs.dialect = Dialect::Postgres;
    rs.columns = {"id", "name", "name", "uid"};
    rs.kinds.assign(4, ValueKind::Integer);
    // The table, the column to write, then the key columns, each with the result position that
    // holds its value.
    auto t = std::make_shared<const EditTarget>(EditTarget{"t", "name", {{"id", 0}}});
    auto u = std::make_shared<const EditTarget>(EditTarget{"u", "id", {{"id", 3}}});
    auto tid = std::make_shared<const EditTarget>(EditTarget{"t", "id", {{"id", 0}}});
    // One entry per result column. Columns 1 and 2 share a target because the query shows t's name
    // twice.
    rs.edit = {tid, t, t, u};
    rs.rows.set_width(4);
    rs.rows.push_row({"1", "a", "a", "7"});
    rs.rows.push_row({"1", "a", "a", "8"});
    rs.rows.push_row({std::nullopt, std::nullopt, std::nullopt, "9"});
    return rs;
}

using Cells = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(EditableCells, TargetsAndReasons) {
    auto rs = two_tables();
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const EditTarget>>(rs.cell_target(0, 1)));
    // Row 2 has a null in key column 0, so no condition could find a row of t to write to.
    EXPECT_EQ(std::get<std::string>(rs.cell_target(2, 1)), "no table row is behind it (the join found no match)");
    // A column past the end of `edit` gets the same answer as a result that was never resolved.
    EXPECT_EQ(std::get<std::string>(rs.cell_target(0, 9)), "column details are unknown for this query");
    // A row past the end is answered like a row with a null key, so callers need no range check of
    // their own.
    EXPECT_EQ(std::get<std::string>(rs.cell_target(99, 1)), "no table row is behind it (the join found no match)");
    rs.edit[3] = std::string("it's computed, not a table column");
    EXPECT_EQ(std::get<std::string>(rs.cell_target(0, 3)), "it's computed, not a table column");
}

TEST(EditableCells, SameCells) {
    auto rs = two_tables();
    // Two tables: every row showing t's row 1 holds the same name.
    EXPECT_EQ(rs.same_cells(1, 2), (Cells{{0, 1}, {0, 2}, {1, 1}, {1, 2}}));
    // With a null key there is no row to share, so the cell stands alone although column 2 has the
    // same target.
    EXPECT_EQ(rs.same_cells(2, 1), (Cells{{2, 1}}));
    // The keys of u are 7 and 8, so no other row shows the same row of u.
    EXPECT_EQ(rs.same_cells(0, 3), (Cells{{0, 3}}));
    // One table: only the row itself.
    rs.edit[3] = std::string("it's computed, not a table column");
    // Row 0 has key 1 too, but with a single table left rows aren't compared by key; just the
    // second copy of the column in the same row joins in.
    EXPECT_EQ(rs.same_cells(1, 1), (Cells{{1, 1}, {1, 2}}));
}

// Checks which kinds of key value can go into a WHERE condition that finds exactly the row shown.
// An inexact one turns the column's target into a reason.
TEST(EditableCells, KeysWithoutAnExactCondition) {
    std::vector<EditEntry> edit = {std::make_shared<const EditTarget>(EditTarget{"t", "v", {{"k", 0}}}),
                                   std::make_shared<const EditTarget>(EditTarget{"t", "v", {}})};
    auto check = [&](Dialect d, ValueKind k) {
        // refuse_inexact_keys rewrites the entries in place, so each call starts from a fresh
        // copy.
        auto e = edit;
        // The kinds go by result position: the key k is read from position 0, so the first one
        // decides.
        edit::refuse_inexact_keys(d, {k, ValueKind::Text}, e);
        // A target with an empty key is refused whatever the dialect and kind, and with its own
        // reason.
        EXPECT_EQ(std::get<std::string>(e[1]), "the table has no primary key");
        auto* r = std::get_if<std::string>(&e[0]);
        return r ? *r : std::string("target");
    };
    EXPECT_EQ(check(Dialect::MySql, ValueKind::Integer), "target");
    // The same float kind passes on PostgreSQL and is refused on MySQL: the answer depends on kind
    // and dialect together.
    EXPECT_EQ(check(Dialect::Postgres, ValueKind::Float), "target");
    EXPECT_EQ(check(Dialect::MySql, ValueKind::Float), "its table's key can't be matched exactly");
    EXPECT_EQ(check(Dialect::DuckDb, ValueKind::DateTime), "its table's key can't be matched exactly");
}

// ---- the engines ----

class EditableLive : public ::testing::Test {
protected:
    rt::Runtime runtime;
    peers::TempDir tmp;

    SessionHandle connect(const config::ConnectionConfig& c, std::string database = "") {
        // Two layers can fail: the outer one is the runtime's run of the task, the inner one the
        // engine's answer. Both become exceptions, so a test that can't connect fails with the
        // message.
        auto r = rt::block_on(runtime, db::connect(c, std::move(database)));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error(r->error().message);
        return std::make_shared<Session>(std::move(**r));
    }
    // Runs with column resolution on and requires a result set. With several statements in the
    // text, the last one's result is described.
    ResultSet run(const SessionHandle& s, std::string sql) {
        auto r = rt::block_on(runtime, db::run_query_editable(s, std::move(sql), 100));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error((*r).error().message);
        if (!(*r)->result) throw std::runtime_error("no result");
        return std::move(*(*r)->result);
    }
    // For setup: no columns are resolved, and a failing statement throws, so a test can't go on
    // with half its tables.
    void exec(const SessionHandle& s, std::string sql) {
        auto r = rt::block_on(runtime, db::run_query(s, std::move(sql), 100));
        if (!r) throw std::runtime_error(r.error());
        if (!*r) throw std::runtime_error((*r).error().message);
    }

public:
    // Public because text_cases, a free function, returns a list of these.
    struct Case {
        std::string sql;
        std::vector<std::string> want;
    };

protected:
    void check(const SessionHandle& s, const std::vector<Case>& cases) {
        for (const auto& c : cases) EXPECT_EQ(describe(run(s, c.sql)), c.want) << c.sql;
    }
};

const std::string kJoin = "it combines rows or tables (a join, GROUP BY, UNION, …)";
const std::string kComputed = "it's computed, not a table column";
const std::string kView = "it's read from a view";

// Engines that don't trace columns: the text and the catalog decide.
std::vector<EditableLive::Case> text_cases(const std::string& t, const std::string& schema_prefix,
                                           Dialect d = Dialect::MySql) {
    const std::string p = schema_prefix;
    // `key_at` is where id stands in the result: 0 for SELECT *, but 1 for SELECT name, id, since
    // the key's value is read from there.
    auto tgt = [&](std::string col, int key_at = 0) {
        return t + " " + d.quote_ident(col) + " [" + d.quote_ident("id") + "@" + std::to_string(key_at) + " ]";
    };
    // A refusal of the whole query is repeated for every column, so the lists have the result's
    // width. COUNT(*) shows the order of the tests: the missing key is reported before the column
    // is called computed. In SELECT 1; SELECT id only the last statement matters.
    return {
        {"SELECT * FROM " + p + "ed_t", {tgt("id"), tgt("name"), tgt("n")}},
        {"SELECT name, id, UPPER(name) AS up FROM " + p + "ed_t x WHERE id IN (1, 2) ORDER BY id LIMIT 5",
         {tgt("name", 1), tgt("id", 1), kComputed}},
        {"SELECT x.*, n m FROM " + p + "ed_t AS x", {tgt("id"), tgt("name"), tgt("n"), tgt("n")}},
        {"SELECT 1; SELECT id FROM " + p + "ed_t", {tgt("id")}},
        {"SELECT x.id, y.id FROM " + p + "ed_t x JOIN " + p + "ed_u y ON y.t_id = x.id", {kJoin, kJoin}},
        {"SELECT * FROM " + p + "ed_v", {kView, kView}},
        {"WITH c AS (SELECT * FROM " + p + "ed_t) SELECT * FROM c",
         {"only the results of a SELECT can be edited", "only the results of a SELECT can be edited",
          "only the results of a SELECT can be edited"}},
        {"SELECT * FROM " + p + "ed_nokey", {"the table has no primary key", "the table has no primary key"}},
        {"SELECT name FROM " + p + "ed_t", {"the table's primary key isn't in the results"}},
        {"SELECT COUNT(*) FROM " + p + "ed_t", {"the table's primary key isn't in the results"}},
        {"SELECT DISTINCT id FROM " + p + "ed_t", {"DISTINCT results can't be edited"}},
        {"SELECT * FROM " + p + "ed_f",
         {"its table's key can't be matched exactly", "its table's key can't be matched exactly"}},
    };
}

// One string of statements, with ed_t made before the view over it. The one row of ed_u points at
// id 1, so an outer join leaves id 2 without a match. The DOUBLE key of ed_f is the one that can't
// be matched exactly; tests for PostgreSQL replace that word.
const char* kSetup =
    "CREATE TABLE ed_t (id INT PRIMARY KEY, name VARCHAR(20), n INT);"
    "CREATE TABLE ed_u (id INT PRIMARY KEY, t_id INT);"
    "CREATE TABLE ed_nokey (a INT, b INT);"
    "CREATE TABLE ed_f (k DOUBLE PRIMARY KEY, v INT);"
    "CREATE VIEW ed_v AS SELECT id, name FROM ed_t;"
    "INSERT INTO ed_t VALUES (1, 'a', 1), (2, 'b', 2);"
    "INSERT INTO ed_u VALUES (1, 1);"
    "INSERT INTO ed_nokey VALUES (1, 1);"
    "INSERT INTO ed_f VALUES (1.5, 1)";

TEST_F(EditableLive, MariaDb) {
    auto my = peers::get("mariadb");
    auto c = peers::record(my, config::Driver::MariaDb, "my");
    auto s = connect(c, my["database"]);
    // Clears what an earlier run may have left on the server, as these tables live in a database
    // that outlasts the test.
    exec(s, "DROP VIEW IF EXISTS ed_v; DROP TABLE IF EXISTS ed_t, ed_u, ed_nokey, ed_f");
    exec(s, kSetup);
    const std::string t = Dialect(Dialect::MySql).qualified(my["database"], "ed_t");
    auto cases = text_cases(t, "");
    // Temporary tables are not in the catalog.
    exec(s, "CREATE TEMPORARY TABLE ed_tmp (id INT PRIMARY KEY)");
    cases.push_back({"SELECT id FROM ed_tmp", {"the table wasn't found"}});
    // Naming the current database in full gives the same target as the bare name.
    cases.push_back({"SELECT id FROM " + my["database"] + ".ed_t", {t + " id [id@0 ]"}});
    check(s, cases);

    auto rs = run(s, "SELECT * FROM ed_t");
    // Gives each result column its place in the key: id is the first and only part, the others
    // have none.
    EXPECT_EQ(rs.key_positions, (std::vector<std::optional<std::uint32_t>>{0, std::nullopt, std::nullopt}));
    auto twice = run(s, "SELECT id, name, name FROM ed_t ORDER BY id");
    // Both copies of name in row 1 belong to one table cell, so an edit of either must show in
    // both.
    EXPECT_EQ(twice.same_cells(1, 1), (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {1, 2}}));
    // A plain console run says nothing about editing.
    auto plain = rt::block_on(runtime, db::run_query(s, "SELECT * FROM ed_t", 10));
    ASSERT_TRUE(plain && *plain && (*plain)->result);
    EXPECT_EQ(std::get<std::string>((*plain)->result->cell_target(0, 0)), "column details are unknown for this query");
}

// The grid's whole save path on MariaDB: the query runs on the console's
// session, the delete on another one (the pool's edit session). Only rows
// the grid showed may go, whatever the quotes in the text read as and
// whatever the console's session has hidden behind a TEMPORARY table.
TEST_F(EditableLive, MariaDbDeletesOnlyTheRowsShown) {
    auto my = peers::get("mariadb");
    auto c = peers::record(my, config::Driver::MariaDb, "my");
    auto console = connect(c, my["database"]);
    // A second session, so neither the console's temporary tables nor its sql_mode reach the
    // statements that save the edit.
    auto edit = connect(c, my["database"]);
    // Keeps the old mode in a user variable of the console's session, from which `plain` restores
    // it after the case.
    const std::string ansi = "SET @before = @@SESSION.sql_mode; SET SESSION sql_mode = CONCAT(@before, ',ANSI_QUOTES')";
    const std::string plain = "SET SESSION sql_mode = @before";
    // `setup` and `undo` run on the console's session alone. In the last case the grid shows the
    // temporary row 5, and the real row 5 must survive its deletion.
    struct Case {
        std::string setup, sql, undo;
        std::vector<std::string> kept;  // the table's ids after the delete
    } cases[] = {
        // Without ANSI_QUOTES "id" is the string 'id', which MariaDB compares
        // with an integer key as 0.
        {"", "select \"id\", name from dn where id = 5", "", {"0", "5"}},
        {"", "select id, name from dn where id = 5", "", {"0"}},
        {ansi, "select \"id\", name from \"dn\" where id = 5", plain, {"0"}},
        {"CREATE TEMPORARY TABLE dn (id INT PRIMARY KEY, name VARCHAR(10)); INSERT INTO dn VALUES (5, 'Temp')",
         "select id, name from dn", "DROP TEMPORARY TABLE dn", {"0", "5"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql);
        // Rebuilt for every case, because a successful delete in the one before would leave row 5
        // missing.
        exec(edit, "DROP TABLE IF EXISTS dn; CREATE TABLE dn (id INT PRIMARY KEY, name VARCHAR(10)); "
                   "INSERT INTO dn VALUES (0, 'Zero'), (5, 'Five')");
        if (!k.setup.empty()) exec(console, k.setup);
        auto rs = run(console, k.sql);
        // Each query shows exactly one row, so deleting grid row 0 below is the whole edit.
        ASSERT_EQ(rs.row_count(), 1u);
        grid::GridState g;
        g.reset(&rs);
        g.delete_rows(rs, {0});
        // Submit: the grid's statements on the edit session; a refusal
        // leaves the table as it is.
        if (auto sql = g.update_statements(rs)) {
            // This assertion covers only the run itself. Whether rows went, or the engine refused,
            // shows in the ids read back.
            auto saved = rt::block_on(runtime, db::run_statements(edit, *sql, true));
            ASSERT_TRUE(saved);
        }
        // Runs before the next case, so that neither the changed mode nor the temporary table
        // carries over into it.
        if (!k.undo.empty()) exec(console, k.undo);
        auto ids = run(edit, "SELECT id FROM dn ORDER BY id");
        std::vector<std::string> kept;
        for (std::size_t r = 0; r < ids.row_count(); ++r) kept.emplace_back(*ids.cell(r, 0));
        EXPECT_EQ(kept, k.kept);
    }
    // The permanent dn still exists, so a lookup by name alone would find it and offer its rows.
    // The session's own temporary table has to be noticed instead, which gives a different reason
    // from a table that isn't in the catalog.
    auto temp = [&] {
        exec(console, "CREATE TEMPORARY TABLE dn (id INT PRIMARY KEY, name VARCHAR(10))");
        auto rs = run(console, "SELECT * FROM dn");
        exec(console, "DROP TEMPORARY TABLE dn");
        return describe(rs);
    };
    EXPECT_EQ(temp(), (std::vector<std::string>(2, "it's read from a temporary table")));
    exec(edit, "DROP TABLE dn");
}

TEST_F(EditableLive, DuckDb) {
    config::ConnectionConfig c;
    c.id = "duck";
    c.driver = config::Driver::DuckDb;
    // DuckDB names the database after the file, here ed. The case reading ed.main.ed_t shows that
    // a written database is refused even when it is the open one.
    c.path = (tmp / "ed.duckdb").string();
    c.create_if_missing = true;
    auto s = connect(c);
    exec(s, kSetup);
    // An index whose name differs from a table's only in case: the table wins.
    exec(s, "CREATE TABLE ed_w (id INT PRIMARY KEY); INSERT INTO ed_w VALUES (1); CREATE INDEX \"ED_W\" ON ed_t (name)");
    const std::string t = Dialect(Dialect::DuckDb).qualified("main", "ed_t");
    // The queries write main. themselves, because a bare name is refused on this engine for its
    // unknown schema.
    auto cases = text_cases(t, "main.", Dialect::DuckDb);
    cases.push_back({"SELECT id FROM ed_t", {"the table's schema isn't known"}});
    cases.push_back({"SELECT id FROM ed.main.ed_t", {"it's read from another database"}});
    cases.push_back({"SELECT id FROM main.Ed_W", {Dialect(Dialect::DuckDb).qualified("main", "ed_w") + " id [id@0 ]"}});
    check(s, cases);
}

// ODBC: the driver's catalog functions decide; a query naming no schema
// reads the data source's default.
TEST_F(EditableLive, Odbc) {
    auto odbc_peer = peers::get("odbc");
    // The driver setup is taken from the environment, so this has to come before the first
    // connection.
    peers::export_env(odbc_peer);
    // Without a peer no user or password is set, as for the SQLite file; otherwise they come from
    // the server behind the data source.
    auto source = [&](std::string conn, const char* peer = nullptr) {
        config::ConnectionConfig c;
        c.id = "odbc";
        c.driver = config::Driver::Odbc;
        c.odbc_connection_string = std::move(conn);
        if (peer) {
            auto p = peers::get(peer);
            c.user = p["user"];
            c.password = p["password"];
        }
        return connect(c);
    };
    const Dialect d = Dialect::Odbc;
    {
        SCOPED_TRACE("sqlite");
        auto s = source("DRIVER={SQLite3};Database=" + (tmp / "ed_odbc.sqlite").string());
        exec(s, kSetup);
        // Without a schema in the query or the catalog the target carries "(default)" in its
        // place.
        check(s, text_cases(d.qualified("(default)", "ed_t"), "", d));
    }
    {
        SCOPED_TRACE("postgres");
        auto s = source("DSN=" + odbc_peer["dsn_postgres"], "postgres");
        // The search path sends the unqualified names of kSetup into this schema, which is made
        // anew on each run.
        exec(s, "DROP SCHEMA IF EXISTS ed_odbc CASCADE; CREATE SCHEMA ed_odbc; SET search_path = ed_odbc");
        std::string setup = kSetup;
        // PostgreSQL has no type called plain DOUBLE. The loop ends because the replacement
        // doesn't contain the word it looks for.
        for (auto at = setup.find("DOUBLE"); at != std::string::npos; at = setup.find("DOUBLE"))
            setup.replace(at, 6, "float8");
        exec(s, setup);
        check(s, text_cases(d.qualified("ed_odbc", "ed_t"), "ed_odbc.", d));
        exec(s, "DROP SCHEMA ed_odbc CASCADE");
    }
    {
        // After USE the session reads another catalog than it lists.
        SCOPED_TRACE("mariadb");
        auto my = peers::get("mariadb");
        auto s = source("DSN=" + odbc_peer["dsn_mariadb"], "mariadb");
        exec(s, "DROP TABLE IF EXISTS ed_odbc_k; CREATE TABLE ed_odbc_k (id INT PRIMARY KEY, v INT)");
        exec(s, "INSERT INTO ed_odbc_k VALUES (1, 1)");
        // Names are quoted by the rules of the server behind the driver, not by those of generic
        // ODBC.
        const Dialect md = odbc::dialect_for("MariaDB");
        const std::string t = md.qualified("(default)", "ed_odbc_k");
        const std::string key = " [" + md.quote_ident("id") + "@0 ]";
        check(s, {{"SELECT * FROM ed_odbc_k", {t + " " + md.quote_ident("id") + key, t + " " + md.quote_ident("v") + key}}});
        exec(s, "USE information_schema");
        const std::string gone = "the connection has switched to another database";
        // Even a name that spells out the right database is refused after USE, since the catalog
        // functions would describe a different one.
        check(s, {{"SELECT * FROM " + my["database"] + ".ed_odbc_k", {gone, gone}}});
        // Switches back first: the DROP names its table without a database.
        exec(s, "USE " + my["database"] + "; DROP TABLE ed_odbc_k");
    }
}

// Engines that trace each column to its table while they run.
TEST_F(EditableLive, Sqlite) {
    config::ConnectionConfig c;
    c.id = "lite";
    c.driver = config::Driver::Sqlite;
    c.path = (tmp / "ed.sqlite").string();
    c.create_if_missing = true;
    auto s = connect(c);
    exec(s, kSetup);
    const std::string t = "main.ed_t", u = "main.ed_u";
    // The engines that trace columns word their reasons differently from text_cases: "its table's"
    // and "the result" here, "the table's" and "the results" there.
    const std::string missing = "its table's primary key isn't in the result";
    const std::string keyless = "its table has no primary key";
    // Traced columns stay editable through views, CTEs and joins, where the text alone would
    // refuse them. In the join the key of ed_u is read from position 2. A table read twice is
    // still refused, because tracing gives the table but not which of its reads.
    check(s, {
        {"SELECT * FROM ed_t", {t + " id [id@0 ]", t + " name [id@0 ]", t + " n [id@0 ]"}},
        {"SELECT x.id, x.name || '!', y.id, y.t_id FROM ed_t x LEFT JOIN ed_u y ON y.t_id = x.id",
         {t + " id [id@0 ]", kComputed, u + " id [id@2 ]", u + " t_id [id@2 ]"}},
        {"SELECT * FROM ed_v", {t + " id [id@0 ]", t + " name [id@0 ]"}},
        {"WITH c AS (SELECT * FROM ed_t) SELECT id, n FROM c", {t + " id [id@0 ]", t + " n [id@0 ]"}},
        {"SELECT a.id, b.id FROM ed_t a JOIN ed_t b ON a.id = b.id",
         {"the query reads its table more than once", "the query reads its table more than once"}},
        {"SELECT * FROM ed_nokey", {keyless, keyless}},
        {"SELECT name FROM ed_t", {missing}},
        {"SELECT k, v FROM ed_f", {"main.ed_f k [k@0 ]", "main.ed_f v [k@0 ]"}},
    });
    // A row of the outer join with no match has no table row behind it.
    auto rs = run(s, "SELECT x.id, y.id, y.t_id FROM ed_t x LEFT JOIN ed_u y ON y.t_id = x.id ORDER BY x.id");
    // Row 1 is id 2 of ed_t, for which ed_u has no match: the column has a target, but its key at
    // position 1 is null.
    EXPECT_EQ(std::get<std::string>(rs.cell_target(1, 2)), "no table row is behind it (the join found no match)");
}

TEST_F(EditableLive, Postgres) {
    auto pg = peers::get("postgres");
    auto c = peers::record(pg, config::Driver::Postgres, "pg");
    // Set with the connection, before the schema exists; PostgreSQL ignores a missing schema in
    // the path, and it takes effect once created.
    c.options = "-c search_path=ed_schema";
    auto s = connect(c, pg["database"]);
    exec(s, "DROP SCHEMA IF EXISTS ed_schema CASCADE; CREATE SCHEMA ed_schema");
    std::string setup = kSetup;
    // A double key can be matched exactly on this engine, so the key of ed_f becomes a timestamp
    // to get the inexact reason.
    for (auto at = setup.find("DOUBLE"); at != std::string::npos; at = setup.find("DOUBLE"))
        setup.replace(at, 6, "timestamp");
    // The inserted key value has to change along with the type, as 1.5 is no timestamp.
    for (auto at = setup.find("1.5"); at != std::string::npos; at = setup.find("1.5")) setup.replace(at, 3, "now()");
    exec(s, setup);
    const std::string t = "ed_schema.ed_t", u = "ed_schema.ed_u";
    const std::string missing = "its table's primary key isn't in the result";
    const std::string keyless = "its table has no primary key";
    const std::string inexact = "its table's key can't be matched exactly";
    check(s, {
        {"SELECT * FROM ed_t", {t + " id [id@0 ]", t + " name [id@0 ]", t + " n [id@0 ]"}},
        {"SELECT x.id, upper(x.name), y.id, y.t_id FROM ed_t x LEFT JOIN ed_u y ON y.t_id = x.id",
         {t + " id [id@0 ]", kComputed, u + " id [id@2 ]", u + " t_id [id@2 ]"}},
        {"WITH c AS (SELECT * FROM ed_t) SELECT id, n FROM c", {t + " id [id@0 ]", t + " n [id@0 ]"}},
        {"SELECT a.id, b.id FROM ed_t a JOIN ed_t b ON a.id = b.id",
         {"the query reads its table more than once", "the query reads its table more than once"}},
        {"SELECT * FROM ed_nokey", {keyless, keyless}},
        {"SELECT name FROM ed_t", {missing}},
        {"SELECT k, v FROM ed_f", {inexact, inexact}},
    });
    auto view = run(s, "SELECT * FROM ed_v");
    // Only requires that each view column has some reason; the wording isn't fixed here.
    for (std::size_t col = 0; col < 2; ++col)
        EXPECT_TRUE(std::holds_alternative<std::string>(view.cell_target(0, col))) << col;
    auto rs = run(s, "SELECT x.id, y.id, y.t_id FROM ed_t x LEFT JOIN ed_u y ON y.t_id = x.id ORDER BY x.id");
    EXPECT_EQ(std::get<std::string>(rs.cell_target(1, 2)), "no table row is behind it (the join found no match)");
    // The joined row of ed_u shows once per matching ed_t row.
    auto rep = run(s, "SELECT x.id, y.id, y.t_id FROM ed_t x JOIN ed_u y ON y.t_id <= x.id ORDER BY x.id");
    // The ed_u row has t_id 1, which is <= both 1 and 2, so it appears in rows 0 and 1. Writing
    // its t_id in one row changes what the other shows.
    EXPECT_EQ(rep.same_cells(0, 2), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}}));
    exec(s, "DROP SCHEMA ed_schema CASCADE");
}

}  // namespace
