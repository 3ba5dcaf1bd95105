/*
 * Checks how the text of a column type or an expression is read into the facts a generator needs:
 * the broad class, the precision and scale, the length limit, and whether a column name occurs in
 * it. The digit grouping used for display is checked as well. Most tests run a table of inputs
 * against expected results, with the input in the failure message. The functions are called with
 * plain values and the tests share no state, so they can run in any order.
 */
#include "mock_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mock_data::Class;

namespace {

// Spellings that differ little can land in different classes, so a change to the matching needs a
// case for each neighbour as well as for the type it is meant for.
TEST(MockData, ClassOf) {
    struct Case {
        std::string type;
        Class want;
    };
    // The arguments can decide the class: TINYINT(1) is Boolean but tinyint alone is Integer, and
    // DECIMAL(18) stays OtherNumber where DECIMAL(18,0) is Integer. NUMBER differs from DECIMAL in
    // that number(10) without a scale already counts as Integer. Words after the type matter too:
    // unsigned makes tinyint(1) an Integer, and bit varying is Other although bit is Boolean. Case
    // and outer blanks don't matter, and an empty type is Other.
    const std::vector<Case> cases = {
        {"BIGINT", Class::Integer},
        {"bigint(20)", Class::Integer},
        {"TINYINT(1)", Class::Boolean},
        {"tinyint(1) unsigned", Class::Integer},
        {"tinyint", Class::Integer},
        {"serial8", Class::Integer},
        {"int unsigned", Class::Integer},
        {"bigint unsigned", Class::Integer},
        {"decimal unsigned", Class::Integer},
        {"int identity", Class::Integer},
        {"bit", Class::Boolean},
        {"Boolean", Class::Boolean},
        {"double precision", Class::OtherNumber},
        {"money", Class::OtherNumber},
        {"BINARY_DOUBLE", Class::OtherNumber},
        {"NUMBER(38,0)", Class::Integer},
        {"number(10)", Class::Integer},
        {"NUMBER", Class::OtherNumber},
        {"number(10,2)", Class::OtherNumber},
        {"DECIMAL(18)", Class::OtherNumber},
        {"DECIMAL(18,0)", Class::Integer},
        {"numeric", Class::OtherNumber},
        {"numeric(10, 2)", Class::OtherNumber},
        {"date", Class::Date},
        {"time", Class::Time},
        {"timetz", Class::Time},
        {"time with time zone", Class::Time},
        {"time(3) with time zone", Class::Time},
        {"timestamp with time zone", Class::DateTime},
        {"timestamp(6) with time zone", Class::DateTime},
        {"timestamptz", Class::DateTime},
        {"datetime2(7)", Class::DateTime},
        {"DATETIMEOFFSET", Class::DateTime},
        {"smalldatetime", Class::DateTime},
        {"UNIQUEIDENTIFIER", Class::Uuid},
        {"uuid", Class::Uuid},
        {"jsonb", Class::Json},
        {"VARIANT", Class::Json},
        {"LONG RAW", Class::Binary},
        {"bytea", Class::Binary},
        {"varbinary(16)", Class::Binary},
        {"LONGTEXT", Class::Text},
        {"NVARCHAR(MAX)", Class::Text},
        {"character varying(20)", Class::Text},
        {"clob", Class::Text},
        {"enum('a','b')", Class::Text},
        {"citext", Class::Text},
        {"string", Class::Text},
        {"interval", Class::Other},
        {"year", Class::Other},
        {"xml", Class::Other},
        {"bit varying", Class::Other},
        {"geometry", Class::Other},
        {"", Class::Other},
        {"  int  ", Class::Integer},
    };
    for (const auto& c : cases) EXPECT_EQ(mock_data::class_of(c.type), c.want) << c.type;
}

TEST(MockData, PrecisionScale) {
    using P = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;
    // The first number is the precision or length, the second the scale; either can be missing on
    // its own.
    EXPECT_EQ(mock_data::precision_scale("numeric(10,2)"), P(10, 2));
    EXPECT_EQ(mock_data::precision_scale("numeric( 10 , 0 )"), P(10, 0));
    EXPECT_EQ(mock_data::precision_scale("varchar(255)"), P(255, std::nullopt));
    // Only the leading number of an argument is read, so the unit after it is ignored.
    EXPECT_EQ(mock_data::precision_scale("varchar(10 char)"), P(10, std::nullopt));
    EXPECT_EQ(mock_data::precision_scale("nvarchar(max)"), P(std::nullopt, std::nullopt));
    // A star is no number, so the precision is unknown while the scale after the comma is still
    // read.
    EXPECT_EQ(mock_data::precision_scale("number(*,2)"), P(std::nullopt, 2));
    EXPECT_EQ(mock_data::precision_scale("numeric"), P(std::nullopt, std::nullopt));
    // Without the closing parenthesis nothing is read, not even the complete 10.
    EXPECT_EQ(mock_data::precision_scale("numeric(10"), P(std::nullopt, std::nullopt));
    // 99999999999 doesn't fit in 32 bits and has to give no value rather than a wrapped one.
    EXPECT_EQ(mock_data::precision_scale("x(99999999999)"), P(std::nullopt, std::nullopt));
}

TEST(MockData, GroupDigits) {
    EXPECT_EQ(mock_data::group_digits(0), "0");
    // 999 and 1000 stand on either side of the first comma.
    EXPECT_EQ(mock_data::group_digits(999), "999");
    EXPECT_EQ(mock_data::group_digits(1000), "1,000");
    EXPECT_EQ(mock_data::group_digits(1234567), "1,234,567");
    // The largest 64-bit value, whose 20 digits need six commas and a leading group of two.
    EXPECT_EQ(mock_data::group_digits(18446744073709551615ull), "18,446,744,073,709,551,615");
}

}  // namespace

