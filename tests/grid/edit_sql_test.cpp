// The statements made from staged changes: golden text per dialect, the
// order of the runs, grouping, and the refusals.
#include "grid/state.h"

#include <gtest/gtest.h>

#include <functional>

#include "grid/grid_testing.h"
#include "mql/cells.h"

using namespace grid_testing;
using grid::GridState;

namespace {

// id (integer), name (text), score (float) of table t; row 3 deleted, a name
// and a score edited, one row added.
std::vector<std::string> golden(Dialect d, std::string schema) {
    auto r = result({"id", "name", "score"}, {{"1", "o'k", "1.5"}, {"2", "b", "2"}, {"3", "c", "3"}}, d);
    // The kinds decide how a value is written: Postgres gets each one quoted, as in id = '3',
    // while the other four dialects get numbers bare and quote or encode the text.
    r.kinds = {db::ValueKind::Integer, db::ValueKind::Text, db::ValueKind::Float};
    editable(r, d.qualified(schema, "t"));
    GridState g;
    g.reset(&r);
    g.delete_rows(r, {2});
    // The new text holds one quote and one backslash, and the old value o'k holds a quote as well,
    // so escaping is exercised both in the SET and in the WHERE that checks the old value.
    g.stage(r, 0, 1, "it's \\ new");
    g.stage(r, 1, 2, "2.5");
    g.add_row(r);
    // The loaded rows are 0 to 2, so the added one is 3. Its score is never staged, so the INSERT
    // names just id and name and leaves score to the table's default.
    g.stage(r, 3, 0, "9");
    g.stage(r, 3, 1, "n");
    auto sql = g.update_statements(r);
    // A refusal becomes a one-element list, so a failed comparison prints the message instead of
    // reading a value that isn't there.
    if (!sql) return {sql.error()};
    return *sql;
}

TEST(GridEditSql, GoldenPerDialect) {
    // The four backslashes in this source are two in the SQL, which E'' reads as one. The old name
    // is compared under COLLATE "C" so that a looser column collation can't accept a different
    // text. Casting a char(n) to text drops its trailing padding, so the rtrim form lets such a
    // column match too.
    EXPECT_EQ(golden(Dialect::Postgres, "public"),
              (std::vector<std::string>{
                  "DELETE FROM public.t WHERE id = '3'",
                  "UPDATE public.t SET name = E'it''s \\\\ new' WHERE id = '1' AND name = 'o''k' AND name::text COLLATE \"C\" "
                  "IN ('o''k', rtrim('o''k', ' '))",
                  "UPDATE public.t SET score = '2.5' WHERE id = '2' AND score = '2'",
                  "INSERT INTO public.t (id, name) VALUES ('9', 'n')",
              }));
    // The hex is the UTF-8 text byte by byte: 69 74 27 73 is it's, 20 5C 20 is the backslash
    // between spaces, 6E 65 77 is new. The old name has no backslash and stays quoted. utf8mb4_bin
    // tells case apart but ignores trailing spaces, so CHAR_LENGTH must agree too, here 3 on both
    // sides.
    EXPECT_EQ(golden(Dialect::MySql, "shop"),
              (std::vector<std::string>{
                  "DELETE FROM shop.t WHERE id = 3",
                  // A backslash reads differently with NO_BACKSLASH_ESCAPES: hex reads the same in every mode.
                  "UPDATE shop.t SET name = _utf8mb4 X'69742773205C206E6577' WHERE id = 1 AND CONVERT(name USING utf8mb4) COLLATE "
                  "utf8mb4_bin = CONVERT('o''k' USING utf8mb4) COLLATE utf8mb4_bin AND CHAR_LENGTH(name) = "
                  "CHAR_LENGTH('o''k')",
                  "UPDATE shop.t SET score = 2.5 WHERE id = 2 AND score = 2",
                  "INSERT INTO shop.t (id, name) VALUES (9, 'n')",
              }));
    // A backslash is an ordinary character here, so only the quote is doubled. COLLATE BINARY
    // overrides a column declared NOCASE, which would otherwise take O'K for o'k.
    EXPECT_EQ(golden(Dialect::Sqlite, "main"),
              (std::vector<std::string>{
                  "DELETE FROM main.t WHERE id = 3",
                  "UPDATE main.t SET name = 'it''s \\ new' WHERE id = 1 AND name = 'o''k' COLLATE BINARY",
                  "UPDATE main.t SET score = 2.5 WHERE id = 2 AND score = 2",
                  "INSERT INTO main.t (id, name) VALUES (9, 'n')",
              }));
    EXPECT_EQ(golden(Dialect::DuckDb, "main"),
              (std::vector<std::string>{
                  "DELETE FROM main.t WHERE id = 3",
                  "UPDATE main.t SET name = 'it''s \\ new' WHERE id = 1 AND name COLLATE \"binary\" = 'o''k'",
                  "UPDATE main.t SET score = 2.5 WHERE id = 2 AND score = 2",
                  "INSERT INTO main.t (id, name) VALUES (9, 'n')",
              }));
    // The N prefix keeps characters outside the database's code page. SQL Server's = ignores
    // trailing spaces even under a BIN2 collation, so DATALENGTH, which counts bytes, has to match
    // as well.
    EXPECT_EQ(golden(Dialect::MsSql, "dbo"),
              (std::vector<std::string>{
                  "DELETE FROM dbo.t WHERE id = 3",
                  "UPDATE dbo.t SET name = N'it''s \\ new' WHERE id = 1 AND CAST(name AS NVARCHAR(MAX)) COLLATE "
                  "Latin1_General_BIN2 = N'o''k' AND DATALENGTH(CAST(name AS NVARCHAR(MAX))) = DATALENGTH(N'o''k')",
                  "UPDATE dbo.t SET score = 2.5 WHERE id = 2 AND score = 2",
                  "INSERT INTO dbo.t (id, name) VALUES (9, N'n')",
              }));
}

TEST(GridEditSql, GroupingKeysAndOrder) {
    auto r = result({"id", "a", "b"}, {{"1", "x", "y"}, {"2", "p", std::nullopt}, {"3", "q", "r"}}, Dialect::Sqlite);
    r.kinds = {db::ValueKind::Integer, db::ValueKind::DateTime, db::ValueKind::Text};
    editable(r, "main.t");
    GridState g;
    g.reset(&r);
    g.sort_by(r, 0);
    g.sort_by(r, 0);  // descending: row 3 shows first
    // Positions are those on screen, now 3, 2, 1: 0 and 2 mean ids 3 and 1, and the DELETEs come
    // out in that same order. Position 1 is id 2.
    g.delete_rows(r, {0, 2});
    g.stage(r, 1, 2, "z");
    g.stage(r, 1, 1, "2024-01-01");  // a date: no check, the key finds the row
    g.stage(r, 1, 0, "20");          // the key: assigned, matched by its old value
    g.add_row(r);
    // Staging a NULL is not the same as leaving a cell alone: b is written as NULL, while id and
    // a, never staged, are absent from the INSERT.
    g.stage(r, 3, 2, std::nullopt);
    auto sql = g.update_statements(r);
    ASSERT_TRUE(sql) << sql.error();
    // The three edits of one row were staged from the last column to the first, yet they make a
    // single UPDATE with its columns in table order. The old b was NULL, so the check is IS NULL,
    // because = NULL is never true and the row would not be found.
    EXPECT_EQ(*sql, (std::vector<std::string>{
                        "DELETE FROM main.t WHERE id = 3",
                        "DELETE FROM main.t WHERE id = 1",
                        "UPDATE main.t SET id = 20, a = '2024-01-01', b = 'z' WHERE id = 2 AND b IS NULL",
                        "INSERT INTO main.t (b) VALUES (NULL)",
                    }));
}

TEST(GridEditSql, Refusals) {
    // The key lists column positions, so {2} keys the table by score and {} gives it no key. The
    // act stages the change, and the error must equal the whole message, not a part of it.
    struct Case {
        Dialect dialect;
        std::vector<std::size_t> key;
        std::vector<Row> rows;
        std::function<void(GridState&, db::ResultSet&)> act;
        std::string error;
    };
    auto edit_name = [](GridState& g, db::ResultSet& r) { g.stage(r, 0, 1, "new"); };
    std::vector<Case> cases = {
        // Without a key the statement would reach every row.
        {Dialect::Postgres, {}, {{"1", "a", "1"}}, edit_name, "“name” can't be edited: its table has no key to find the row by"},
        {Dialect::Postgres, {}, {{"1", "a", "1"}}, [](GridState& g, db::ResultSet& r) { g.delete_rows(r, {0}); },
         "Rows can't be deleted: its table has no key to find the row by"},
        // A float key whose text may be rounded could find another row.
        {Dialect::MySql, {2}, {{"1", "a", "1.5"}}, edit_name,
         "“name” can't be edited: its key score can't be matched exactly (Floating-point values can't be matched exactly on MySql)"},
        // "inf" bare would be read as a column's name.
        {Dialect::Sqlite, {0}, {{"inf", "a", "1"}}, edit_name,
         "“name” can't be edited: infinite and NaN numbers can't be written on Sqlite"},
        {Dialect::MySql, {0}, {{"1", "a", "1"}}, [](GridState& g, db::ResultSet& r) { g.stage(r, 0, 2, "-Infinity"); },
         "“score” can't be edited: infinite and NaN numbers can't be written on MySql"},
        {Dialect::Sqlite, {0}, {{"1", "a", "1"}},
         [](GridState& g, db::ResultSet& r) {
             // With one loaded row the added one is row 1. The message for it says “can't be set”,
             // where an existing row's says “can't be edited”.
             g.add_row(r);
             g.stage(r, 1, 2, "NaN");
         },
         "“score” can't be set: infinite and NaN numbers can't be written on Sqlite"},
        {Dialect::Postgres, {0}, {{std::nullopt, "a", "1"}}, [](GridState& g, db::ResultSet& r) { g.delete_rows(r, {0}); },
         "a primary key value is NULL"},
        {Dialect::Postgres, {0}, {{"1", "a", "1"}}, [](GridState& g, db::ResultSet& r) { g.add_row(r); },
         "New row 1 has no values: fill in at least one column, or delete the row"},
    };
    for (auto& c : cases) {
        auto r = result({"id", "name", "score"}, c.rows, c.dialect);
        // The kinds are the same for each case, so the key “inf” sits in an Integer column and is
        // still refused, although the edited cell is the name.
        r.kinds = {db::ValueKind::Integer, db::ValueKind::Text, db::ValueKind::Float};
        editable(r, "s.t", c.key);
        GridState g;
        g.reset(&r);
        c.act(g, r);
        auto sql = g.update_statements(r);
        // The error may only be read when there is no value, hence the assertion first. It leaves
        // the test at the first case that yields statements, and the message printed tells which
        // one that was.
        ASSERT_FALSE(sql) << c.error;
        EXPECT_EQ(sql.error(), c.error);
    }
}

TEST(GridEditSql, NonFiniteNumbersAreQuotedWhereTheEngineReadsThem) {
    // The old score is NaN. Postgres holds NaN equal to itself, so it can be checked there; the
    // other two find the row by its key alone. An old NaN is thus no obstacle on Sqlite, where
    // writing a new one is refused.
    for (auto [d, want] : {std::pair{Dialect::DuckDb, "UPDATE main.t SET score = '-inf' WHERE id = 1"},
                           std::pair{Dialect::Postgres, "UPDATE main.t SET score = '-inf' WHERE id = '1' AND score = 'NaN'"},
                           std::pair{Dialect::Sqlite, "UPDATE main.t SET score = 2 WHERE id = 1"}}) {
        auto r = result({"id", "score"}, {{"1", "NaN"}}, d);
        r.kinds = {db::ValueKind::Integer, db::ValueKind::Float};
        editable(r, "main.t");
        GridState g;
        g.reset(&r);
        g.stage(r, 0, 1, d == Dialect::Sqlite ? "2" : "-inf");
        auto sql = g.update_statements(r);
        ASSERT_TRUE(sql) << sql.error();
        EXPECT_EQ(*sql, std::vector<std::string>{want});
    }
}

TEST(GridEditSql, MongoUpdateOne) {
    using mql::cells::CellType;
    auto r = result({"_id", "age", "w", "gone", "name"}, {{"7", "41", "1.5", std::nullopt, "x"}});
    r.kinds = {db::ValueKind::Integer, db::ValueKind::Integer, db::ValueKind::Float, db::ValueKind::Text,
               db::ValueKind::Integer};
    auto meta = std::make_shared<mql::cells::MongoMeta>();
    // One row of five types. They tell a field that is absent from one that holds null, since both
    // reach the grid as an empty cell.
    meta->types = {{CellType::Int32, CellType::Int32, CellType::Double, CellType::Missing, CellType::String}};
    r.mongo = meta;
    r.dialect = Dialect::Mongo;
    auto t = std::make_shared<const db::EditTarget>(db::EditTarget{"people", "", {{"_id", 0}}});
    // Each column has either a target or the reason it can't be edited, here a text for _id, which
    // still serves as the key.
    r.edit = {std::string("_id can't be changed"), t, t, t, t};
    GridState g;
    g.reset(&r);
    g.stage(r, 0, 1, "42");
    g.stage(r, 0, 2, "2.5");
    g.stage(r, 0, 3, "here");
    auto sql = g.update_statements(r);
    ASSERT_TRUE(sql) << sql.error();
    // The filter checks the old age but not the floating-point w. The absent field needs $exists,
    // as a comparison with null would also match a document where it is present and null.
    EXPECT_EQ(*sql, std::vector<std::string>{"db.getCollection(\"people\").updateOne({\"_id\": 7, \"age\": 41, "
                                             "\"gone\": {\"$exists\": false}}, {\"$set\": {\"age\": 42, \"w\": 2.5, "
                                             "\"gone\": \"here\"}})"});
    // The column's kind is Integer although this cell holds a string, so the new text must read as
    // a number. The three good edits are still staged, and one bad value refuses them all.
    g.stage(r, 0, 4, "many");
    EXPECT_EQ(g.update_statements(r).error(), "“name”: “many” isn't a number");
}

}  // namespace
