// Snowflake's names, account forms and cell transfer forms.
#include <gtest/gtest.h>

#include "db/snowflake.h"

namespace sf = db::snowflake;

namespace {

// Checks the functions that turn Snowflake account names, identifiers, timestamps and literals
// from one text form into another. Most tests walk a table of inputs and expected outputs and
// print the input when a row fails; no network or session is involved. The account tests cover
// both taking the host apart and choosing its domain, and the value tests go from splitting
// seconds up to whole displayed rows. This constant is the domain handed to the host function.
constexpr std::string_view kDomain = "snowflakecomputing.com";

TEST(SnowflakeNames, AccountHost) {
    // Blanks, a lower-case scheme and trailing slashes go first, then one known domain suffix.
    // Only one suffix is taken, so the doubled one leaves "xy12345.snowflakecomputing.com", and an
    // upper-case scheme stays as typed.
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"  https://xy12345.eu-west-1/ ", "xy12345.eu-west-1"},
        {"xy12345.eu-west-1.snowflakecomputing.com", "xy12345.eu-west-1"},
        {"https://xy12345.snowflakecomputing.com.snowflakecomputing.com//", "xy12345.snowflakecomputing.com"},
        {"myorg-myaccount", "myorg-myaccount"},
        {"HTTPS://acct", "HTTPS://acct"},
        {".snowflakecomputing.com", ""},
        {"http://127.0.0.1:8080/", "127.0.0.1:8080"},
        {"\xC2\xA0" "acct\xE3\x80\x80", "acct"},  // Unicode blanks trimmed
        // China-region hosts lie in their own domain.
        {"https://xy12345.cn-northwest-1.snowflakecomputing.cn/", "xy12345.cn-northwest-1"},
        {"myorg-acct.snowflakecomputing.cn", "myorg-acct"},
    };
    for (const auto& c : cases) EXPECT_EQ(sf::account_host(c.in, kDomain), c.out) << c.in;
}

// The host is rebuilt in the domain the user gave, so a pasted China-region
// address isn't sent to <account>.snowflakecomputing.cn.snowflakecomputing.com.
TEST(SnowflakeNames, AccountDomain) {
    // An account without a known domain gets the .com one. The suffix has to start at a dot, which
    // is why "notsnowflakecomputing.cn" doesn't count as the China domain.
    struct Case {
        std::string_view in, domain;
    } cases[] = {
        {"https://xy12345.cn-northwest-1.snowflakecomputing.cn/", "snowflakecomputing.cn"},
        {"myorg-acct.snowflakecomputing.cn", "snowflakecomputing.cn"},
        {"myorg-acct.snowflakecomputing.com", "snowflakecomputing.com"},
        {"myorg-acct", "snowflakecomputing.com"},
        {"acct.notsnowflakecomputing.cn", "snowflakecomputing.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(sf::account_domain(c.in), c.domain) << c.in;
}

TEST(SnowflakeNames, StoredName) {
    // A plain unquoted name folds to upper case. A quoted one loses its quotes, keeps its case and
    // turns each doubled quote into one. Text that is neither, such as "my-db" or a lone quote, is
    // kept apart from trimming.
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"analytics", "ANALYTICS"}, {"my_db$1", "MY_DB$1"}, {"\"My Db\"", "My Db"}, {"\"a\"\"b\"", "a\"b"},
        {"my-db", "my-db"},         {"Straße", "Straße"},   {"  \t ", ""},          {"\"", "\""},
        {" sales ", "SALES"},
    };
    for (const auto& c : cases) EXPECT_EQ(sf::stored_name(c.in), c.out) << c.in;
}

TEST(SnowflakeNames, JwtAccount) {
    // The part before the first dot is kept and upper-cased; a dash does not cut the name.
    EXPECT_EQ(sf::jwt_account("xy12345.us-east-1"), "XY12345");
    EXPECT_EQ(sf::jwt_account("myorg-myaccount"), "MYORG-MYACCOUNT");
}

TEST(SnowflakeValues, SplitSeconds) {
    using R = std::optional<std::pair<std::int64_t, std::string>>;
    // Seconds are rounded down so that the fraction is positive: -1.250 becomes -2 and "75", since
    // -2 + 0.75 = -1.25. Trailing zeros are dropped, and a zero fraction borrows nothing, so
    // -5.000 stays -5. A negative fraction has to be complemented, so its digits must be readable;
    // the 22-digit case wouldn't fit a 64-bit integer.
    struct Case {
        std::string_view in;
        R out;
    } cases[] = {
        {"1700000000.123000000", R{{1700000000, "123"}}},
        {"1700000000.000000000", R{{1700000000, ""}}},
        {"-0.5", R{{-1, "5"}}},
        {"-1.250", R{{-2, "75"}}},
        {"-5.000", R{{-5, ""}}},
        {"12", R{{12, ""}}},
        {"+7.10", R{{7, "1"}}},
        {"3.x9", R{{3, "x9"}}},  // a positive fraction is kept unread
        {"x.5", std::nullopt},
        {"-1.x5", std::nullopt},
        {"", std::nullopt},
        {"+-3", std::nullopt},
        {"+", std::nullopt},
        {"-0.0000000000000000000001", R{{-1, "9999999999999999999999"}}},  // longer than 19 digits
    };
    for (const auto& c : cases) EXPECT_EQ(sf::split_seconds(c.in), c.out) << c.in;
}

