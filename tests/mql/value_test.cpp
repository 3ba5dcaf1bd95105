#include "mql/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace mql::value;
using mql::bson::Doc;
using mql::bson::Value;

namespace {

// The shell text of what `text` evaluates to, or "ERR " and the message.
std::string eval(std::string_view text) {
    auto v = parse(text);
    if (!v) return "ERR " + v.error();
    return render(*v);
}

std::string type_of(std::string_view text) {
    auto v = parse(text);
    if (!v) return "ERR";
    switch (v->type()) {
    case BSON_TYPE_INT32: return "int32";
    case BSON_TYPE_INT64: return "int64";
    case BSON_TYPE_DOUBLE: return "double";
    default: return "other";
    }
}

// Runs a test body under a given TZ and puts the old one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(Value, Conversions) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"x", "ERR Unknown name “x”: variables aren't supported, write the value (line 1, column 1)"},
        {"a.b", "ERR Expected a value, not a property (line 1, column 1)"},
        {"a[0]", "ERR Expected a value, not a property (line 1, column 1)"},
        {"-Infinity", "-Infinity"},
        {"-NaN", "NaN"},
        {"MinKey", "MinKey()"},
        {"MinKey()", "MinKey()"},
        {"MaxKey", "MaxKey()"},
        {"2147483647", "2147483647"},
        {"2147483648", "NumberLong(2147483648)"},
        {"-2147483648", "-2147483648"},
        {"-2147483649", "NumberLong(-2147483649)"},
        // A leading zero and octal digits: the shell's legacy octal literal.
        {"017", "15"},
        {"-017", "-15"},
        {"019", "19"},
        {"00", "0"},
        {"0777777777777", "NumberLong(68719476735)"},
        {"0x7FFFFFFF", "2147483647"},
        {"0x80000000", "NumberLong(2147483648)"},
        {"0xFF", "255"},
        {"0x", "ERR Not a number: 0x (line 1, column 1)"},
        {"1_000", "1000"},
        {"5n", "NumberLong(5)"},
        {"1e3", "1000.0"},
        {"5.0", "5.0"},
        {"1.2.3", "ERR Not a number: 1.2.3 (line 1, column 1)"},
        {"1234567890123456789012345", "1.2345678901234568e24"},
        {"9223372036854775808", "9.223372036854776e18"},
        {"9223372036854775808n", "ERR Too large for a 64-bit integer: 9223372036854775808n (line 1, column 1)"},
        {"1 + 2", "3"},
        {"2147483647 + 1", "NumberLong(2147483648)"},
        {"9223372036854775807 + 1", "9.223372036854776e18"},
        {"7 % 0", "NaN"},
        {"-7 % 2", "-1"},
        {"7 / 7", "1.0"},
        {"7 / 2", "3.5"},
        {"2 * 3 - 1", "5"},
        {"1.5 + 1", "2.5"},
        {"'a' + 'b'", "\"ab\""},
        {"'a' + 1", "ERR + only works on numbers and dates here (line 1, column 1)"},
        {"ISODate('2024-05-01') + 86400000", "ISODate(\"2024-05-02T00:00:00Z\")"},
        {"ISODate('2024-05-01') - 1.9", "ISODate(\"2024-04-30T23:59:59.999Z\")"},
        {"ISODate('2024-05-02') - ISODate('2024-05-01')", "86400000.0"},
        {"ISODate('2024-05-01') * 2", "3429043200000.0"},
        {"1 + ISODate('1970-01-01T00:00:01Z')", "1001.0"},
        {"!0", "true"},
        {"!''", "true"},
        {"!{}", "false"},
        {"![]", "false"},
        {"!NumberDecimal('0')", "false"},
        {"-'a'", "ERR - only applies to numbers here (line 1, column 1)"},
        {"+'a'", "ERR + only applies to numbers here (line 1, column 1)"},
        {"+5", "5"},
        {"-0.0", "-0.0"},
        {"-NumberLong(5)", "NumberLong(-5)"},
        {"-NumberDecimal('1.5')", "NumberDecimal(\"-1.5\")"},
        {"-NumberDecimal('-1.5')", "NumberDecimal(\"1.5\")"},
        {"NumberInt('12')", "12"},
        {"NumberInt(12.9)", "12"},
        {"NumberInt('1e3')", "1000"},
        {"NumberInt('abc')", "ERR Not a 32-bit integer: abc (line 1, column 1)"},
        {"NumberInt()", "ERR NumberInt() needs a number (line 1, column 1)"},
        {"NumberInt(1e20)",
         "ERR Out of range for a 32-bit integer (-2147483648 to 2147483647): 100000000000000000000 (line 1, column 1)"},
        {"NumberInt('2147483648')",
         "ERR Out of range for a 32-bit integer (-2147483648 to 2147483647): 2147483648 (line 1, column 1)"},
        {"NumberInt('-2147483649')",
         "ERR Out of range for a 32-bit integer (-2147483648 to 2147483647): -2147483649 (line 1, column 1)"},
        {"NumberInt('-2147483648.5')", "-2147483648"},
        {"NumberInt(NaN)", "0"},
        {"NumberLong('9223372036854775807')", "NumberLong(9223372036854775807)"},
        {"NumberLong(1e30)",
         "ERR Out of range for a 64-bit integer (-9223372036854775808 to 9223372036854775807): "
         "1000000000000000019884624838656 (line 1, column 1)"},
        {"NumberLong('9223372036854775808')",
         "ERR Out of range for a 64-bit integer (-9223372036854775808 to 9223372036854775807): "
         "9223372036854775808 (line 1, column 1)"},
        {"NumberLong('-9223372036854775808')", "NumberLong(-9223372036854775808)"},
        // One past the smallest reads as the same double: the text decides.
        {"NumberLong('-9223372036854775809')",
         "ERR Out of range for a 64-bit integer (-9223372036854775808 to 9223372036854775807): "
         "-9223372036854775809 (line 1, column 1)"},
        {"NumberLong('-9223372036854775809.0')",
         "ERR Out of range for a 64-bit integer (-9223372036854775808 to 9223372036854775807): "
         "-9223372036854775809.0 (line 1, column 1)"},
        {"NumberLong('-9223372036854775808.9')", "NumberLong(-9223372036854775808)"},
        {"NumberLong('9223372036854775807.5')", "NumberLong(9223372036854775807)"},
        {"Long.fromString('7')", "NumberLong(7)"},
        {"NumberDecimal('1.50')", "NumberDecimal(\"1.50\")"},
        {"NumberDecimal('x')", "ERR Not a decimal: x (line 1, column 1)"},
        // A backslash at the end of a line continues the string, whatever ends the line.
        {"\"x\\\ny\"", "\"xy\""},
        {"\"x\\\r\ny\"", "\"xy\""},
        {"'x\\\ry'", "\"xy\""},
        // The Extended JSON marker refuses what NumberDecimal refuses.
        {"{$numberDecimal: '1.5'}", "NumberDecimal(\"1.5\")"},
        {"{$numberDecimal: 'NaN'}", "NumberDecimal(\"NaN\")"},
        {"{$numberDecimal: '12.345678901234567890123456789012345'}",
         "ERR Not a decimal: 12.345678901234567890123456789012345 (line 1, column 1)"},
        {"NumberDecimal('12.345678901234567890123456789012345')",
         "ERR Not a decimal: 12.345678901234567890123456789012345 (line 1, column 1)"},
        {"{$numberDecimal: '1e7000'}", "ERR Not a decimal: 1e7000 (line 1, column 1)"},
        {"{$numberDecimal: 'abc'}", "ERR Not a decimal: abc (line 1, column 1)"},
        {"{price: {$numberDecimal: 'abc'}}", "ERR Not a decimal: abc (line 1, column 9)"},
        {"NumberDecimal()", "ERR NumberDecimal() needs the number as a string (line 1, column 1)"},
        {"Double(5)", "5.0"},
        {"Double('2.5')", "2.5"},
        {"Double('z')", "ERR Double() needs a number (line 1, column 1)"},
        {"ObjectId('507f1f77bcf86cd799439011')", "ObjectId(\"507f1f77bcf86cd799439011\")"},
        {"bson.ObjectId('507f1f77bcf86cd799439011')", "ObjectId(\"507f1f77bcf86cd799439011\")"},
        {"BSON.ObjectId('507F1F77BCF86CD799439011')", "ObjectId(\"507f1f77bcf86cd799439011\")"},
        {"mongodb.ObjectId('507f1f77bcf86cd799439011')", "ObjectId(\"507f1f77bcf86cd799439011\")"},
        {"ObjectId('abc')", "ERR Not an ObjectId: “abc” (24 hex digits) (line 1, column 1)"},
        {"ObjectId(5)", "ERR ObjectId() needs 24 hex digits as a string (line 1, column 1)"},
        {"Date('2024-05-01')", "ERR Use new Date(…) or ISODate(…) for a date (line 1, column 1)"},
        {"new Date('2024-05-01 10:30')", "ISODate(\"2024-05-01T10:30:00Z\")"},
        {"new Date('2024-05-01T10:30:00+02:00')", "ISODate(\"2024-05-01T08:30:00Z\")"},
        {"new Date('May 1')", "ERR Not a date: “May 1” (use 2024-05-01 or 2024-05-01T10:00:00Z) (line 1, column 1)"},
        {"new Date(true)", "ERR Expected a date string or milliseconds (line 1, column 1)"},
        {"new Date(1, 'a')", "ERR Expected a date string or milliseconds (line 1, column 1)"},
        {"new Date(2024, 1, 30)", "ERR Not a valid date (line 1, column 1)"},
        {"new Date(2024, 0, 1, 24)", "ERR Not a valid date (line 1, column 1)"},
        {"new Date(2024, 12, 1)", "ERR Not a valid date (line 1, column 1)"},
        {"new Date(987987449744978, 2)", "ERR Not a valid date (line 1, column 1)"},
        {"new Date(1.9)", "ISODate(\"1970-01-01T00:00:00.001Z\")"},
        {"new Date(-1)", "ISODate(\"1969-12-31T23:59:59.999Z\")"},
        // A date is 64-bit milliseconds: values past them are refused, not clamped.
        {"new Date(NaN)", "ERR Out of range for a date (milliseconds from -9223372036854775808 to 9223372036854775807): NaN (line 1, column 1)"},
        {"new Date(1e300)", "ERR Out of range for a date (milliseconds from -9223372036854775808 to 9223372036854775807): 1e300 (line 1, column 1)"},
        {"new Date(-9223372036854775808)", "new Date(-9223372036854775808)"},
        {"new Date(9223372036854775808)", "ERR Out of range for a date (milliseconds from -9223372036854775808 to 9223372036854775807): 9.223372036854776e18 (line 1, column 1)"},
        {"new Date(NumberLong('9223372036854775807'))", "new Date(9223372036854775807)"},
        {"new Date(2024, 0, 1, 0, 0, 0, NumberLong('9223372036854775807'))", "ERR Not a valid date (line 1, column 1)"},
        {"ISODate(ISODate('2024-01-01'))", "ISODate(\"2024-01-01T00:00:00Z\")"},
        {"BinData(0, 'AAE=')", "BinData(0, \"AAE=\")"},
        {"BinData(255, 'AAE=')", "BinData(255, \"AAE=\")"},
        {"BinData(256, 'AAE=')", "ERR Out of range for a binary subtype (0 to 255): 256 (line 1, column 1)"},
        {"BinData(-1, 'AAE=')", "ERR Out of range for a binary subtype (0 to 255): -1 (line 1, column 1)"},
        {"HexData(300, '0001')", "ERR Out of range for a binary subtype (0 to 255): 300 (line 1, column 1)"},
        {"BinData(1e300, 'AAE=')", "ERR Out of range for a binary subtype (0 to 255): 1e300 (line 1, column 1)"},
        {"BinData(0.5, 'AAE=')", "ERR Out of range for a binary subtype (0 to 255): 0.5 (line 1, column 1)"},
        {"BinData(1e2, 'AAE=')", "BinData(100, \"AAE=\")"},
        // The Extended JSON marker's subtype is one or two hex digits.
        {"{$binary: {base64: 'AAE=', subType: '85'}}", "BinData(133, \"AAE=\")"},
        {"{$binary: {base64: 'AAE=', subType: 'f'}}", "BinData(15, \"AAE=\")"},
        {"{$binary: {base64: 'AAE=', subType: '100'}}",
         "ERR Not valid Extended JSON: $binary subType must be a hex number from 00 to ff, not \"100\" (line 1, column 1)"},
        {"{$binary: {base64: 'AAE=', subType: '-1'}}",
         "ERR Not valid Extended JSON: $binary subType must be a hex number from 00 to ff, not \"-1\" (line 1, column 1)"},
        {"{$binary: 'AAE=', $type: '1ff'}",
         "ERR Not valid Extended JSON: $binary subType must be a hex number from 00 to ff, not \"1ff\" (line 1, column 1)"},
        {"BinData(0)", "ERR BinData() needs a subtype and base64 data: BinData(0, \"…\") (line 1, column 1)"},
        {"Binary.createFromBase64('AAE=')", "BinData(0, \"AAE=\")"},
        {"Binary.createFromBase64('AAE=', 5)", "BinData(5, \"AAE=\")"},
        {"Binary.createFromBase64(7, 'AAE=')", "BinData(7, \"AAE=\")"},
        {"HexData(0, '0001')", "BinData(0, \"AAE=\")"},
        {"HexData(0, '0g')", "ERR Not hex digits: 0g (line 1, column 1)"},
        {"HexData(0, '001')", "ERR Not hex digits: 001 (line 1, column 1)"},
        {"HexData(0)", "ERR HexData() needs a subtype and hex digits (line 1, column 1)"},
        {"UUID('0123456789abcdef0123456789ABCDEF')", "UUID(\"01234567-89ab-cdef-0123-456789abcdef\")"},
        {"UUID('nope')", "ERR Not a UUID: nope (line 1, column 1)"},
        {"UUID(1)", "ERR UUID() needs the UUID as a string (line 1, column 1)"},
        {"RegExp('a', 'mim')", "/a/im"},
        {"RegExp(/x/g)", "/x/g"},
        {"RegExp(1)", "ERR RegExp() needs a pattern string (line 1, column 1)"},
        // BSON can't hold a NUL in a pattern or its flags: refused, never cut.
        {"RegExp('a\\u0000b')", "ERR Regular expressions can't hold the character U+0000: \"a\\u0000b\" (line 1, column 1)"},
        {"{r: RegExp('ab', 'i\\0m')}",
         "ERR Regular expressions can't hold the character U+0000: \"i\\u0000m\" (line 1, column 5)"},
        {std::string("/a\0b/", 5), "ERR Regular expressions can't hold the character U+0000: \"a\\u0000b\" (line 1, column 1)"},
        {"/a/gi", "/a/gi"},
        {"Code('f()')", "Code(\"f()\")"},
        {"Code(1)", "ERR Code() needs the code as a string (line 1, column 1)"},
        {"Timestamp({t: 5, i: 2})", "Timestamp(5, 2)"},
        {"Timestamp('x')", "ERR Not a whole number for a Timestamp part (0 to 4294967295): \"x\" (line 1, column 1)"},
        {"Timestamp(1.5, 0)", "ERR Not a whole number for a Timestamp part (0 to 4294967295): 1.5 (line 1, column 1)"},
        {"Timestamp('1', 0)", "ERR Not a whole number for a Timestamp part (0 to 4294967295): \"1\" (line 1, column 1)"},
        {"Timestamp(1, null)", "ERR Not a whole number for a Timestamp part (0 to 4294967295): null (line 1, column 1)"},
        {"Timestamp({t: 5.0, i: 2})", "Timestamp(5, 2)"},
        {"Timestamp({t: 5})", "Timestamp(5, 0)"},
        {"Timestamp()", "Timestamp(0, 0)"},
        {"Timestamp(7)", "Timestamp(7, 0)"},
        {"Timestamp(4294967295, 4294967295)", "Timestamp(4294967295, 4294967295)"},
        {"Timestamp(4294967296, 0)", "ERR Out of range for a Timestamp part (0 to 4294967295): 4294967296 (line 1, column 1)"},
        {"Timestamp(-1, 0)", "ERR Out of range for a Timestamp part (0 to 4294967295): -1 (line 1, column 1)"},
        {"Timestamp(3000000000, -1)", "ERR Out of range for a Timestamp part (0 to 4294967295): -1 (line 1, column 1)"},
        {"Timestamp({t: 1, i: 4294967296})",
         "ERR Out of range for a Timestamp part (0 to 4294967295): 4294967296 (line 1, column 1)"},
        {"DBRef('users', 5, 'app')", "{\"$ref\": \"users\", \"$id\": 5, \"$db\": \"app\"}"},
        {"DBRef('users', 5, 7)", "{\"$ref\": \"users\", \"$id\": 5}"},
        {"DBRef(5)", "ERR DBRef() needs a collection name and an id (line 1, column 1)"},
        {"{$numberLong: '12'}", "NumberLong(12)"},
        {"{$timestamp: {t: 4294967295, i: 1}}", "Timestamp(4294967295, 1)"},
        {"{$timestamp: {t: 4294967296, i: 0}}",
         "ERR Not valid Extended JSON: $timestamp t must be a whole number from 0 to 4294967295, not "
         "NumberLong(4294967296) (line 1, column 1)"},
        {"{$timestamp: {t: 1, i: -1}}",
         "ERR Not valid Extended JSON: $timestamp i must be a whole number from 0 to 4294967295, not -1 (line 1, "
         "column 1)"},
        {"{$date: 'nope'}", ""},  // checked below: message text is the reader's
        {"{$oid: '507f1f77bcf86cd799439011'}", "ObjectId(\"507f1f77bcf86cd799439011\")"},
        {"{a: 1, $oid: 'x'}", "{\"a\": 1, \"$oid\": \"x\"}"},
        {"{a: 1, a: 2}", "{\"a\": 2}"},
        {"{a: 1, b: 2, a: 3}", "{\"a\": 3, \"b\": 2}"},
        {"Foo(1)", "ERR Unknown function Foo() (line 1, column 1)"},
        {"bson.Foo(1)", "ERR Unknown function bson.Foo() (line 1, column 1)"},
        {"(1)(2)", "ERR Expected a value (line 1, column 1)"},
        {"Foo(x)", "ERR Unknown name “x”: variables aren't supported, write the value (line 1, column 5)"},
        {"{\n  a: 1,\n  b: Foo()\n}", "ERR Unknown function Foo() (line 3, column 6)"},
        {"[1, 'two', [3]]", "[1, \"two\", [3]]"},
        {"", "ERR There's no value (line 1, column 1)"},
        {"1 2", "ERR Expected the value to end here (line 1, column 3)"},
    };
    for (auto& c : cases) {
        if (c.want.empty()) continue;
        EXPECT_EQ(eval(c.in), c.want) << c.in;
    }
    auto bad_date = parse("{$date: 'nope'}");
    ASSERT_FALSE(bad_date);
    EXPECT_TRUE(bad_date.error().starts_with("Not valid Extended JSON: ")) << bad_date.error();
}