namespace {

TEST(MockData, TypeLengthsAndMentions) {
    using P = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;
    EXPECT_EQ(mock_data::precision_scale("decimal( 10 , 3 )"), P(10, 3));
    EXPECT_EQ(mock_data::precision_scale("numeric(,2)"), P(std::nullopt, 2));
    // A closing parenthesis with no opening one must not be taken for an argument list.
    EXPECT_EQ(mock_data::precision_scale("char)"), P(std::nullopt, std::nullopt));
    EXPECT_EQ(mock_data::precision_scale("varchar2(20 CHAR)"), P(20, std::nullopt));

    EXPECT_EQ(mock_data::max_len("VARCHAR(40)"), 40u);
    EXPECT_EQ(mock_data::max_len("varchar2(20 CHAR)"), 20u);
    // A length of zero counts as no limit, since it would otherwise cut each value down to
    // nothing.
    EXPECT_EQ(mock_data::max_len("char(0)"), std::nullopt);
    EXPECT_EQ(mock_data::max_len("integer"), std::nullopt);
    // The 10 here is a precision, not a text length, so a numeric type gives no limit although
    // precision_scale reads the number.
    EXPECT_EQ(mock_data::max_len("numeric(10,2)"), std::nullopt);
    EXPECT_EQ(mock_data::max_len("text"), std::nullopt);

    struct Case {
        std::string expression, name;
        bool want;
    };
    // The name must stand as a whole word, in any case. Underscores, digits and letters outside
    // ASCII join a word, so unit_price, price2 and éprice don't mention price, while quotes and
    // the ends of the text do bound it. In price_old > 0 AND PRICE < 9 the first hit is only part
    // of a longer word, so the search has to go on to the second. An empty name is never
    // mentioned.
    const std::vector<Case> cases = {
        {"price > 0 AND price_old > 0", "price", true},
        {"unit_price > 0", "price", false},
        {"price_old > 0 AND PRICE < 9", "Price", true},
        {"\"Price\" > 1", "price", true},
        {"éprice > 1", "price", false},  // a letter outside ASCII joins the word
        {"price2 > 1", "price", false},
        {"x > 1", "", false},
        {"price", "price", true},
    };
    for (const auto& c : cases) EXPECT_EQ(mock_data::mentions(c.expression, c.name), c.want) << c.expression;
}

}  // namespace