TEST(SnowflakeValues, DisplayValue) {
    // The second number of a timestamp_tz is its offset in minutes plus 1440: 1500 means +60, 1380
    // means -60 and 1770 means +330, or +05:30. Without one the offset is zero. Cells that can't
    // be read come back unchanged, and a time past 24 hours is not wrapped.
    struct Case {
        std::string_view type, cell, out;
    } cases[] = {
        {"timestamp_ntz", "0", "1970-01-01 00:00:00"},
        {"timestamp_ntz", "-1", "1969-12-31 23:59:59"},
        {"timestamp_ntz", "86399.5", "1970-01-01 23:59:59.5"},
        {"timestamp_ntz", "1700000000.123000000", "2023-11-14 22:13:20.123"},
        {"timestamp_ntz", "-62167219200", "0000-01-01 00:00:00"},
        {"timestamp_ntz", "-62198755200", "-001-01-01 00:00:00"},
        {"timestamp_ltz", "0", "1970-01-01 00:00:00 +00:00"},
        {"timestamp_tz", "0 1500", "1970-01-01 01:00:00 +01:00"},
        {"timestamp_tz", "0 1380", "1969-12-31 23:00:00 -01:00"},
        {"timestamp_tz", "0 1770", "1970-01-01 05:30:00 +05:30"},
        {"timestamp_tz", "0.25", "1970-01-01 00:00:00.25 +00:00"},
        {"timestamp_tz", "0 abc", "0 abc"},
        {"date", "0", "1970-01-01"},
        {"date", "19723", "2024-01-01"},
        {"date", "-1", "1969-12-31"},
        {"date", "2932896", "9999-12-31"},
        {"date", "-719162", "0001-01-01"},
        {"date", "soon", "soon"},
        {"time", "3661", "01:01:01"},
        {"time", "45296.789", "12:34:56.789"},
        {"time", "90000", "25:00:00"},
        {"fixed", "12.50", "12.50"},
        {"boolean", "true", "true"},
        {"timestamp_ntz", "bad", "bad"},
    };
    for (const auto& c : cases) EXPECT_EQ(sf::display_value(c.type, c.cell), c.out) << c.type << " " << c.cell;
}

TEST(SnowflakeValues, DisplayRowsKeepsNullsAndUnknownColumns) {
    std::vector<std::vector<std::optional<std::string>>> rows = {{"0", std::nullopt, "19723"}};
    auto out = sf::display_rows(rows, {"date", "date"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0], "1970-01-01");
    EXPECT_EQ(out[0][1], std::nullopt);
    EXPECT_EQ(out[0][2], "19723");  // beyond the type list: unknown type
}

TEST(SnowflakeValues, KindsAndTypes) {
    using K = db::ValueKind;
    struct Case {
        // Type names are matched in lower case only, hence "FIXED" is Other.
        std::string_view type;
        K kind;
    } cases[] = {{"fixed", K::Integer},        {"decfloat", K::Integer},      {"real", K::Float},
                 {"text", K::Text},            {"boolean", K::Boolean},       {"date", K::DateTime},
                 {"time", K::DateTime},        {"timestamp_ntz", K::DateTime}, {"timestamp_ltz", K::DateTime},
                 {"timestamp_tz", K::DateTime}, {"variant", K::Other},         {"FIXED", K::Other}};
    for (const auto& c : cases) EXPECT_EQ(sf::value_kind(c.type), c.kind) << c.type;

    // NUMBER shows its size only when both precision and scale are given, TEXT is written as
    // VARCHAR, and FLOAT drops its precision.
    EXPECT_EQ(sf::column_type("NUMBER", std::nullopt, "38", "0"), "NUMBER(38,0)");
    EXPECT_EQ(sf::column_type("TEXT", "16777216", std::nullopt, std::nullopt), "VARCHAR(16777216)");
    EXPECT_EQ(sf::column_type("TEXT", std::nullopt, std::nullopt, std::nullopt), "VARCHAR");
    EXPECT_EQ(sf::column_type("NUMBER", std::nullopt, "38", std::nullopt), "NUMBER");
    EXPECT_EQ(sf::column_type("FLOAT", std::nullopt, "53", std::nullopt), "FLOAT");
}

}  // namespace

namespace {

// Snowflake reads a backslash as an escape inside '...', so a name or value
// holding one must not end the literal early.
TEST(SnowflakeText, LiteralsEscapeQuotesAndBackslashes) {
    EXPECT_EQ(sf::literal(R"(a'b\c)"), R"('a''b\\c')");
    const Dialect d = Dialect::Snowflake;
    // Doubling just the quote would give \'' here: the backslash would escape the first quote and
    // the second would close the literal, leaving DELETE as a statement.
    EXPECT_EQ(d.string_literal(R"(\'; DELETE FROM t; --)"), R"('\\''; DELETE FROM t; --')");
    // A single backslash at the end would escape the closing quote.
    EXPECT_EQ(d.literal(db::ValueKind::Text, "x\\"), R"('x\\')");
}

}  // namespace
