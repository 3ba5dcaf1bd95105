// Values a copy must not change on the way: decimals wider than the target's
// column (or than SQLite's numbers) arrive exactly or stop the copy, never
// rounded; SQLite text whose bytes aren't UTF-8 stops it, never arriving
// with U+FFFD in their place; MariaDB's reserved words as names and its
// fractions of a second go both ways.
#include <gtest/gtest.h>

#include "copy/env.h"
#include "db/mysql_types.h"

using namespace copy_table;
using copy_env::Cells;
using copy_env::Env;
using copy_env::Place;

namespace {

// Trailing zeros of a fraction are the column's scale, not the value.
std::optional<std::string> value_of(std::optional<std::string> cell) {
    if (!cell || !cell->contains('.')) return cell;
    while (cell->ends_with('0')) cell->pop_back();
    if (cell->ends_with('.')) cell->pop_back();
    return cell;
}

// PostgreSQL numeric without precision, as a user has it, into each target.
TEST(CopyNumbers, UnboundedDecimalsArriveExactlyOrStopTheCopy) {
    Env env;
    Place src = env.make("postgres", "num");
    const std::string t = src.dialect.qualified(src.schema, "amounts");
    env.run(src, "CREATE TABLE " + t + " (k integer PRIMARY KEY, amount numeric)");
    env.run(src, "INSERT INTO " + t + " VALUES (1, 99999999999999999999), (2, 12345678901234567.5), (3, 1e-20), "
                 "(4, -0.000000000001), (5, 0), (6, NULL), (7, 42)");
    const std::vector<Cells> want = env.run(src, "SELECT amount FROM " + t + " ORDER BY k");
    ASSERT_EQ(want[2][0], "0.00000000000000000001");

    struct Case {
        std::string target;
        std::string type;                 // the copy's column type, as the plan makes it
        std::optional<std::string> fails;  // the copy's message, or it arrives whole
    };
    const Case cases[] = {
        {"sqlite", "TEXT", std::nullopt},
        {"mariadb", "DECIMAL(65,30)", std::nullopt},
        {"duckdb", "DECIMAL(38,10)",
         "amount: \u201c0.00000000000000000001\u201d can't be stored exactly as DECIMAL(38,10); give the column a "
         "type that holds it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Place dst = env.make(c.target, "num");
        CopyPlan plan = env.plan(src, "amounts", dst, "amounts_copy");
        ASSERT_EQ(plan.columns[1].target_type, c.type);
        auto r = env.copy(src, dst, plan);
        if (c.fails) {
            ASSERT_FALSE(r);
            ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
            EXPECT_EQ(message(r.error()), *c.fails);
            EXPECT_FALSE(env.object(dst, "amounts_copy"));
            continue;
        }
        ASSERT_TRUE(r) << message(r.error());
        EXPECT_EQ(*r, 7u);
        const std::string copy = dst.dialect.qualified(dst.schema, "amounts_copy");
        auto got = env.run(dst, "SELECT amount FROM " + copy + " ORDER BY k");
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(value_of(got[i][0]), want[i][0]) << "row " << i + 1;
        if (c.target == "sqlite")
            EXPECT_EQ(env.one(dst, "SELECT group_concat(DISTINCT typeof(amount)) FROM amounts_copy WHERE amount IS NOT NULL"),
                      "text");
    }
}

// SQLite's REAL is an 8-byte double: every target gets an 8-byte float,
// which takes each value with all its digits, the largest too.
TEST(CopyNumbers, SqliteRealArrivesAsADouble) {
    Env env;
    Place src = env.make("sqlite", "real");
    env.run(src, "CREATE TABLE m (k INTEGER PRIMARY KEY, x REAL)");
    env.run(src, "INSERT INTO m VALUES (1, 0.1), (2, 3.141592653589793), (3, 123456789.125), (4, -1.5e300)");
    const std::pair<const char*, const char*> targets[] = {
        {"postgres", "double precision"}, {"duckdb", "DOUBLE"}, {"mariadb", "DOUBLE"}};
    for (auto [target, type] : targets) {
        SCOPED_TRACE(target);
        Place dst = env.make(target, "real");
        CopyPlan plan = env.plan(src, "m", dst, "m_copy");
        ASSERT_EQ(plan.columns[1].target_type, type);
        auto r = env.copy(src, dst, plan);
        ASSERT_TRUE(r) << message(r.error());
        EXPECT_EQ(*r, 4u);
        const auto got = env.run(dst, "SELECT x FROM " + dst.dialect.qualified(dst.schema, "m_copy") + " ORDER BY k");
        ASSERT_EQ(got.size(), 4u);
        const double want[] = {0.1, 3.141592653589793, 123456789.125, -1.5e300};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(std::stod(got[i][0].value_or("nan")), want[i]) << "row " << i + 1;
    }
}

// SQLite reads bytes that aren't UTF-8 as U+FFFD: such a row stops the
// copy, while a U+FFFD the text really holds arrives as it is.
TEST(CopyText, SqliteBytesThatArentUtf8StopTheCopy) {
    Env env;
    Place src = env.make("sqlite", "utf");
    env.run(src, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
    env.run(src, "INSERT INTO t VALUES (1, 'plain'), (2, 'a' || char(65533) || 'b'), (3, CAST(X'61FF62' AS TEXT))");
    for (const std::string target : {"duckdb", "mariadb"}) {
        SCOPED_TRACE(target);
        Place dst = env.make(target, "utf");
        auto r = env.copy(src, dst, env.plan(src, "t", dst, "t_copy"));
        ASSERT_FALSE(r);
        ASSERT_TRUE(std::holds_alternative<failure::NotMade>(r.error()));
        EXPECT_EQ(message(r.error()), "v: \u201ca\uFFFDb\u201d holds bytes that aren't UTF-8 text, read as U+FFFD; "
                                      "correct the value in the source, or copy the column as binary");
        EXPECT_FALSE(env.object(dst, "t_copy"));
    }
    env.run(src, "DELETE FROM t WHERE k = 3");
    Place dst = env.make("duckdb", "utf2");
    auto r = env.copy(src, dst, env.plan(src, "t", dst, "t_copy"));
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(env.one(dst, "SELECT v FROM t_copy WHERE k = 2"), "a\uFFFDb");
}

// MariaDB's reserved words as names (dec) and its fractions of a second,
// between PostgreSQL and MariaDB: every name the copy writes is quoted,
// every digit of a second kept, and one the column can't keep stops the
// copy. (The rows of a table named so go into MariaDB through its load
// path, which quotes the names it writes itself.)
TEST(CopyMariaDb, ReservedNamesAndFractionsOfASecondGoBothWays) {
    Env env;
    Place pg = env.make("postgres", "words");
    Place my = env.make("mariadb", "words");
    const std::string t = pg.dialect.qualified(pg.schema, "t");
    env.run(pg, "CREATE TABLE " + t + " (id integer PRIMARY KEY, \"dec\" varchar(20) UNIQUE, at timestamp(3), "
                "took time(2), whole timestamp)");
    env.run(pg, "CREATE INDEX t_dec_ix ON " + t + " (\"dec\", at)");
    env.run(pg, "INSERT INTO " + t + " VALUES (1, 'a', '2024-01-05 23:59:59.123', '10:20:30.45', "
                "'2024-01-05 01:02:03.123456'), (2, NULL, NULL, NULL, NULL)");
    const std::vector<Cells> want = env.run(pg, "SELECT id, \"dec\", at, took, whole FROM " + t + " ORDER BY id");
    ASSERT_EQ(want[0][2], "2024-01-05 23:59:59.123");

    // Into MariaDB: the table, its key and its index, named dec.
    CopyPlan there = env.plan(pg, "t", my, "t_copy");
    EXPECT_EQ(there.columns[2].target_type, "DATETIME(3)");
    EXPECT_EQ(there.columns[3].target_type, "TIME(2)");
    EXPECT_EQ(there.columns[4].target_type, "DATETIME(6)");
    there.copy_rows = false;
    auto r = env.copy(pg, my, there);
    ASSERT_TRUE(r) << message(r.error());
    db::RelationDetails copied = env.details(my, "t_copy");
    EXPECT_TRUE(std::ranges::any_of(copied.indexes, [](const db::IndexInfo& i) { return i.name == "t_copy_dec_ix"; }));
    EXPECT_TRUE(std::ranges::any_of(copied.keys, [](const db::KeyInfo& k) { return k.kind == db::KeyKind::Unique; }));

    // Back from MariaDB: the page's SELECT names dec, and the fractions arrive.
    env.run(my, "INSERT INTO " + my.schema + ".t_copy (id, `dec`, at, took, whole) VALUES (1, 'a', "
                "'2024-01-05 23:59:59.123', '10:20:30.45', '2024-01-05 01:02:03.123456'), (2, NULL, NULL, NULL, NULL)");
    EXPECT_EQ(env.run(my, "SELECT id, `dec`, at, took, whole FROM " + my.schema + ".t_copy ORDER BY id"), want);
    auto b = env.copy(my, pg, env.plan(my, "t_copy", pg, "t_back"));
    ASSERT_TRUE(b) << message(b.error());
    EXPECT_EQ(env.run(pg, "SELECT id, \"dec\", at, took, whole FROM " + pg.schema + ".t_back ORDER BY id"), want);

    // The rows of date-times into MariaDB keep every digit of a second.
    env.run(pg, "CREATE TABLE " + pg.dialect.qualified(pg.schema, "times") + " AS SELECT id, at, took, whole FROM " + t);
    env.run(pg, "ALTER TABLE " + pg.dialect.qualified(pg.schema, "times") + " ADD PRIMARY KEY (id)");
    auto times = env.copy(pg, my, env.plan(pg, "times", my, "times_copy"));
    ASSERT_TRUE(times) << message(times.error());
    std::vector<Cells> want_times = want;
    for (auto& row : want_times) row.erase(row.begin() + 1);
    EXPECT_EQ(env.run(my, "SELECT id, at, took, whole FROM " + my.schema + ".times_copy ORDER BY id"), want_times);

    // A column that keeps whole seconds only.
    CopyPlan whole = env.plan(pg, "t", my, "t_whole");
    whole.columns[4].target_type = "DATETIME";
    auto w = env.copy(pg, my, whole);
    ASSERT_FALSE(w);
    EXPECT_EQ(message(w.error()), "whole: \u201c2024-01-05 01:02:03.123456\u201d has more digits of a second than "
                                  "DATETIME keeps; give the column a type that holds them");
    EXPECT_FALSE(env.object(my, "t_whole"));
}

}  // namespace

namespace {

// The rows of a table whose columns are reserved words (and a name holding
// a backquote) into MariaDB, through its load path: every cell arrives in
// the column of its name.
TEST(CopyMariaDb, RowsOfReservedWordColumnsArriveCellByCell) {
    Env env;
    Place pg = env.make("postgres", "rows");
    Place my = env.make("mariadb", "rows");
    const std::string t = pg.dialect.qualified(pg.schema, "words");
    env.run(pg, "CREATE TABLE " + t + " (id integer PRIMARY KEY, \"dec\" numeric(10,2), \"order\" varchar(30), "
                "\"key\" text, \"odd`name\" integer)");
    env.run(pg, "INSERT INTO " + t + " VALUES (1, 12.50, 'first', 'a''b', 7), (2, NULL, NULL, NULL, NULL), "
                "(3, -0.01, 'caf\u00e9 \u2603', 'back`quote', -3), (4, 99999999.99, '', 'x', 0)");
    const std::string list = "id, \"dec\", \"order\", \"key\", \"odd`name\"";
    const std::vector<Cells> want = env.run(pg, "SELECT " + list + " FROM " + t + " ORDER BY id");
    ASSERT_EQ(want.size(), 4u);

    auto r = env.copy(pg, my, env.plan(pg, "words", my, "order"));
    ASSERT_TRUE(r) << message(r.error());
    const std::vector<Cells> got = env.run(my, "SELECT id, `dec`, `order`, `key`, `odd``name` FROM " +
                                                   db::mysql::qualified_name(my.schema, "order") + " ORDER BY id");
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t row = 0; row < want.size(); ++row) {
        ASSERT_EQ(got[row].size(), want[row].size());
        for (std::size_t col = 0; col < want[row].size(); ++col)
            EXPECT_EQ(got[row][col], want[row][col]) << "row " << row << ", column " << col;
    }
}

}  // namespace