TEST(Value, NumberTypes) {
    // The smallest 64-bit integer, written as JSON or shell text, is one.
    EXPECT_EQ(type_of("-9223372036854775808"), "int64");
    EXPECT_EQ(eval("-9223372036854775808"), "NumberLong(-9223372036854775808)");
    EXPECT_EQ(eval("{\"a\": -9_223_372_036_854_775_808}"), "{\"a\": NumberLong(-9223372036854775808)}");
    EXPECT_EQ(eval("- (9223372036854775808)"), "NumberLong(-9223372036854775808)");
    EXPECT_EQ(type_of("9223372036854775808"), "double");
    EXPECT_EQ(type_of("-9223372036854775809"), "double");
    EXPECT_EQ(type_of("2147483647"), "int32");
    EXPECT_EQ(type_of("2147483648"), "int64");
    // The smallest 32-bit integer is one too.
    EXPECT_EQ(type_of("-2147483648"), "int32");
    EXPECT_EQ(type_of("-(2_147_483_648)"), "int32");
    EXPECT_EQ(type_of("-NumberLong(2147483648)"), "int64");
    EXPECT_EQ(type_of("3000000000"), "int64");
    EXPECT_EQ(type_of("1e3"), "double");
    EXPECT_EQ(type_of("6 / 3"), "double");
    EXPECT_EQ(type_of("{$numberLong: '5'}"), "int64");
}

