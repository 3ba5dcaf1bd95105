// Column types proposed per dialect, decimal shapes, the whole-number test,
// and values converted into SQL literals or refused.
#include <array>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "copy_table.h"
#include "import.h"
#include "strutil.h"

using namespace import;
using mock_data::Class;

namespace {

constexpr std::array<Dialect::Value, 8> kDialects = {Dialect::Postgres, Dialect::Sqlite, Dialect::Snowflake,
                                                     Dialect::MySql,    Dialect::Oracle, Dialect::MsSql,
                                                     Dialect::Odbc,     Dialect::DuckDb};

// PostgreSQL, SQLite, Snowflake, MySQL, Oracle, SQL Server, ODBC, DuckDB
using Types = std::array<std::string, 8>;

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string inferred(Dialect d, const std::vector<std::string>& values) {
    std::vector<std::string_view> views(values.begin(), values.end());
    return infer_type(d, views);
}

TEST(ImportTypes, InferPerDialect) {
    struct Case {
        std::vector<std::string> values;
        Types types;
    };
    const Types integer = {"bigint", "INTEGER", "NUMBER(38,0)", "BIGINT",
                                                     "NUMBER(19)", "bigint", "BIGINT", "BIGINT"};
    const Types text50 = {"text",       "TEXT",        "VARCHAR",     "VARCHAR(50)",
                                                    "VARCHAR2(50)", "nvarchar(50)", "VARCHAR(50)", "VARCHAR"};
    const Types floating = {"numeric", "REAL",  "FLOAT",            "DOUBLE",
                                                      "NUMBER",  "float", "DOUBLE PRECISION", "DOUBLE"};
    const Types boolean = {"boolean",   "BOOLEAN", "BOOLEAN", "BOOLEAN",
                                                     "NUMBER(1)", "bit",     "BOOLEAN", "BOOLEAN"};
    const Types stamp = {"timestamp", "DATETIME",  "TIMESTAMP_NTZ", "DATETIME",
                                                   "TIMESTAMP", "datetime2", "TIMESTAMP",     "TIMESTAMP"};
    // SQLite keeps as text what a double or a 64-bit integer would round.
    auto decimal = [](const std::string& ps, const char* sqlite = "REAL") -> Types {
        const std::string number = "NUMBER(" + ps + ")", upper = "DECIMAL(" + ps + ")";
        return {"numeric", sqlite, number, upper, number, "decimal(" + ps + ")", upper, upper};
    };
    const std::string forty(40, '7');
    const std::vector<Case> cases = {
        {{"1", "2", "", " 3 "}, integer},
        {{"9223372036854775807", "-9223372036854775808", "+5", "0", "-0"}, integer},
        {{"9223372036854775808"}, decimal("19,0", "TEXT")},
        {{"-9223372036854775809"}, decimal("19,0", "TEXT")},
        {{"12345678901234567.5"}, decimal("18,1", "TEXT")},
        {{"123456789012.125"}, decimal("15,3")},
        {{"01234"}, text50},
        {{"-01"}, text50},
        {{"1.5", "22.25", "-0.125"}, decimal("5,3")},
        {{"0.5", "0"}, decimal("2,1")},
        {{"01.5"}, text50},
        {{"1.5e3", "2"}, decimal("4,0")},
        // A whole number's leading zeros don't count as digits.
        {{"+000123", "1.5"}, decimal("4,1")},
        {{"+0012", "-0", "0.5"}, decimal("3,1")},
        // Too fine or too wide for a decimal type: a float with an exponent, else text.
        {{"1e-40"}, floating},
        // A float only when every value reads back from a double as written
        // (17 digits here do); else an exact decimal where one is wide enough, else text.
        {{"1e-40", "-1.5e300", "3.0000000000000004e-1"}, floating},
        {{"1e-40", "1.2345678901234567890123e-40"},
         {"numeric", "TEXT", "VARCHAR", "VARCHAR(50)", "NUMBER", "nvarchar(50)", "VARCHAR(50)", "VARCHAR"}},
        // Closer to 0 than any double: a float would hold 0.
        {{"1e-400"}, {"numeric", "TEXT", "VARCHAR", "VARCHAR(50)", "NUMBER", "nvarchar(50)", "VARCHAR(50)", "VARCHAR"}},
        {{"1.5", "2.5e-330"},
         {"numeric", "TEXT", "VARCHAR", "VARCHAR(50)", "NUMBER", "nvarchar(50)", "VARCHAR(50)", "VARCHAR"}},
        {{forty, "1"}, {"numeric", "TEXT", "VARCHAR", "VARCHAR(50)", "VARCHAR2(50)", "nvarchar(50)", "VARCHAR(50)", "VARCHAR"}},
        {{"inf"}, text50},
        {{"NaN", "1"}, text50},
        {{"1e400"}, text50},
        {{"yes", "No", "TRUE", "f"}, boolean},
        {{"0", "1"}, integer},
        {{"2024-02-29", "1999-12-31"}, {"date", "DATE", "DATE", "DATE", "DATE", "date", "DATE", "DATE"}},
        // A day no calendar has loads nowhere: text, dates and times alike.
        {{"2024-02-30", "1999-12-31"}, text50},
        {{"2023-02-29"}, text50},
        {{"0000-01-01"}, text50},
        {{"2024-13-01"}, text50},
        {{"2023-02-29 10:00"}, text50},
        {{"2024-2-3"}, text50},
        {{"2024-01-05 12:30", "2024-01-05T12:30:45"}, stamp},
        // A zone is kept by a zoned type, else as text; zoned and plain
        // values together have no one type that keeps both.
        {{"2024-01-05 12:30:45+02:00", "2024-01-05T12:30:45Z", "2024-01-05 12:30-0530"},
         {"timestamptz", "TEXT", "TIMESTAMP_TZ", "VARCHAR(50)", "VARCHAR2(50)", "nvarchar(50)", "VARCHAR(50)",
          "TIMESTAMPTZ"}},
        {{"2024-01-05 12:30", "2024-01-05T12:30:45Z"}, text50},
        // MySQL keeps the most digits of fraction any value has (up to 6).
        {{"2024-01-05 23:59:59.123456", "2024-01-05 10:00"},
         {"timestamp", "DATETIME", "TIMESTAMP_NTZ", "DATETIME(6)", "TIMESTAMP", "datetime2", "TIMESTAMP", "TIMESTAMP"}},
        {{"2024-01-05T23:59:59.5", "2024-01-05 10:00:00.25"},
         {"timestamp", "DATETIME", "TIMESTAMP_NTZ", "DATETIME(2)", "TIMESTAMP", "datetime2", "TIMESTAMP", "TIMESTAMP"}},
        // A seventh digit that is zero changes nothing; one that isn't, or a
        // leap second, no timestamp keeps as written.
        {{"2024-01-05 23:59:59.1234560"},
         {"timestamp", "DATETIME", "TIMESTAMP_NTZ", "DATETIME(6)", "TIMESTAMP", "datetime2", "TIMESTAMP", "TIMESTAMP"}},
        {{"2024-01-05 23:59:59.1234567"}, text50},
        {{"2024-12-31 23:59:59.999999999", "2024-01-05 10:00"}, text50},
        {{"2016-12-31 23:59:60"}, text50},
        {{"2024-01-05 12345"}, text50},
        {{"2024-01-05 1:2:3"}, text50},
        {{"2024-01-05 9:30"}, text50},
        {{"2024-01-05 9:3\xC3\xA9"}, text50},  // 16 bytes, 15 characters
        {{"2024-01-05", "2024-01-05 12:30"}, text50},
        {{}, text50},
        {{"", "   "}, text50},
        // Length buckets count characters, not bytes.
        {{std::string(50, 'x')}, text50},
        {{repeat("\xC3\xA9", 50)}, text50},
        {{std::string(51, 'x')},
         {"text", "TEXT", "VARCHAR", "VARCHAR(100)", "VARCHAR2(100)", "nvarchar(100)", "VARCHAR(100)", "VARCHAR"}},
        {{std::string(256, 'x')},
         {"text", "TEXT", "VARCHAR", "VARCHAR(1000)", "VARCHAR2(1000)", "nvarchar(1000)", "VARCHAR(1000)", "VARCHAR"}},
        {{std::string(1001, 'x')},
         {"text", "TEXT", "VARCHAR", "TEXT", "VARCHAR2(4000)", "nvarchar(4000)", "VARCHAR(4000)", "VARCHAR"}},
        {{std::string(4001, 'x')},
         {"text", "TEXT", "VARCHAR", "TEXT", "CLOB", "nvarchar(max)", "VARCHAR(4000)", "VARCHAR"}},
        // MySQL's unbounded text types hold bytes: 65,535 in TEXT, 16 MiB in MEDIUMTEXT.
        {{std::string(65535, 'x')},
         {"text", "TEXT", "VARCHAR", "TEXT", "CLOB", "nvarchar(max)", "VARCHAR(4000)", "VARCHAR"}},
        {{std::string(70000, 'x')},
         {"text", "TEXT", "VARCHAR", "MEDIUMTEXT", "CLOB", "nvarchar(max)", "VARCHAR(4000)", "VARCHAR"}},
        {{repeat("\xF0\x9F\x98\x80", 20000)},
         {"text", "TEXT", "VARCHAR", "MEDIUMTEXT", "CLOB", "nvarchar(max)", "VARCHAR(4000)", "VARCHAR"}},
        {{std::string(16777216, 'x')},
         {"text", "TEXT", "VARCHAR", "LONGTEXT", "CLOB", "nvarchar(max)", "VARCHAR(4000)", "VARCHAR"}},
    };
    for (const auto& c : cases)
        for (std::size_t i = 0; i < kDialects.size(); ++i)
            EXPECT_EQ(inferred(kDialects[i], c.values), c.types[i])
                << Dialect(kDialects[i]).name() << " " << (c.values.empty() ? "" : c.values[0].substr(0, 60));
    EXPECT_EQ(inferred(Dialect::Mongo, {"1"}), "");
}

// The guess's shortcuts for the common shapes against each check in turn,
// over values that lie on and just off those shapes: any difference in
// what a column's values allow shows as a different guess.
TEST(ImportTypes, ShortcutsGuessAsEachCheck) {
    const std::vector<std::string> seeds = {
        "0", "7", "-0", "-12", "+5", "007", "-05", "12.50", ".5", "5.", "-.5", "0.05", "00.5", "0.000",
        "1e5", "1.5E-3", "123456789012345", "1234567890123456", "-12345678901234", "99999999999999.9",
        "2024-02-29", "2023-02-29", "0000-01-01", "2024-13-01", "2024-1-01", "2024-01-01 12:30:45",
        "2024-01-01T12:30:45.1234567", "2024-01-01 23:59:60", "2024-01-01 12:30:45.000000900",
        "2024-01-01 12:30:45.", "2024-01-01 12:30:45Z", "2024-01-01 12:30:45+02:00", "2024-01-01 12:30",
        "2024-01-01 12:30:45 ", "true", "FALSE", "Yes", "no", "t", "F", "e", "EE", "abcde", "abcdef",
        "name_1", "h\xc3\xa9llo", " 12 ", "\t2024-01-01", "-", ".", "-.", "x2024-01-01"};
    const std::string alphabet = "0123456789-+.eE:TZz \tab\xc3\xa9_";
    std::mt19937 random(138);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // A value a few edits from the seed.
    auto mutated = [&](std::string v) {
        for (std::size_t edits = pick(3); edits > 0; --edits) {
            const std::size_t at = v.empty() ? 0 : pick(v.size() + 1);
            const char c = alphabet[pick(alphabet.size())];
            switch (pick(3)) {
            case 0: v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), c); break;
            case 1: if (at < v.size()) v.erase(at, 1); break;
            default: if (at < v.size()) v[at] = c;
            }
        }
        return v;
    };
    for (int trial = 0; trial < 20'000; ++trial) {
        const bool trim = trial % 3 != 0;
        TypeGuess fast{.trim = trim}, each{.trim = trim};
        // A column of values near one seed, so that its kind lives on.
        const std::string& seed = seeds[pick(seeds.size())];
        std::vector<std::string> column;
        for (std::size_t k = 1 + pick(6); k > 0; --k) {
            const std::string v = pick(2) ? seed : mutated(seed);
            column.push_back(v);
            fast.add(v);
            // add as it was, without the shortcuts.
            std::string_view w = v;
            if (each.trim) {
                w = strutil::trim(w);
                each.untrimmed = each.untrimmed || w.size() != v.size();
            }
            if (!w.empty()) {
                each.any = true;
                each.add_each(w);
            }
            ASSERT_EQ(fast, each) << testing::PrintToString(column) << " trim " << trim;
        }
    }
}

