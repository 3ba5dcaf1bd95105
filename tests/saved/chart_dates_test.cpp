// The date and number texts of chart axes, which saved-query files use too.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chart.h"

namespace {

// The same day number appears in DaysFromCivil below, so expected times here are this value plus
// plain seconds.
constexpr double day0 = 19789.0 * 86400;  // 2024-03-07 00:00:00 UTC

TEST(ChartDates, ParseDate) {
    struct Case {
        const char* text;
        // Seconds since 1970 in UTC; nullopt means the text must be refused.
        std::optional<double> want;
    };
    // An offset is subtracted to reach UTC: 14:05:09 is 50709 s, so +02 gives 50709 - 7200 and
    // -05:30 adds 19800. Second 60 is accepted and runs into the next day. The day isn't checked
    // against the month's length, so 2023-02-31 becomes day 19419, March 3, while month 13 and day
    // 0 are refused.
    const Case cases[] = {
        {"2024-03-07", day0},
        {" 2024-03-07T00:00:00Z\t", day0},
        {"2024-03-07 01:00:00+01:00", day0},
        {"2024-03-07T14:05", day0 + 14 * 3600 + 5 * 60},
        {"2024-03-07 14:05:09.123", day0 + 14 * 3600 + 5 * 60 + 9.123},
        {"2024-03-07T14:05:09Z", day0 + 50709},
        {"2024-03-07 14:05:09+02", day0 + 50709 - 7200},
        {"2024-03-07T14:05:09.5-05:30", day0 + 50709.5 + 19800},
        {"2024-03-07T14:05:09+0530", day0 + 50709 - 19800},
        {"2024-03-07T14:05:09+05:30", day0 + 50709 - 19800},
        {"2024-03-07T23:59:60.5", day0 + 86400.5},
        {"2024-03-07 09:05-05", day0 + 9 * 3600 + 300 + 18000},
        {"2023-02-31", 19419.0 * 86400},  // rolls into March
        {"2024-04-31", 19844.0 * 86400},
        {"-123-01-01", -764452.0 * 86400},
        {"2024-3-7", std::nullopt},
        {"2024/03/07", std::nullopt},
        {"20240307", std::nullopt},
        {"2024-03-07T14", std::nullopt},
        {"2024-03-07T14:05:09:01", std::nullopt},
        {"2024-03-07X14:05", std::nullopt},
        {"2024-03-07T24:00", std::nullopt},
        {"2024-03-07T14:60", std::nullopt},
        {"2024-03-07T14:05+5:30", std::nullopt},
        {"2024-03-07T14:05:09+", std::nullopt},
        {"2024-03-07 9:05-05", std::nullopt},
        {"2024-03-07 14:05:09 +05:30", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-03-00", std::nullopt},
        {"2024-03-07\xC3\xA9", std::nullopt},
        {"2024-03-0\xC3\xA9", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = chart::parse_date(c.text);
        // ASSERT, not EXPECT: a mismatch ends the test before either optional is read.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        // Doubles near 1.7e9 lie about 2.4e-7 apart, so fractions of a second need this tolerance.
        if (got) EXPECT_NEAR(*got, *c.want, 1e-6) << c.text;
    }
}

TEST(ChartDates, DaysFromCivil) {
    struct Case {
        std::int64_t y, m, d, days;
    };
    // The pairs sit on leap-day and era edges: 2000-02-29 and 2000-03-01 are neighbours, and year
    // 0 exists, directly after year -1.
    for (const Case& c : {Case{1970, 1, 1, 0}, Case{2000, 3, 1, 11017}, Case{1969, 12, 31, -1},
                          Case{2024, 3, 7, 19789}, Case{2000, 2, 29, 11016}, Case{1900, 3, 1, -25508},
                          Case{0, 3, 1, -719468}, Case{-1, 12, 31, -719529}})
        EXPECT_EQ(chart::days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
}

TEST(ChartDates, FormatDateAndNumber) {
    struct Date {
        double t, span;
        const char* want;
    };
    // The time of day is shown up to a span of exactly two days (172800 s) and dropped beyond it.
    // Times round down, so -1 falls in the last minute of 1969, and a minus sign takes one of the
    // year's four places.
    for (const Date& c : {Date{0, 0, "1970-01-01 00:00"}, Date{-1, 0, "1969-12-31 23:59"},
                          Date{day0 + 50709, 0, "2024-03-07 14:05"}, Date{day0 + 50709, 172800, "2024-03-07 14:05"},
                          Date{day0 + 50709, 172800.5, "2024-03-07"}, Date{-719528.0 * 86400, 1e9, "0000-01-01"},
                          Date{-719529.0 * 86400, 1e9, "-001-12-31"}, Date{951782400, 1e9, "2000-02-29"}})
        EXPECT_EQ(chart::format_date(c.t, c.span), c.want) << c.t;

    struct Num {
        double v;
        const char* want;
    };
    // Four decimals at most, with trailing zeros cut and no exponent even at 1e16. A tiny negative
    // that rounds to zero keeps its sign, but -0.0 itself prints as 0.
    for (const Num& c : {Num{42, "42"}, Num{-7, "-7"}, Num{0.1 + 0.2, "0.3"}, Num{1234.56789, "1234.5679"},
                         Num{3.14159, "3.1416"}, Num{2.5, "2.5"}, Num{1e15, "1000000000000000"},
                         Num{1e16, "10000000000000000"}, Num{0.00001, "0"}, Num{-0.00001, "-0"}, Num{-0.0, "0"},
                         Num{std::nan(""), "NaN"}, Num{std::numeric_limits<double>::infinity(), "inf"},
                         Num{-std::numeric_limits<double>::infinity(), "-inf"}})
        EXPECT_EQ(chart::format_number(c.v), c.want) << c.v;
}

}  // namespace