TEST(Value, NewValuesAreFresh) {
    auto a = parse("ObjectId()"), b = parse("ObjectId()");
    ASSERT_TRUE(a && b);
    EXPECT_NE(render(*a), render(*b));
    auto u = parse("UUID()");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->type(), BSON_TYPE_BINARY);
    EXPECT_EQ(u->raw().value.v_binary.subtype, BSON_SUBTYPE_UUID);
    EXPECT_EQ(u->raw().value.v_binary.data_len, 16u);
    EXPECT_EQ(u->raw().value.v_binary.data[6] >> 4, 4);
    auto now = parse("Date()");
    ASSERT_TRUE(now);
    EXPECT_GT(now->raw().value.v_datetime, 1700000000000);
}

TEST(Value, ParseDate) {
    ZoneGuard zone("Asia/Kolkata");  // typed dates never depend on the zone
    struct Case {
        std::string in;
        std::optional<std::int64_t> want;
    } cases[] = {
        {"2024-05-01", 1714521600000},
        {"  2024-05-01  ", 1714521600000},
        {"2024-05-01 10:30", 1714559400000},
        {"2024-05-01T10:30:00", 1714559400000},
        {"2024-05-01T10:30:00.250Z", 1714559400250},
        {"2024-05-01T10:30:00+02:00", 1714552200000},
        {"2024-05-01T10:30:00-01:30", 1714564800000},
        {"2024-02-30", std::nullopt},
        {"2024-05-0", std::nullopt},
        {"", std::nullopt},
        {"May 1 2024", std::nullopt},
        {"2024-05-01T25:00", std::nullopt},
        {"2024-05-01Té0:00", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(parse_date(c.in), c.want) << c.in;
}

// The date texts JavaScript's new Date(…) reads beyond RFC 3339, in the
// local zone as JavaScript reads them; ISODate keeps to ISO forms.
TEST(Value, JavaScriptDateTexts) {
    ZoneGuard zone("America/New_York");
    struct Case {
        std::string in, want;
    } cases[] = {
        {"new Date('01/01/2012')", "ISODate(\"2012-01-01T05:00:00Z\")"},
        {"new Date('7/22/2013 14:00')", "ISODate(\"2013-07-22T18:00:00Z\")"},
        {"new Date('July 22, 2013 14:00:00')", "ISODate(\"2013-07-22T18:00:00Z\")"},
        {"new Date('Jul 22 2013')", "ISODate(\"2013-07-22T04:00:00Z\")"},
        {"new Date('dec. 1, 2013 09:05')", "ISODate(\"2013-12-01T14:05:00Z\")"},
        {"new Date('2024-05-01T10:00:00')", "ISODate(\"2024-05-01T10:00:00Z\")"},
        {"new Date('May 1')", "ERR Not a date: “May 1” (use 2024-05-01 or 2024-05-01T10:00:00Z) (line 1, column 1)"},
        {"new Date('02/30/2012')", "ERR Not a date: “02/30/2012” (use 2024-05-01 or 2024-05-01T10:00:00Z) (line 1, column 1)"},
        {"new Date('Ju 22, 2013')", "ERR Not a date: “Ju 22, 2013” (use 2024-05-01 or 2024-05-01T10:00:00Z) (line 1, column 1)"},
        {"new Date('July 22, 2013 25:00')", "ERR Not a date: “July 22, 2013 25:00” (use 2024-05-01 or 2024-05-01T10:00:00Z) (line 1, column 1)"},
        {"new Date('01/01/2012 x')", "ERR Not a date: “01/01/2012 x” (use 2024-05-01 or 2024-05-01T10:00:00Z) (line 1, column 1)"},
        {"ISODate('01/01/2012')", "ERR Not a date: “01/01/2012” (use 2024-05-01 or 2024-05-01T10:00:00Z) (line 1, column 1)"},
    };
    for (auto& c : cases) EXPECT_EQ(eval(c.in), c.want) << c.in;
}

// Code keeps an embedded NUL wherever it sits; base64 whose last character
// carries non-zero unused bits decodes as JavaScript runtimes decode it.
TEST(Value, CodeAndBase64Edges) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"Code('ab\\u0000cd')", "Code(\"ab\\u0000cd\")"},
        {"{c: Code('ab\\u0000cd')}", "{\"c\": Code(\"ab\\u0000cd\")}"},
        {"[Code('\\0')]", "[Code(\"\\u0000\")]"},
        {"{a: {$code: 'ab\\u0000cd'}}", "{\"a\": Code(\"ab\\u0000cd\")}"},
        {"{$code: 'ab\\u0000cd', $scope: {x: 1}}", "Code(\"ab\\u0000cd\")"},
        {"{$symbol: 'ab\\0cd'}", "\"ab\\u0000cd\""},
        {"{$numberDecimal: '1\\u00002'}",
         "ERR Not valid Extended JSON: $numberDecimal can't hold the character U+0000 (line 1, column 1)"},
        {"{$dbPointer: {$ref: 'a\\0b', $id: ObjectId('507f1f77bcf86cd799439011')}}",
         "ERR Not valid Extended JSON: $dbPointer can't hold the character U+0000 (line 1, column 1)"},
        {"BinData(0, 'MC==')", "BinData(0, \"MA==\")"},
        {"BinData(0, 'MDF=')", "BinData(0, \"MDE=\")"},
        {"BinData(0, 'AAE=')", "BinData(0, \"AAE=\")"},
        {"BinData(0, 'MA==')", "BinData(0, \"MA==\")"},
        {"Binary.createFromBase64('MC==')", "BinData(0, \"MA==\")"},
    };
    for (auto& c : cases) EXPECT_EQ(eval(c.in), c.want) << c.in;
    auto bad = parse("BinData(0, 'M===')");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Not base64: ")) << bad.error();
    // Extended JSON code with scope keeps its scope beside the whole code.
    auto with_scope = parse("{$code: 'ab\\u0000cd', $scope: {x: 1}}");
    ASSERT_TRUE(with_scope) << with_scope.error();
    ASSERT_EQ(with_scope->type(), BSON_TYPE_CODEWSCOPE);
    EXPECT_EQ(with_scope->string(), std::string_view("ab\0cd", 5));
    auto& read_scope = with_scope->raw().value.v_codewscope;
    EXPECT_EQ(render_doc(Doc::from_data(read_scope.scope_data, read_scope.scope_len)), "{\"x\": 1}");
    // Code with scope keeps all of its code in a document too.
    Doc scope;
    scope.append("x", Value::int32(1));
    bson_value_t cws{};
    cws.value_type = BSON_TYPE_CODEWSCOPE;
    std::string code("a\0b", 3);
    cws.value.v_codewscope.code = code.data();
    cws.value.v_codewscope.code_len = 3;
    cws.value.v_codewscope.scope_data = const_cast<std::uint8_t*>(bson_get_data(scope.get()));
    cws.value.v_codewscope.scope_len = scope.get()->len;
    Doc d;
    ASSERT_TRUE(d.append("f", Value::from(cws)));
    auto back = d.get("f");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type(), BSON_TYPE_CODEWSCOPE);
    EXPECT_EQ(back->string(), std::string_view(code));
    EXPECT_EQ(back->raw().value.v_codewscope.scope_len, scope.get()->len);
}