// A date and time's zone found as the full reading finds it: the column's
// quick look for a zone never misses one, over values on and off the shapes
// of a zone (Z, an offset with or without its colon, " UTC", blanks around).
TEST(ImportTypes, ZonesFoundAsTheFullReadingFindsThem) {
    const std::vector<std::string> seeds = {
        "2024-01-05 12:30:45+02:00", "2024-01-05T12:30:45Z", "2024-01-05 12:30-0530", "2024-01-05 1:00Z",
        "2024-01-05T12:30:45.123-08", " 2024-01-05 12:30:45+01:00 ", "2024-01-05 12:30:45 UTC", "2024-01-05 12:30:45",
        "2024-01-05Z", "2024-01-05 12:3+1", "2024-01-05  12:30:45 -02:00", "2024-12-31 23:59:59+14:00\t"};
    const std::string alphabet = "0123456789-+:Z T.";
    std::mt19937 random(5);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int trial = 0; trial < 20'000; ++trial) {
        std::string v = seeds[pick(seeds.size())];
        for (std::size_t edits = pick(3); edits > 0; --edits) {
            const std::size_t at = pick(v.size() + 1);
            if (pick(2)) v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), alphabet[pick(alphabet.size())]);
            else if (at < v.size()) v.erase(at, 1);
        }
        for (Dialect d : {Dialect::Postgres, Dialect::DuckDb, Dialect::MySql})
            ASSERT_EQ(in_utc(v, Class::DateTime, "timestamp", d), copy_table::utc_text(d, Class::DateTime, "timestamp", v))
                << v;
    }
}

