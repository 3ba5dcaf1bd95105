// Texts that a page's way from the source's result to the target's literals
// could change: empty versus NULL, the words and markers that stand for NULL
// in literals and in COPY's text format, quotes, backslashes, control
// characters, padding and text that looks like a number or a boolean; and
// whole numbers at the edges of 64 bits. Each goes through every write path
// here: COPY (PostgreSQL), the appender (DuckDB), bound values (SQLite) and
// INSERT statements (MariaDB).
#include <gtest/gtest.h>

#include "copy/env.h"

using namespace copy_table;
using copy_env::Cells;
using copy_env::Env;
using copy_env::Place;

namespace {

// Key, text, whole number; the text as PostgreSQL's E'' literal.
struct Value {
    int key;
    std::optional<std::string> text;
    std::string literal;
    std::string number;
};

const std::vector<Value>& values() {
    static const std::vector<Value> v = {
        {1, "", "''", "0"},
        {2, std::nullopt, "NULL", "-1"},
        {3, "NULL", "'NULL'", "9223372036854775807"},
        {4, "\\N", "E'\\\\N'", "-9223372036854775808"},
        {5, "it's", "'it''s'", "1"},
        {6, "back\\slash", "E'back\\\\slash'", "2"},
        {7, "tab\there", "E'tab\\there'", "3"},
        {8, "line\nbreak\r\n", "E'line\\nbreak\\r\\n'", "4"},
        {9, "\u00fcn\u00efc\u00f8d\u00e9 \u2713", "'\u00fcn\u00efc\u00f8d\u00e9 \u2713'", "5"},
        {10, "  padded  ", "'  padded  '", "6"},
        {11, "12.50", "'12.50'", "7"},
        {12, "TRUE", "'TRUE'", "8"},
        {13, "'", "''''", "9"},
    };
    return v;
}

class CopyValues : public ::testing::TestWithParam<std::string> {};

TEST_P(CopyValues, ArriveUnchanged) {
    Env env;
    Place src = env.make("postgres", "vs");
    Place dst = env.make(GetParam(), "vt");
    const std::string table = src.dialect.qualified(src.schema, "vals");
    env.run(src, "CREATE TABLE " + table + " (k integer PRIMARY KEY, v text, n bigint)");
    std::string rows;
    for (const auto& v : values())
        rows += (rows.empty() ? "(" : ", (") + std::to_string(v.key) + ", " + v.literal + ", " + v.number + ")";
    env.run(src, "INSERT INTO " + table + " VALUES " + rows);

    CopyPlan plan = env.plan(src, "vals", dst, "vals_copy");
    auto r = env.copy(src, dst, plan);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, values().size());

    const auto got = env.run(dst, "SELECT k, v, n FROM " + dst.dialect.qualified(dst.schema, "vals_copy") + " ORDER BY k");
    ASSERT_EQ(got.size(), values().size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Value& v = values()[i];
        EXPECT_EQ(got[i], (Cells{std::to_string(v.key), v.text, v.number})) << "key " << v.key;
    }
}

// Dates and timestamps DuckDB reads from the copy's text: each arrives as
// the value DuckDB's own cast makes of that text (leap days, the ends of
// the years DuckDB and PostgreSQL share, either side of 1970, fractions of
// every length, infinity).
TEST(CopyValues, DatesAndTimestampsAsDuckDbReadsTheirText) {
    Env env;
    Place src = env.make("postgres", "dt");
    Place dst = env.make("duckdb", "dt");
    const std::string table = src.dialect.qualified(src.schema, "times");
    env.run(src, "CREATE TABLE " + table + " (k integer PRIMARY KEY, d date, ts timestamp, dt text, tst text)");
    env.run(src, "INSERT INTO " + table + " (k, d, ts) VALUES "
                 "(1, '2024-02-29', '2024-02-29 23:59:59.999999'), (2, '2023-02-28', '2023-03-01 00:00:00'), "
                 "(3, '1970-01-01', '1970-01-01 00:00:00.000001'), (4, '1969-12-31', '1969-12-31 23:59:59.5'), "
                 "(5, '0001-01-01', '0001-01-01 00:00:00'), (6, '9999-12-31', '9999-12-31 23:59:59.123456'), "
                 "(7, '1900-03-01', '1900-02-28 12:34:56.78'), (8, '2000-02-29', '2000-02-29 01:02:03.4'), "
                 "(9, '2100-02-28', '2100-03-01 10:20:30.05'), (10, NULL, NULL), "
                 "(11, 'infinity', 'infinity'), (12, '1582-10-10', '1582-10-10 10:10:10.00100')");
    env.run(src, "UPDATE " + table + " SET dt = d::text, tst = ts::text");

    CopyPlan plan = env.plan(src, "times", dst, "times_copy");
    // A column's type in the copy can be chosen: a plain TIMESTAMP here.
    for (auto& c : plan.columns)
        if (c.source_name == "ts") c.target_type = "TIMESTAMP";
    auto r = env.copy(src, dst, plan);
    ASSERT_TRUE(r) << message(r.error());
    EXPECT_EQ(*r, 12u);
    const std::string copy = dst.dialect.qualified(dst.schema, "times_copy");
    EXPECT_EQ(env.run(dst, "SELECT typeof(d), typeof(ts) FROM " + copy + " LIMIT 1"),
              (std::vector<Cells>{{"DATE", "TIMESTAMP"}}));
    EXPECT_EQ(env.run(dst, "SELECT k, d::VARCHAR, ts::VARCHAR FROM " + copy +
                               " WHERE d IS DISTINCT FROM CAST(dt AS DATE) OR ts IS DISTINCT FROM CAST(tst AS TIMESTAMP)"),
              std::vector<Cells>{});
    EXPECT_EQ(env.one(dst, "SELECT count(*) FROM " + copy + " WHERE d IS NULL AND ts IS NULL"), "1");
}

INSTANTIATE_TEST_SUITE_P(Targets, CopyValues, ::testing::Values("postgres", "duckdb", "sqlite", "mariadb"),
                         [](const auto& info) { return info.param; });

}  // namespace