TEST(Value, TextHelpers) {
    EXPECT_TRUE(truthy(Value::dbl(0.5)));
    EXPECT_FALSE(truthy(Value::dbl(std::nan(""))));
    EXPECT_FALSE(truthy(Value::null()));
    EXPECT_TRUE(truthy(Value::date(0)));
    EXPECT_EQ(as_f64(Value::date(5)), 5.0);
    EXPECT_EQ(as_f64(Value::str("5")), std::nullopt);
    EXPECT_EQ(decode_hex("0aFF"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    EXPECT_EQ(decode_hex("0"), std::nullopt);
    EXPECT_EQ(decode_hex("zz"), std::nullopt);
    EXPECT_EQ(render(regex("x", "imi")), "/x/im");
}

// Local wall times: ordinary, skipped and repeated across a DST change.
TEST(Value, LocalDatesAcrossDaylightSaving) {
    ZoneGuard zone("America/New_York");
    struct Case {
        std::string in, want;
    } cases[] = {
        {"new Date(2024, 0, 31)", "ISODate(\"2024-01-31T05:00:00Z\")"},
        {"new Date(2024, 6, 1, 12)", "ISODate(\"2024-07-01T16:00:00Z\")"},
        {"new Date(2024, 2, 10, 1, 59, 59)", "ISODate(\"2024-03-10T06:59:59Z\")"},
        {"new Date(2024, 2, 10, 2, 30)", "ERR Not a valid date (line 1, column 1)"},
        {"new Date(2024, 2, 10, 3, 0)", "ISODate(\"2024-03-10T07:00:00Z\")"},
        {"new Date(2024, 10, 3, 1, 30)", "ERR Not a valid date (line 1, column 1)"},
        {"new Date(2024, 10, 3, 2, 30)", "ISODate(\"2024-11-03T07:30:00Z\")"},
        {"new Date(2024, 0, 1, 0, 0, 0, 1500)", "ISODate(\"2024-01-01T05:00:01.500Z\")"},
        {"ISODate('2024-03-10T02:30:00')", "ISODate(\"2024-03-10T02:30:00Z\")"},
        {"new Date(2024, 1)", "ISODate(\"2024-02-01T05:00:00Z\")"},
    };
    for (auto& c : cases) EXPECT_EQ(eval(c.in), c.want) << c.in;
    ZoneGuard berlin("Europe/Berlin");
    EXPECT_EQ(eval("new Date(2024, 2, 31, 2, 30)"), "ERR Not a valid date (line 1, column 1)");
    EXPECT_EQ(eval("new Date(2024, 9, 27, 2, 30)"), "ERR Not a valid date (line 1, column 1)");
    EXPECT_EQ(eval("new Date(2024, 9, 27, 3, 30)"), "ISODate(\"2024-10-27T02:30:00Z\")");
}

TEST(Value, Write) {
    struct Case {
        Value v;
        std::string want;
    } cases[] = {
        {Value::int32(5), "5"},
        {Value::int64(5), "NumberLong(5)"},
        {Value::dbl(5), "5.0"},
        {Value::dbl(1e21), "1e21"},
        {Value::dbl(-0.0), "-0.0"},
        {Value::dbl(0), "0.0"},
        {Value::dbl(2.5), "2.5"},
        {Value::dbl(0.0001), "0.0001"},
        {Value::dbl(1e16), "1e16"},
        {Value::dbl(1.5e16), "1.5e16"},
        {Value::dbl(9999999999999998.0), "9999999999999998.0"},
        {Value::dbl(0.00001), "1e-5"},
        {Value::dbl(1.234e-7), "1.234e-7"},
        {Value::dbl(0.1), "0.1"},
        {Value::dbl(123.456), "123.456"},
        {Value::dbl(-1e300), "-1e300"},
        {Value::dbl(std::numeric_limits<double>::infinity()), "Infinity"},
        {Value::date(1714557600000), "ISODate(\"2024-05-01T10:00:00Z\")"},
        {Value::date(1714557600250), "ISODate(\"2024-05-01T10:00:00.250Z\")"},
        {Value::date(253402300800000), "new Date(253402300800000)"},
        {Value::date(-62167219200000), "ISODate(\"0000-01-01T00:00:00Z\")"},
        {Value::date(-62167219200001), "new Date(-62167219200001)"},
        {Value::regex("a/b", "i"), "/a\\/b/i"},
        {Value::regex("a\\/b", ""), "/a\\/b/"},
        {Value::regex("a\\\\/b", ""), "/a\\\\\\/b/"},
        {Value::regex("", "g"), "/(?:)/g"},
        {Value::timestamp(3000000000u, 1), "Timestamp(3000000000, 1)"},
        {Value::str("a\"b\n"), "\"a\\\"b\\n\""},
        {Value::symbol("s"), "\"s\""},
        {Value::code("x"), "Code(\"x\")"},
        {Value::undefined(), "undefined"},
        {Value::max_key(), "MaxKey()"},
        {Value::min_key(), "MinKey()"},
        {Value::null(), "null"},
        {Value::boolean(true), "true"},
    };
    for (auto& c : cases) EXPECT_EQ(render(c.v), c.want) << c.want;

    std::uint8_t uuid[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(render(Value::binary(4, uuid)), "UUID(\"01234567-89ab-cdef-0123-456789abcdef\")");
    EXPECT_EQ(render(Value::binary(4, std::span(uuid, 3))), "BinData(4, \"ASNF\")");
    EXPECT_EQ(render(Value::binary(128, std::span(uuid, 2))), "BinData(128, \"ASM=\")");

    Doc d;
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "507f1f77bcf86cd799439011");
    d.append("_id", Value::oid(oid));
    d.append("n", Value::int32(1));
    Doc empty_arr;
    d.append("e", Value::array(empty_arr));
    EXPECT_EQ(render_doc(d), "{\"_id\": ObjectId(\"507f1f77bcf86cd799439011\"), \"n\": 1, \"e\": []}");
    EXPECT_EQ(render_doc(Doc()), "{}");

    // Code with scope drops the scope.
    Doc scope;
    scope.append("x", Value::int32(1));
    Doc holder;
    bson_append_code_with_scope(holder.get(), "c", 1, "f()", scope.get());
    EXPECT_EQ(render(*holder.get("c")), "Code(\"f()\")");
}

bool same(const Value& a, const Value& b) {
    Doc x, y;
    x.append("v", a);
    y.append("v", b);
    auto canon = [](const Doc& d) {
        char* s = bson_as_canonical_extended_json(d.get(), nullptr);
        std::string out(s);
        bson_free(s);
        return out;
    };
    return canon(x) == canon(y);
}

// Every type that reads back. The exceptions: code with scope and symbols
// come back as code and strings, and regex
// patterns holding "/" or empty ones come back escaped.
TEST(Value, RenderThenParseRoundTrip) {
    std::vector<Value> values;
    for (double d : {0.0, -0.0, 1.5, -2.25, 1e21, 1e-7, 1e16, 123456789.125, std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), std::nan("")})
        values.push_back(Value::dbl(d));
    for (std::string s : std::vector<std::string>{"", "plain", "quote\" back\\ nl\n tab\t", "ünï €", std::string("nul\0x", 5), "\x01\x1f"})
        values.push_back(Value::str(s));
    for (std::int64_t i : {0LL, 5LL, -5LL, 2147483648LL, -9223372036854775807LL - 1, 9223372036854775807LL})
        values.push_back(Value::int64(i));
    for (std::int32_t i : {0, 1, -1, 2147483647, -2147483647, -2147483647 - 1}) values.push_back(Value::int32(i));
    for (const char* t : {"1.50", "-0", "1E+300", "NaN", "-Infinity", "1234567890123456789012345678901234"}) {
        bson_decimal128_t d;
        ASSERT_TRUE(bson_decimal128_from_string(t, &d)) << t;
        values.push_back(Value::decimal(d));
    }
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "507f1f77bcf86cd799439011");
    values.push_back(Value::oid(oid));
    std::uint8_t bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    for (int sub : {0, 1, 2, 3, 4, 5, 128, 255}) {
        values.push_back(Value::binary(static_cast<std::uint8_t>(sub), std::span(bytes, 16)));
        values.push_back(Value::binary(static_cast<std::uint8_t>(sub), std::span(bytes, 7)));
    }
    values.push_back(Value::binary(0, {}));
    values.push_back(Value::timestamp(0, 0));
    values.push_back(Value::timestamp(4294967295u, 4294967295u));
    values.push_back(Value::min_key());
    values.push_back(Value::max_key());
    values.push_back(Value::undefined());
    values.push_back(Value::null());
    values.push_back(Value::boolean(false));
    for (std::int64_t ms : {0LL, 1714557600250LL, -1LL, 253402300800000LL, -62167219200001LL, 9007199254740992LL, -9007199254740992LL})
        values.push_back(Value::date(ms));
    // Patterns with slashes or empty ones come back escaped or as "(?:)".
    values.push_back(regex("a[bc]+\\d", "imsx"));
    values.push_back(Value::code("function () { return 1 }"));
    Doc inner;
    inner.append("k", Value::int32(1));
    inner.append("we ird\"", Value::str("v"));
    Doc outer;
    outer.append("doc", Value::document(inner));
    outer.append("arr", Value::array(inner));
    outer.append("empty", Value::document(Doc()));
    values.push_back(Value::document(outer));
    // DBPointer
    Doc holder;
    bson_append_dbpointer(holder.get(), "p", 1, "coll", &oid);
    values.push_back(*holder.get("p"));

    for (const auto& v : values) {
        std::string text = render(v);
        auto back = parse(text);
        ASSERT_TRUE(back) << text << ": " << back.error();
        EXPECT_TRUE(same(v, *back)) << text << " came back as " << render(*back);
    }

    // The listed exceptions.
    EXPECT_EQ(parse(render(Value::symbol("s")))->type(), BSON_TYPE_UTF8);
}