// The words for true and false in any case, and nothing else: every
// single byte, the words with each letter's case changed, near misses.
TEST(ImportTypes, BooleanWords) {
    auto told = [](std::string_view text) -> std::string {
        auto cell = cell_of(text, Class::Boolean, Dialect::DuckDb);
        return cell ? std::string(cell->text) : "refused";
    };
    for (int c = 0; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        const std::string want = std::string_view("1tTyY").contains(static_cast<char>(c))   ? "true"
                                 : std::string_view("0fFnN").contains(static_cast<char>(c)) ? "false"
                                                                                            : "refused";
        EXPECT_EQ(told(one), want) << c;
    }
    for (std::string word : {"yes", "true", "no", "false"})
        for (std::size_t mask = 0; mask < (std::size_t{1} << word.size()); ++mask) {
            std::string cased = word;
            for (std::size_t i = 0; i < cased.size(); ++i)
                if (mask >> i & 1) cased[i] = static_cast<char>(cased[i] - 32);
            EXPECT_EQ(told(cased), word == "yes" || word == "true" ? "true" : "false") << cased;
        }
    for (std::string_view miss : {"", "ye", "yess", "tru", "truee", "n0", "fals", "falsee", "1 ", "10", "on", "off"})
        EXPECT_EQ(told(miss), "refused") << miss;
}

