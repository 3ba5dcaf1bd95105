// Star expansion and rename over analyses of snippets.
#include <gtest/gtest.h>

#include "inspect/fixture.h"

using inspect_test::catalog;

namespace {

// The text with every known star replaced, unformatted.
std::optional<std::string> expand(const std::string& sql, Dialect d = Dialect::Postgres) {
    // The analysis and the rewrite must see the same string, since the stars found in one are
    // replaced in the other. The empty formatter leaves the new text as it is.
    auto a = inspect::analyze(sql, catalog(d));
    return inspect::expand_stars(sql, a.stars, {});
}

// Each row compares the whole text, so everything outside a star must come back unchanged. One
// source gives bare names, several give names qualified by alias or else by table name, and a star
// such as u.* keeps its qualifier even over a single table.
TEST(InspectStars, ColumnsBehindEachStar) {
    struct Case {
        const char* sql;
        // nullopt means nothing was replaced: the text has no star, or some source's column names
        // can't be told, as with an unknown table, an unaliased subquery or a bare count(*).
        std::optional<std::string> expect;
    };
    // In the nested USING row both stars are replaced: the inner join gives id once, then
    // customer_id, total and name, and the outer star lists those four bare, since s is its only
    // source. The star of count(*) is an argument, not a column list, so it stays.
    for (const auto& c : std::vector<Case>{
             {"SELECT * FROM t", "SELECT a, b FROM t"},
             {"SELECT * FROM t JOIN orders o ON t.a = o.id",
              "SELECT t.a, t.b, o.id, o.customer_id, o.total FROM t JOIN orders o ON t.a = o.id"},
             {"SELECT * FROM t m, customers n", "SELECT m.a, m.b, n.id, n.name FROM t m, customers n"},
             {"SELECT * FROM \"My Table\"", "SELECT \"Mixed Case\", \"select\" FROM \"My Table\""},
             {"SELECT u.* FROM t U", "SELECT u.a, u.b FROM t U"},
             {"SELECT * FROM (SELECT 1) AS s(x)", "SELECT x FROM (SELECT 1) AS s(x)"},
             {"SELECT * FROM (SELECT 1), t", std::nullopt},
             {"SELECT * FROM nosuch", std::nullopt},
             {"SELECT * FROM (SELECT count(*) FROM t) s", std::nullopt},
             {"SELECT 1", std::nullopt},
             {"SELECT * FROM t; SELECT 1; SELECT o.* FROM orders o",
              "SELECT a, b FROM t; SELECT 1; SELECT o.id, o.customer_id, o.total FROM orders o"},
             {"SELECT (SELECT count(*) FROM (SELECT * FROM t) x) FROM customers",
              "SELECT (SELECT count(*) FROM (SELECT a, b FROM t) x) FROM customers"},
             {"WITH c AS (SELECT a AS k, b FROM t) SELECT * FROM c",
              "WITH c AS (SELECT a AS k, b FROM t) SELECT k, b FROM c"},
             // Merged columns once, first, then the rest of each side.
             {"SELECT * FROM orders o JOIN customers c USING (id)",
              "SELECT id, o.customer_id, o.total, c.name FROM orders o JOIN customers c USING (id)"},
             {"SELECT * FROM orders NATURAL JOIN customers",
              "SELECT id, orders.customer_id, orders.total, customers.name FROM orders NATURAL JOIN customers"},
             {"SELECT * FROM (SELECT * FROM orders o JOIN customers c USING (id)) s",
              "SELECT id, customer_id, total, name FROM (SELECT id, o.customer_id, o.total, c.name FROM orders o "
              "JOIN customers c USING (id)) s"},
         })
        EXPECT_EQ(expand(c.sql), c.expect) << c.sql;
}

TEST(InspectStars, MergedColumnsThatCantBeWrittenStayUnknown) {
    // The first row differs from one expanded above only in its dialect. In the third, orders p
    // brings a second id, so the bare id that stands for the merged column would be ambiguous. In
    // the last, neither table has the merged column.
    for (auto [d, sql] : std::vector<std::pair<Dialect, std::string>>{
             {Dialect::MySql, "SELECT * FROM orders o JOIN customers c USING (id)"},
             {Dialect::Postgres, "SELECT * FROM t JOIN (orders o JOIN customers c USING (id)) ON true"},
             {Dialect::Postgres, "SELECT * FROM orders o JOIN customers c USING (id) JOIN orders p ON true"},
             {Dialect::Postgres, "SELECT * FROM orders o JOIN customers c USING (nope)"},
         }) {
        auto a = inspect::analyze(sql, catalog(d));
        // Must stop here on a mismatch, because the next checks index stars[0].
        ASSERT_EQ(a.stars.size(), 1u) << sql;
        // An unknown star is still listed, with no columns and with the reason to show for it.
        EXPECT_FALSE(a.stars[0].columns) << sql;
        EXPECT_EQ(a.stars[0].reason, "A join with USING or NATURAL merges columns behind this *, so it isn't expanded");
    }
}

TEST(InspectStars, EachTouchedStatementIsFormattedAlone) {
    const std::string sql = "SELECT 1 AS x;\n-- keep\nselect * from t;\nselect 2";
    auto a = inspect::analyze(sql, catalog());
    std::vector<std::string> seen;
    // Records what it is given and wraps it in angle brackets, so the output shows exactly which
    // span was formatted.
    auto out = inspect::expand_stars(sql, a.stars, [&](std::string_view s) -> std::expected<std::string, std::string> {
        seen.emplace_back(s);
        return "<" + std::string(s) + ">";
    });
    // One call only: statements without a star never reach the formatter, and the one that does
    // comes with its star already replaced, without its semicolon or the comment before it.
    EXPECT_EQ(seen, std::vector<std::string>{"select a, b from t"});
    EXPECT_EQ(out, "SELECT 1 AS x;\n-- keep\n<select a, b from t>;\nselect 2");
    // A failing formatter keeps the expanded text.
    out = inspect::expand_stars(sql, a.stars,
                                [](std::string_view) -> std::expected<std::string, std::string> { return std::unexpected("no"); });
    EXPECT_EQ(out, "SELECT 1 AS x;\n-- keep\nselect a, b from t;\nselect 2");
}

// Returns the first match as a reference into the analysis, so the analysis must outlive it. With
// the same alias in two statements, that is the one listed first.
const inspect::Symbol& symbol(const inspect::Analysis& a, std::string_view name, inspect::SymbolKind kind) {
    for (const auto& s : a.symbols)
        if (s.name == name && s.kind == kind) return s;
    throw std::runtime_error("no symbol " + std::string(name));
}

TEST(InspectRename, AliasesAndCtesInTheirStatementOnly) {
    struct Case {
        const char* sql;
        const char* name;
        inspect::SymbolKind kind;
        const char* to;
        const char* expect;
    };
    using K = inspect::SymbolKind;
    // The first two rows use the name again in a second statement, which must stay as it is, as
    // must the string 'c'. "my o" and "Select" come out quoted, while v is written bare.
    for (const auto& c : std::vector<Case>{
             {"SELECT o.id FROM orders o WHERE o.total > 1; SELECT o.id FROM orders o", "o", K::Alias, "my o",
              "SELECT \"my o\".id FROM orders \"my o\" WHERE \"my o\".total > 1; SELECT o.id FROM orders o"},
             {"WITH c AS (SELECT 1 AS x) SELECT c.x, 'c' FROM c JOIN c AS d ON true; SELECT * FROM c", "c", K::Cte,
              "d", "WITH d AS (SELECT 1 AS x) SELECT d.x, 'c' FROM d JOIN d AS d ON true; SELECT * FROM c"},
             {"WITH c AS (SELECT 1 AS x) SELECT * FROM c", "c", K::Cte, "Select",
              "WITH \"Select\" AS (SELECT 1 AS x) SELECT * FROM \"Select\""},
             {"UPDATE t AS u SET a = 1 WHERE u.b = 2", "u", K::Alias, "v", "UPDATE t AS v SET a = 1 WHERE v.b = 2"},
         }) {
        auto a = inspect::analyze(c.sql, catalog());
        EXPECT_EQ(inspect::rename(c.sql, symbol(a, c.name, c.kind), c.to, Dialect::Postgres), c.expect) << c.sql;
    }
    // An occurrence beyond the text is skipped.
    inspect::Symbol s{"x", {{0, 1}, {50, 51}, {0, 1}}, inspect::SymbolKind::Alias};
    // The text is 5 characters long, so the range 50 to 51 lies past its end.
    EXPECT_EQ(inspect::rename("x + 1", s, "y", Dialect::MySql), "y + 1");
    // The range 0 to 1 is listed twice and must be replaced once. Writing y over y would hide a
    // second replacement, but here it would overwrite the opening backtick and leave a broken
    // name.
    EXPECT_EQ(inspect::rename("x + 1", s, "a b", Dialect::MySql), "`a b` + 1");
}

}  // namespace
