// Values and their literals, the typed and CHECK-constant readers, the
// length cut and the calendar.
#include "mock_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mock_data;
using V = Value;

namespace {

TEST(MockValues, SqlByVariantAndDialect) {
    struct Case {
        Value value;
        Dialect dialect;
        std::string want;
    };
    // A Number keeps its text as given, so 1e3 and -0.50 aren't normalised. A Typed value depends
    // on both its kind and the dialect: the Integer 42 is bare on MySql but quoted on Postgres.
    // Quotes are doubled in times as well as in texts, so it's becomes 'it''s'.
    const std::vector<Case> cases = {
        {{V::Null{}}, Dialect::Oracle, "NULL"},
        {{V::Null{}}, Dialect::Postgres, "NULL"},
        {{V::Number{"1e3"}}, Dialect::Postgres, "1e3"},
        {{V::Number{"-0.50"}}, Dialect::MsSql, "-0.50"},
        {{V::Bool{true}}, Dialect::Oracle, "1"},
        {{V::Bool{false}}, Dialect::MsSql, "0"},
        {{V::Bool{true}}, Dialect::Sqlite, "TRUE"},
        {{V::Bool{true}}, Dialect::MySql, "TRUE"},
        {{V::Bool{false}}, Dialect::Postgres, "FALSE"},
        {{V::Text{"O'Brien"}}, Dialect::Postgres, "'O''Brien'"},
        {{V::Text{"O'Brien"}}, Dialect::MsSql, "N'O''Brien'"},
        {{V::Text{"O'Brien"}}, Dialect::MySql, "'O''Brien'"},
        {{V::Date{"2024-02-29"}}, Dialect::Oracle, "DATE '2024-02-29'"},
        {{V::Date{"2024-02-29"}}, Dialect::MsSql, "'2024-02-29'"},
        {{V::Date{"2024-02-29"}}, Dialect::DuckDb, "'2024-02-29'"},
        {{V::Timestamp{"2024-02-29 13:05:00"}}, Dialect::Oracle, "TIMESTAMP '2024-02-29 13:05:00'"},
        {{V::Timestamp{"2024-02-29 13:05:00"}}, Dialect::MsSql, "'2024-02-29T13:05:00'"},
        {{V::Timestamp{"2024-02-29 13:05:00"}}, Dialect::Postgres, "'2024-02-29 13:05:00'"},
        {{V::Time{"10:00:00"}}, Dialect::MsSql, "'10:00:00'"},
        {{V::Time{"it's"}}, Dialect::MySql, "'it''s'"},
        {{V::Typed{"42", db::ValueKind::Integer}}, Dialect::MySql, "42"},
        {{V::Typed{"42", db::ValueKind::Integer}}, Dialect::Postgres, "'42'"},
        {{V::Typed{"x", db::ValueKind::Text}}, Dialect::MsSql, "N'x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.sql(c.dialect), c.want) << c.want << " on " << c.dialect.name();
}

// Unlike sql, display takes no dialect and adds no quotes or keywords: true is shown as true,
// where sql writes 1 or TRUE.
TEST(MockValues, Display) {
    EXPECT_EQ(Value{V::Null{}}.display(), "NULL");
    EXPECT_EQ(Value{V::Bool{true}}.display(), "true");
    EXPECT_EQ(Value{V::Bool{false}}.display(), "false");
    // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so the
    // comma inside Typed{...} would split the macro's argument in two.
    EXPECT_EQ((Value{V::Typed{"7", db::ValueKind::Integer}}.display()), "7");
    EXPECT_EQ(Value{V::Timestamp{"2024-01-01 00:00:00"}}.display(), "2024-01-01 00:00:00");
}

TEST(MockValues, Typed) {
    struct Case {
        Class cls;
        std::string text;
        Value want;
    };
    // The word null, in any of the spellings here, becomes Null for Integer and Uuid but stays a
    // text for Boolean and a Date for Date. Text that doesn't read as its number or boolean class
    // falls back to Text, as 12abc does. Dates and times are passed on unchecked, so x becomes a
    // Timestamp.
    const std::vector<Case> cases = {
        {Class::Boolean, "Yes", {V::Bool{true}}},
        {Class::Boolean, "F", {V::Bool{false}}},
        {Class::Boolean, "", {V::Text{""}}},
        {Class::Boolean, "null", {V::Text{"null"}}},
        {Class::Integer, "12abc", {V::Text{"12abc"}}},
        {Class::Integer, "NULL", {V::Null{}}},
        {Class::Integer, "-12", {V::Number{"-12"}}},
        {Class::OtherNumber, "1.5e-3", {V::Number{"1.5e-3"}}},
        {Class::Date, "null", {V::Date{"null"}}},
        {Class::DateTime, "x", {V::Timestamp{"x"}}},
        {Class::Time, "10:00", {V::Time{"10:00"}}},
        {Class::Text, "42", {V::Text{"42"}}},
        {Class::Uuid, "Null", {V::Null{}}},
    };
    for (const auto& c : cases) EXPECT_EQ(typed(c.cls, c.text), c.want) << c.text;
}

// A number column's value is written bare only when it is a finite number:
// anything else would fail the INSERT or change what the statement does.
TEST(MockValues, OnlyFiniteNumbersGoBare) {
    struct Case {
        std::string text;
        bool finite;
    };
    // The refused texts include inf and NaN, which C's strtod would accept, and 1e, whose exponent
    // has no digits. A leading point or plus sign is allowed.
    const std::vector<Case> cases = {
        {"inf", false}, {"-Infinity", false}, {"NaN", false}, {"1; DROP TABLE t", false},
        {"12abc", false}, {"1e", false}, {".", false}, {"", false},
        {"12", true}, {"-.5", true}, {"+1.25E+3", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reads_as_finite(c.text), c.finite) << c.text;
        for (Class cls : {Class::Integer, Class::OtherNumber}) {
            std::string sql = typed(cls, c.text).sql(Dialect::MySql);
            // A finite text must come out exactly as typed, so +1.25E+3 keeps its plus and its
            // capital E.
            if (c.finite) EXPECT_EQ(sql, c.text);
            else if (!c.text.empty()) EXPECT_EQ(sql, Dialect(Dialect::MySql).string_literal(c.text)) << c.text;
        }
    }
}

TEST(MockValues, Literal) {
    struct Case {
        std::string operand;
        std::optional<std::string> want;
    };
    // Brackets and outer blanks come off, then a string loses its N, its quotes and the doubling
    // inside. No value means the operand isn't a constant, which differs from the empty string
    // that '' gives. A lone quote mustn't count as both the opening and the closing one.
    const std::vector<Case> cases = {
        {"(('abc'))", "abc"}, {"N'it''s'", "it's"}, {"  42  ", "42"}, {"'abc", std::nullopt},
        {"abc", std::nullopt}, {"N'abc", std::nullopt}, {"''", ""}, {"'", std::nullopt},
        {"(-1.5)", "-1.5"}, {"lower(x)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(literal(c.operand), c.want) << c.operand;
}

TEST(MockValues, Fit) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> max;
        std::string suffix;
        std::string want;
    };
    // The suffix has priority over the text. With a limit of 6, -1042 takes five characters and
    // leaves one for Alexander, giving A-1042. With a limit of 2 the suffix itself is cut to -1
    // and nothing of abc remains. No limit keeps everything, while a limit of 0 keeps nothing.
    const std::vector<Case> cases = {
        {"Alexander", 6, "-1042", "A-1042"},
        {"abc", 2, "-1042", "-1"},
        {"anything", std::nullopt, "", "anything"},
        {"abc", std::nullopt, "-7", "abc-7"},
        {"Zoë Müller", 3, "", "Zoë"},  // characters, not bytes
        {"abc", 0, "-1", ""},
        {"ab", 10, "-1", "ab-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(fit(c.text, c.max, c.suffix), c.want) << c.text;
}

TEST(MockValues, Calendar) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // 2000 is divisible by 400 and so a leap year: 29 February is day 11016, as the last parse
    // case below expects, and 1 March is 11017.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
    EXPECT_EQ(civil_from_days(19782), (Civil{2024, 2, 29}));
    EXPECT_EQ(format_date(0), "1970-01-01");
    EXPECT_EQ(format_date(-1), "1969-12-31");
    EXPECT_EQ(format_date(days_from_civil(1, 1, 1)), "0001-01-01");

    struct Case {
        std::string text;
        std::optional<std::int64_t> want;
    };
    // Outer blanks, missing zeros and a plus sign before a part are accepted; a time, a missing
    // part, a day the month lacks and years outside 1 to 9999 are not. For 2024-1-5, 1 January
    // 2024 is day 19723, and four days on is 19727.
    const std::vector<Case> cases = {
        {" 2024-1-5 ", 19727}, {"+2024-+01-+05", 19727}, {"2024-01-05 10:00", std::nullopt},
        {"0000-01-01", std::nullopt}, {"2023-02-29", std::nullopt}, {"2024-04-31", std::nullopt},
        {"10000-01-01", std::nullopt}, {"2024-01", std::nullopt}, {"2024--01-05", std::nullopt},
        {"2000-02-29", 11016},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_date(c.text), c.want) << c.text;
}

// Every day of years 1 to 9999 survives format and parse, and the day
// numbers run without a gap.
TEST(MockValues, CalendarRoundTrip) {
    std::int64_t first = days_from_civil(1, 1, 1), last = days_from_civil(9999, 12, 31);
    for (std::int64_t d = first; d <= last; ++d) {
        std::string text = format_date(d);
        auto back = parse_date(text);
        // ASSERT ends the test at the first bad day; EXPECT would carry on through more than 3.6
        // million days and could report each one.
        ASSERT_TRUE(back && *back == d) << text;
        Civil c = civil_from_days(d);
        ASSERT_EQ(days_from_civil(c.year, c.month, c.day), d) << text;
    }
    // One day outside either end falls in year 0 or year 10000. format_date still returns a text
    // for it, which parse_date must refuse.
    EXPECT_FALSE(parse_date(format_date(first - 1)));
    EXPECT_FALSE(parse_date(format_date(last + 1)));
}

}  // namespace