TEST(ImportTypes, DecimalShape) {
    const std::vector<std::pair<std::string, std::optional<Shape>>> cases = {
        {"123.45", Shape{3, 2}}, {"0.05", Shape{0, 2}},    {"1.5e3", Shape{4, 0}},   {"2.5e-3", Shape{0, 4}},
        {"-+12", Shape{2, 0}},   {"12E+2", Shape{4, 0}},   {"5.", Shape{1, 0}},      {".5", Shape{0, 1}},
        {"1e-10000", Shape{0, 1000}}, {"1e10000", Shape{1000, 0}},
        {"1e", {}}, {".", {}}, {"e5", {}}, {"1e+", {}}, {"1e10001", {}}, {"1e+-3", {}}, {"1.2.3", {}}, {"1,5", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(decimal_shape(text), want) << text;
}

TEST(ImportTypes, WholeNumber) {
    for (std::string_view s : {"42", "42.000", "4.2e1", "1E3", "-0", "+7", "007", "0.0", ".0e5", "1234567890123456789012345"})
        EXPECT_TRUE(is_whole_number(s)) << s;
    for (std::string_view s : {"4.25e1", "0.5", ".", "", "e3", "1e", "12.5", "1;DROP TABLE t", "inf", "nan", "1e10001",
                               "--1", " 1", "0x10", "1e-1"})
        EXPECT_FALSE(is_whole_number(s)) << s;
}

// Numbers written as plain digits are told apart without reading them as a
// float: the same cells as the rules that read them.
TEST(ImportTypes, PlainNumbersAsTheRulesSay) {
    for (std::string_view s : {"0", "-0", "+0", "42", "+05", "007", "-12", "5.", ".5", "-.5", "+.5", "12.0", "0.0",
                               "12.50", "9223372036854775808", "99999999999999999999.99", "", "+", "-", ".", "+.",
                               "--1", "+-1", "1-", "1.2.3", "1e3", "1E-3", ".0e5", "inf", "-Infinity", "nan", "0x10",
                               "1,5", " 1", "1 ", "\xD9\xA3"}) {
        const bool whole = is_whole_number(s) && reads_as_finite(s);
        EXPECT_EQ(cell_of(s, Class::Integer, Dialect::DuckDb).has_value(), whole) << s;
        EXPECT_EQ(cell_of(s, Class::OtherNumber, Dialect::DuckDb).has_value(), reads_as_finite(s)) << s;
    }
}

TEST(ImportTypes, Convert) {
    struct Case {
        std::string text;
        Class cls;
        Dialect::Value dialect;
        std::string want;  // the literal, or the message
    };
    const std::string hundred = std::string(30, 'a') + std::string(70, 'b');
    const std::vector<Case> cases = {
        {"12.0", Class::Integer, Dialect::Postgres, "12.0"},
        {"007", Class::Integer, Dialect::MySql, "007"},
        {"99999999999999999999", Class::Integer, Dialect::DuckDb, "99999999999999999999"},
        // SQLite would keep a whole number past 64 bits as a float with its
        // last digits lost: refused there, at either end of the range.
        {"9223372036854775807", Class::Integer, Dialect::Sqlite, "9223372036854775807"},
        {"-9223372036854775808", Class::Integer, Dialect::Sqlite, "-9223372036854775808"},
        {"+0009223372036854775807", Class::Integer, Dialect::Sqlite, "+0009223372036854775807"},
        {"9.2e18", Class::Integer, Dialect::Sqlite, "9.2e18"},
        {"922337203685477580.70e1", Class::Integer, Dialect::Sqlite, "922337203685477580.70e1"},
        {"9223372036854775808", Class::Integer, Dialect::Sqlite,
         "\u201c9223372036854775808\u201d isn't a whole number from -9223372036854775808 to 9223372036854775807"},
        {"-9223372036854775809", Class::Integer, Dialect::Sqlite,
         "\u201c-9223372036854775809\u201d isn't a whole number from -9223372036854775808 to 9223372036854775807"},
        {"12345678901234567890", Class::Integer, Dialect::Sqlite,
         "\u201c12345678901234567890\u201d isn't a whole number from -9223372036854775808 to 9223372036854775807"},
        {"1e19", Class::Integer, Dialect::Sqlite,
         "\u201c1e19\u201d isn't a whole number from -9223372036854775808 to 9223372036854775807"},
        {"1e10000", Class::Integer, Dialect::Sqlite,
         "\u201c1e10000\u201d isn't a whole number from -9223372036854775808 to 9223372036854775807"},
        {"12345678901234567890", Class::Integer, Dialect::MySql, "12345678901234567890"},
        {"12.5", Class::Integer, Dialect::Postgres, "\u201c12.5\u201d isn't a whole number"},
        // A cell never becomes SQL of its own.
        {"1;DROP TABLE t", Class::Integer, Dialect::Postgres, "\u201c1;DROP TABLE t\u201d isn't a whole number"},
        {"1;DROP TABLE t", Class::OtherNumber, Dialect::MySql, "\u201c1;DROP TABLE t\u201d isn't a number"},
        {"1 OR 1=1", Class::OtherNumber, Dialect::Sqlite, "\u201c1 OR 1=1\u201d isn't a number"},
        {"inf", Class::Integer, Dialect::Postgres, "\u201cinf\u201d isn't a whole number"},
        {"Infinity", Class::OtherNumber, Dialect::Postgres, "\u201cInfinity\u201d isn't a number"},
        {"nan", Class::OtherNumber, Dialect::DuckDb, "\u201cnan\u201d isn't a number"},
        {"-1.5e3", Class::OtherNumber, Dialect::Oracle, "-1.5e3"},
        {".", Class::Integer, Dialect::Postgres, "\u201c.\u201d isn't a whole number"},
        {"", Class::Integer, Dialect::Postgres, "\u201c\u201d isn't a whole number"},
        {"", Class::OtherNumber, Dialect::Postgres, "\u201c\u201d isn't a number"},
        {"Y", Class::Boolean, Dialect::Postgres, "TRUE"},
        {"Y", Class::Boolean, Dialect::Oracle, "1"},
        {"no", Class::Boolean, Dialect::MsSql, "0"},
        {"0", Class::Boolean, Dialect::Sqlite, "FALSE"},
        {"maybe", Class::Boolean, Dialect::MySql, "\u201cmaybe\u201d isn't true or false"},
        {"05/01/2024", Class::Date, Dialect::Postgres, "'05/01/2024'"},
        {"x'); DROP TABLE t; --", Class::Date, Dialect::MySql, "'x''); DROP TABLE t; --'"},
        {"05/01/2024", Class::Date, Dialect::Oracle, "\u201c05/01/2024\u201d isn't a date (YYYY-MM-DD)"},
        {"2024-01-05", Class::Date, Dialect::Oracle, "DATE '2024-01-05'"},
        {"2024-01-05T10:00:00", Class::DateTime, Dialect::Oracle, "TIMESTAMP '2024-01-05 10:00:00'"},
        {"2024-01-05T10:00:00", Class::DateTime, Dialect::MsSql, "'2024-01-05T10:00:00'"},
        {"2024-01-05T10:00:00", Class::DateTime, Dialect::Postgres, "'2024-01-05T10:00:00'"},
        {"2024-01-05", Class::DateTime, Dialect::Oracle,
         "\u201c2024-01-05\u201d isn't a date and time (YYYY-MM-DD HH:MM:SS)"},
        {"O'Brien", Class::Text, Dialect::MySql, "'O''Brien'"},
        {"Zo\xC3\xAB", Class::Text, Dialect::MsSql, "N'Zo\xC3\xAB'"},
        {"{\"a\": 1}", Class::Json, Dialect::Postgres, "'{\"a\": 1}'"},
        {hundred, Class::Integer, Dialect::Postgres, "\u201c" + hundred.substr(0, 40) + "\u201d isn't a whole number"},
        {std::string(20, 'x') + "\xC3\xA9\xC3\xA9" + std::string(30, 'y'),
         Class::OtherNumber, Dialect::Postgres,
         "\u201c" + std::string(20, 'x') + "\xC3\xA9\xC3\xA9" + std::string(18, 'y') + "\u201d isn't a number"},
    };
    for (const auto& c : cases) {
        auto v = convert(c.text, c.cls, c.dialect);
        EXPECT_EQ(v ? v->sql(c.dialect) : v.error(), c.want) << c.text;
    }
}

}  // namespace

// The row check asks a column's type about each value only where it may
// change one: where it says none can, no value of any kind is changed.
TEST(ImportTypes, ColumnsThatChangeNoValue) {
    const std::vector<std::string> types = {"integer",   "bigint",      "numeric(8,2)", "NUMERIC",    "decimal",
                                            "real",      "float4",      "double",       "FLOAT(10)",  "float8",
                                            "text",      "varchar(3)",  "tinytext",     "char(2)",    "boolean",
                                            "date",      "timestamp",   "timestamp(0)", "DATETIME(3)", "timestamptz",
                                            "TIMESTAMP_S", "TIMESTAMP_MS", "blob",      "",           "money"};
    const std::vector<std::string> values = {"1",          "1.5",        "0.1",        "3.4028236e38", "1e-50",
                                             "12345678901234567.5",      "9223372036854775808",        "abcd",
                                             std::string(70000, 'x'),    "2024-01-02 03:04:05.1234567",
                                             "2024-01-02 03:04:05.5",    "2024-01-02 03:04:60", "true"};
    for (Dialect::Value d : {Dialect::Postgres, Dialect::MySql, Dialect::Sqlite, Dialect::DuckDb})
        for (const std::string& type : types) {
            const Class cls = mock_data::class_of(type);
            if (may_change(cls, type, d)) continue;
            for (const std::string& v : values)
                EXPECT_EQ(changed_by_column(v, cls, type, d), std::nullopt) << type << " " << v.substr(0, 30);
        }
    // And it does ask where a value can change.
    EXPECT_TRUE(may_change(Class::DateTime, "timestamp", Dialect::Postgres));
    EXPECT_TRUE(may_change(Class::Text, "varchar(3)", Dialect::MySql));
    EXPECT_TRUE(may_change(Class::OtherNumber, "real", Dialect::Postgres));
    EXPECT_TRUE(may_change(Class::OtherNumber, "NUMERIC", Dialect::Sqlite));
}
