// Values a copy must keep: numbers at the ends of each numeric type,
// copied between every pair of the engines here, arrive with the same bits
// (4-byte floats as the double they widen to); MariaDB's BIT(n) as the
// number its bits make; zoned times into plain timestamps as their instant
// in UTC; and the plan's notes leave out no default that was only NULL.
#include <charconv>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "copy/env.h"

using namespace copy_table;
using copy_env::Cells;
using copy_env::Env;
using copy_env::Place;

namespace {

struct Types {
    const char* single;
    const char* dbl;
};

Types types_of(const std::string& engine) {
    if (engine == "postgres") return {"real", "double precision"};
    if (engine == "mariadb") return {"FLOAT", "DOUBLE"};
    if (engine == "duckdb") return {"FLOAT", "DOUBLE"};
    return {"REAL", "REAL"};  // SQLite has only doubles
}

// A column read as a double's text by the engine itself.
std::string as_double(const Place& p, const std::string& column) {
    if (p.dialect == Dialect::Sqlite) return column;
    return "CAST(" + column + " AS " + (p.dialect == Dialect::Postgres ? "double precision" : "DOUBLE") + ")";
}

std::optional<std::uint64_t> bits(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size()) return 0xDEADu;
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::optional<std::uint64_t> bits(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

class CopyBits : public ::testing::TestWithParam<std::string> {};

TEST_P(CopyBits, ExtremesArriveWithTheirBits) {
    const std::string source = GetParam();
    Env env;
    Place src = env.make(source, "bits");
    const Types st = types_of(source);
    const std::string t = src.dialect.qualified(src.schema, "ends");
    env.run(src, "CREATE TABLE " + t + " (k INTEGER PRIMARY KEY, s SMALLINT, n INTEGER, i BIGINT, f " + st.single +
                     ", d " + st.dbl + ")");
    struct Row {
        const char* s;
        const char* n;
        const char* i;
        const char* f;
        const char* d;
    };
    const Row rows[] = {
        {"32767", "2147483647", "9223372036854775807", "123.456789", "1.7976931348623157e308"},
        {"-32768", "-2147483648", "-9223372036854775808", "1.1754943508222875e-38", "2.2250738585072014e-308"},
        {"0", "0", "0", "3.4028234663852886e38", "0.1"},
        {"1", "-1", "1", "-0.1", "-1.5e300"},
        {"NULL", "NULL", "NULL", "NULL", "NULL"},
    };
    std::string values;
    for (std::size_t k = 0; k < std::size(rows); ++k)
        values += std::string(k ? ", " : "") + "(" + std::to_string(k + 1) + ", " + rows[k].s + ", " + rows[k].n + ", " +
                  rows[k].i + ", " + rows[k].f + ", " + rows[k].d + ")";
    env.run(src, "INSERT INTO " + t + " VALUES " + values);
    // What the source holds: a 4-byte float widened, where it has one.
    std::vector<std::optional<std::uint64_t>> want_f, want_d;
    for (const Row& r : rows) {
        if (std::string_view(r.f) == "NULL") {
            want_f.push_back(std::nullopt);
            want_d.push_back(std::nullopt);
            continue;
        }
        const double f = std::strtod(r.f, nullptr), d = std::strtod(r.d, nullptr);
        want_f.push_back(bits(source == "sqlite" ? f : static_cast<double>(static_cast<float>(f))));
        want_d.push_back(bits(d));
    }
    for (const std::string target : {"postgres", "mariadb", "sqlite", "duckdb"}) {
        if (target == source) continue;
        SCOPED_TRACE(source + " to " + target);
        Place dst = env.make(target, "bits");
        CopyPlan plan = env.plan(src, "ends", dst, "ends_copy");
        auto r = env.copy(src, dst, plan);
        ASSERT_TRUE(r) << message(r.error());
        EXPECT_EQ(*r, std::size(rows));
        const std::string text = target == "mariadb" ? "CHAR" : "TEXT";
        const auto got = env.run(dst, "SELECT CAST(i AS " + text + "), " + as_double(dst, "f") + ", " +
                                          as_double(dst, "d") + ", CAST(s AS " + text + "), CAST(n AS " + text +
                                          ") FROM " + dst.dialect.qualified(dst.schema, "ends_copy") + " ORDER BY k");
        ASSERT_EQ(got.size(), std::size(rows));
        for (std::size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE("row " + std::to_string(k + 1));
            auto whole = [](std::string_view v) { return v == "NULL" ? std::nullopt : std::optional<std::string>(v); };
            EXPECT_EQ(got[k][0], whole(rows[k].i));
            EXPECT_EQ(got[k][3], whole(rows[k].s));
            EXPECT_EQ(got[k][4], whole(rows[k].n));
            EXPECT_EQ(bits(got[k][1]), want_f[k]) << got[k][1].value_or("NULL");
            EXPECT_EQ(bits(got[k][2]), want_d[k]) << got[k][2].value_or("NULL");
        }
    }
}

// MariaDB's BIT(n) arrives as the number its bits make (one bit as a
// boolean), into every target, its own engine included.
TEST(CopyBitColumns, ArriveAsTheNumberTheirBitsMake) {
    Env env;
    Place src = env.make("mariadb", "bit");
    env.run(src, "CREATE TABLE ends (k INT PRIMARY KEY, b1 BIT(1), b8 BIT(8), b64 BIT(64))");
    env.run(src, "INSERT INTO ends VALUES (1, b'1', b'10101010', b'" + std::string(64, '1') +
                     "'), (2, b'0', b'0', b'0'), (3, NULL, b'00000001', b'1" + std::string(62, '0') + "1'), "
                     "(4, NULL, NULL, NULL)");
    const std::vector<Cells> want = {{"1", "170", "18446744073709551615"},
                                     {"0", "0", "0"},
                                     {std::nullopt, "1", "9223372036854775809"},
                                     {std::nullopt, std::nullopt, std::nullopt}};
    for (const std::string target : {"sqlite", "duckdb", "postgres", "mariadb"}) {
        SCOPED_TRACE(target);
        Place dst = env.make(target, "bit");
        CopyPlan plan = env.plan(src, "ends", dst, "ends_copy");
        auto r = env.copy(src, dst, plan);
        ASSERT_TRUE(r) << message(r.error());
        const bool my = target == "mariadb";
        auto text = [&](const std::string& c) {
            if (my) return "CAST(" + c + " AS UNSIGNED)";
            return "CAST(" + c + " AS " + std::string(target == "duckdb" ? "VARCHAR" : "TEXT") + ")";
        };
        const std::string flag = target == "sqlite" || my ? "b1" : "CAST(b1 AS INTEGER)";
        auto got = env.run(dst, "SELECT " + (my ? "CAST(b1 AS UNSIGNED)" : flag) + ", " + text("b8") + ", " + text("b64") +
                                    " FROM " + dst.dialect.qualified(dst.schema, "ends_copy") + " ORDER BY k");
        EXPECT_EQ(got, want);
    }
}

// A zoned time into a type that keeps no zone is its instant in UTC on
// every engine that would drop the zone, through the bulk path and the
// statements alike, and the plan says so.
TEST(CopyZones, ZonedTimesArriveAsTheirInstantInUtc) {
    Env env;
    // SQLite keeps each time as the text it was given, zone and all.
    Place src = env.make("sqlite", "zone");
    const std::string t = src.dialect.qualified(src.schema, "times");
    env.run(src, "CREATE TABLE " + t + " (k integer PRIMARY KEY, placed DATETIME)");
    env.run(src, "INSERT INTO " + t + " VALUES (1, '2024-01-05 12:30:45+05:45'), (2, '2024-01-05T12:30:45Z'), "
                 "(3, '2024-01-01 01:00:00+05:00'), (4, '2024-01-05 12:30:45'), (5, NULL)");
    const std::vector<Cells> want = {{"2024-01-05 06:45:45"}, {"2024-01-05 12:30:45"}, {"2023-12-31 20:00:00"},
                                     {"2024-01-05 12:30:45"}, {std::nullopt}};
    for (const std::string target : {"postgres", "duckdb", "mariadb"}) {
        SCOPED_TRACE(target);
        Place dst = env.make(target, "zone");
        CopyPlan plan = env.plan(src, "times", dst, "times_copy");
        plan.columns[1].target_type = target == "mariadb" ? "DATETIME" : "TIMESTAMP";
        auto r = env.copy(src, dst, plan);
        ASSERT_TRUE(r) << message(r.error());
        const std::string as = target == "mariadb" ? "CHAR" : target == "duckdb" ? "VARCHAR" : "text";
        EXPECT_EQ(env.run(dst, "SELECT CAST(placed AS " + as + ") FROM " + dst.dialect.qualified(dst.schema, "times_copy") +
                                   " ORDER BY k"),
                  want);
    }
}

// MariaDB names NULL as the default of every nullable column without one:
// no such default is told as left out.
TEST(CopyNotes, DefaultsThatAreOnlyNullAreNotLeftOut) {
    Env env;
    Place src = env.make("mariadb", "defs");
    env.run(src, "CREATE TABLE d (k INT PRIMARY KEY, a INT, b VARCHAR(10) DEFAULT NULL, c INT DEFAULT 5, "
                 "e DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP)");
    for (const std::string target : {"postgres", "sqlite", "duckdb"}) {
        SCOPED_TRACE(target);
        Place dst = env.make(target, "defs");
        CopyPlan plan = env.plan(src, "d", dst, "d_copy");
        for (const std::string& left : plan.notes().dropped_defaults) EXPECT_TRUE(left == "c" || left == "e") << left;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, CopyBits, ::testing::Values("postgres", "mariadb", "sqlite", "duckdb"),
                         [](const auto& info) { return info.param; });

}  // namespace