TEST(Value, RunsUnderAnyZone) {
    // The typed forms of a date are zone-free even where the zone is odd.
    for (const char* tz : {"UTC", "Australia/Lord_Howe", "America/St_Johns", "Pacific/Chatham"}) {
        ZoneGuard zone(tz);
        EXPECT_EQ(eval("ISODate('2024-05-01T10:00:00Z')"), "ISODate(\"2024-05-01T10:00:00Z\")") << tz;
        EXPECT_EQ(eval("new Date('2024-05-01')"), "ISODate(\"2024-05-01T00:00:00Z\")") << tz;
    }
}

}  // namespace

// A value form refuses a text it can't read exactly, naming it, where the
// Extended JSON reader would read a number from the text's start or drop
// what it doesn't know; the texts each form allows read exactly.
TEST(Value, MarkersReadTheirTextExactly) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"{$numberDouble: 'x'}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \"x\" (line 1, column 1)"},
        {"{$numberDouble: ''}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \"\" (line 1, column 1)"},
        {"{$numberDouble: '1.5x'}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \"1.5x\" (line 1, column 1)"},
        {"{$numberDouble: '0x10'}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \"0x10\" (line 1, column 1)"},
        {"{$numberDouble: ' 1'}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \" 1\" (line 1, column 1)"},
        {"{$numberDouble: '12,50'}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \"12,50\" (line 1, column 1)"},
        {"{$numberDouble: '+1'}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \"+1\" (line 1, column 1)"},
        {"{$numberDouble: 'inf'}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \"inf\" (line 1, column 1)"},
        {"{price: {$numberDouble: '12,50'}}", "ERR Not valid Extended JSON: $numberDouble must be a decimal number, Infinity, -Infinity or NaN, not \"12,50\" (line 1, column 9)"},
        {"{$numberDouble: '1.5'}", "1.5"},
        {"{$numberDouble: '-2'}", "-2.0"},
        {"{$numberDouble: '1e3'}", "1000.0"},
        {"{$numberDouble: '-0.5E-2'}", "-0.005"},
        {"{$numberDouble: 'Infinity'}", "Infinity"},
        {"{$numberDouble: '-Infinity'}", "-Infinity"},
        {"{$numberDouble: 'NaN'}", "NaN"},
        {"{$numberInt: '1x'}", "ERR Not valid Extended JSON: $numberInt must be a whole number from -2147483648 to 2147483647, not \"1x\" (line 1, column 1)"},
        {"{$numberInt: ' 1'}", "ERR Not valid Extended JSON: $numberInt must be a whole number from -2147483648 to 2147483647, not \" 1\" (line 1, column 1)"},
        {"{$numberInt: '+1'}", "ERR Not valid Extended JSON: $numberInt must be a whole number from -2147483648 to 2147483647, not \"+1\" (line 1, column 1)"},
        {"{$numberInt: '1.0'}", "ERR Not valid Extended JSON: $numberInt must be a whole number from -2147483648 to 2147483647, not \"1.0\" (line 1, column 1)"},
        {"{$numberInt: '2147483648'}", "ERR Not valid Extended JSON: $numberInt must be a whole number from -2147483648 to 2147483647, not \"2147483648\" (line 1, column 1)"},
        {"{$numberInt: '-2147483648'}", "-2147483648"},
        {"{$numberLong: '1.5'}", "ERR Not valid Extended JSON: $numberLong must be a whole number from -9223372036854775808 to 9223372036854775807, not \"1.5\" (line 1, column 1)"},
        {"{$numberLong: '0x10'}", "ERR Not valid Extended JSON: $numberLong must be a whole number from -9223372036854775808 to 9223372036854775807, not \"0x10\" (line 1, column 1)"},
        {"{$numberLong: ''}", "ERR Not valid Extended JSON: $numberLong must be a whole number from -9223372036854775808 to 9223372036854775807, not \"\" (line 1, column 1)"},
        {"{$numberLong: '9223372036854775808'}", "ERR Not valid Extended JSON: $numberLong must be a whole number from -9223372036854775808 to 9223372036854775807, not \"9223372036854775808\" (line 1, column 1)"},
        {"{$numberLong: '-9223372036854775808'}", "NumberLong(-9223372036854775808)"},
        {"{$date: {$numberLong: '12x'}}", "ERR Not valid Extended JSON: $numberLong must be a whole number from -9223372036854775808 to 9223372036854775807, not \"12x\" (line 1, column 9)"},
        {"{$date: {$numberLong: '1700000000000'}}", "ISODate(\"2023-11-14T22:13:20Z\")"},
        {"{$date: '2020-13-01T00:00:00Z'}", "ERR Not valid Extended JSON: Could not parse \"2020-13-01T00:00:00Z\" as date: month must be an integer (line 1, column 1)"},
        {"{$date: '2020-01-01T00:00:00Zjunk'}", "ERR Not valid Extended JSON: Could not parse \"2020-01-01T00:00:00Zjunk\" as date: timezone is required (line 1, column 1)"},
        {"{$oid: '507f1f77bcf86cd79943901'}", "ERR Not valid Extended JSON: $oid must be 24 hex digits, not \"507f1f77bcf86cd79943901\" (line 1, column 1)"},
        {"{$oid: '507f1f77bcf86cd79943901z'}", "ERR Not valid Extended JSON: $oid must be 24 hex digits, not \"507f1f77bcf86cd79943901z\" (line 1, column 1)"},
        {"{$oid: '507f1f77bcf86cd799439011'}", "ObjectId(\"507f1f77bcf86cd799439011\")"},
        {"{$regularExpression: {pattern: 'a', options: 'z'}}", "ERR Not valid Extended JSON: $regularExpression has an option it doesn't know: \"z\" (the options are i, l, m, s, u and x) (line 1, column 1)"},
        {"{$regularExpression: {pattern: 'a', options: 'mi'}}", "/a/im"},
        {"{$timestamp: {t: '1', i: 1}}", "ERR Not valid Extended JSON: $timestamp t must be a whole number from 0 to 4294967295, not \"1\" (line 1, column 1)"},
        {"{$binary: {base64: 'A', subType: '00'}}", "ERR Not valid Extended JSON: Invalid input string \"A\", looking for base64-encoded binary (line 1, column 1)"},
        {"{$uuid: 'xyz'}", "ERR Not valid Extended JSON: Invalid input string \"xyz\", looking for a dash-separated UUID string (line 1, column 1)"},
        {"{$numberDecimal: '1,5'}", "ERR Not a decimal: 1,5 (line 1, column 1)"},
        {"BinData('1', 'AA==')", "ERR BinData() needs its subtype as a number, not \"1\" (line 1, column 1)"},
        {"BinData(1, 'AA==')", "BinData(1, \"AA==\")"},
        {"BinData(1.0, 'AA==')", "BinData(1, \"AA==\")"},
    };
    for (auto& c : cases) EXPECT_EQ(eval(c.in), c.want) << c.in;
}
