// Types translated between every pair of engines, names folded, cells made
// into literals (hostile ones included), defaults carried over.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "copy_table.h"

using namespace copy_table;

namespace {

using D = Dialect;

// One column type per target: PostgreSQL, SQLite, Snowflake, MySQL, Oracle,
// SQL Server, ODBC, DuckDB, MongoDB.
constexpr std::array<D::Value, 9> kTargets = {D::Postgres, D::Sqlite, D::Snowflake, D::MySql, D::Oracle,
                                              D::MsSql,    D::Odbc,   D::DuckDb,    D::Mongo};
using Row = std::array<std::string_view, 9>;

// Each row gives one source type and the column it should become in nine targets. want is read by
// position against kTargets, so its order must match that array. A row with too few entries still
// compiles: the rest become empty strings and show up as mismatches.
struct TypeCase {
    std::string_view type;
    D::Value source;
    // True when the column is part of a key. The keyed rows want a bounded type where an engine
    // can't key unbounded text: keyed "text" becomes VARCHAR(255) in MySQL, VARCHAR2(1000 CHAR) in
    // Oracle and nvarchar(450) in SQL Server, while unkeyed "geometry" gets LONGTEXT, CLOB and
    // nvarchar(max).
    bool keyed;
    Row want;
};

// The source is never the target in these rows except where marked by the
// same dialect: a source's own column stays as written (trimmed).
TEST(TranslateType, ClassByTarget) {
    // Digits decide much of this table. A signed 64-bit integer has up to 19 digits, hence
    // NUMBER(19) for int8; an unsigned one reaches 20, so it moves to a 20-digit decimal where the
    // target has no unsigned type. Wider decimals are capped to the target's limits: numeric(50,4)
    // becomes 38 digits in Oracle, SQL Server and DuckDB but keeps 50 in MySQL, whose own cap
    // shows in decimal(70,40) turning into DECIMAL(65,30).
    const TypeCase cases[] = {
        {"smallint", D::Postgres, false, {"smallint", "INTEGER", "NUMBER(38,0)", "SMALLINT", "NUMBER(5)", "smallint", "smallint", "SMALLINT", "int"}},
        {"serial", D::Postgres, false, {"serial", "INTEGER", "NUMBER(38,0)", "INT", "NUMBER(10)", "int", "integer", "INTEGER", "int"}},
        {"int8", D::Postgres, false, {"int8", "INTEGER", "NUMBER(38,0)", "BIGINT", "NUMBER(19)", "bigint", "bigint", "BIGINT", "long"}},
        {"bigint unsigned", D::MySql, false, {"numeric(20,0)", "TEXT", "NUMBER(20,0)", "bigint unsigned", "NUMBER(20,0)", "decimal(20,0)", "DECIMAL(20,0)", "DECIMAL(20,0)", "decimal"}},
        {"numeric(50,4)", D::Postgres, false, {"numeric(50,4)", "TEXT", "NUMBER(38,4)", "DECIMAL(50,4)", "NUMBER(38,4)", "decimal(38,4)", "DECIMAL(38,4)", "DECIMAL(38,4)", "decimal"}},
        {"decimal(70,40)", D::Snowflake, false, {"numeric(70,40)", "TEXT", "decimal(70,40)", "DECIMAL(65,30)", "NUMBER(38,40)", "decimal(38,38)", "DECIMAL(38,38)", "DECIMAL(38,38)", "decimal"}},
        // SQLite holds decimals as 64-bit integers or doubles: wider ones stay text.
        {"numeric(15,2)", D::Postgres, false, {"numeric(15,2)", "NUMERIC(15,2)", "NUMBER(15,2)", "DECIMAL(15,2)", "NUMBER(15,2)", "decimal(15,2)", "DECIMAL(15,2)", "DECIMAL(15,2)", "decimal"}},
        {"numeric(16,2)", D::Postgres, false, {"numeric(16,2)", "TEXT", "NUMBER(16,2)", "DECIMAL(16,2)", "NUMBER(16,2)", "decimal(16,2)", "DECIMAL(16,2)", "DECIMAL(16,2)", "decimal"}},
        {"number", D::Oracle, false, {"numeric", "TEXT", "NUMBER(38,10)", "DECIMAL(65,30)", "number", "decimal(38,10)", "DECIMAL(38,10)", "DECIMAL(38,10)", "decimal"}},
        {"money", D::MsSql, false, {"numeric(19,4)", "TEXT", "NUMBER(19,4)", "DECIMAL(19,4)", "NUMBER(19,4)", "money", "DECIMAL(19,4)", "DECIMAL(19,4)", "decimal"}},
        {"real", D::MsSql, false, {"real", "REAL", "FLOAT", "FLOAT", "BINARY_FLOAT", "real", "real", "REAL", "double"}},
        // SQLite's REAL is a double.
        {"REAL", D::Sqlite, false, {"double precision", "REAL", "FLOAT", "DOUBLE", "BINARY_DOUBLE", "float", "double precision", "DOUBLE", "double"}},
        {"float", D::MsSql, false, {"double precision", "REAL", "FLOAT", "DOUBLE", "BINARY_DOUBLE", "float", "double precision", "DOUBLE", "double"}},
        {"boolean", D::Postgres, false, {"boolean", "BOOLEAN", "BOOLEAN", "BOOLEAN", "NUMBER(1)", "bit", "boolean", "BOOLEAN", "bool"}},
        {"date", D::Oracle, false, {"timestamp", "DATETIME", "TIMESTAMP_NTZ", "DATETIME(6)", "date", "datetime2", "timestamp", "TIMESTAMP", "date"}},
        {"date", D::MySql, false, {"date", "DATE", "DATE", "date", "DATE", "date", "date", "DATE", "date"}},
        {"timestamptz", D::Postgres, false, {"timestamptz", "DATETIME", "TIMESTAMP_TZ", "DATETIME(6)", "TIMESTAMP WITH TIME ZONE", "datetimeoffset", "timestamp with time zone", "TIMESTAMPTZ", "date"}},
        // PostgreSQL's own name of a plain timestamp says "without time zone".
        {"timestamp without time zone", D::Postgres, false, {"timestamp without time zone", "DATETIME", "TIMESTAMP_NTZ", "DATETIME(6)", "TIMESTAMP", "datetime2", "timestamp", "TIMESTAMP", "date"}},
        {"time(3) without time zone", D::Postgres, false, {"time(3) without time zone", "TIME", "TIME", "TIME(3)", "VARCHAR2(32)", "time", "time", "TIME", "string"}},
        {"time with time zone", D::Oracle, false, {"time with time zone", "TIME", "TIME", "TIME(6)", "time with time zone", "time", "time with time zone", "TIME", "string"}},
        {"uniqueidentifier", D::MsSql, false, {"uuid", "TEXT", "VARCHAR(36)", "CHAR(36)", "VARCHAR2(36)", "uniqueidentifier", "uuid", "UUID", "string"}},
        {"json", D::MySql, false, {"json", "TEXT", "VARCHAR", "json", "CLOB", "nvarchar(max)", "json", "JSON", "object"}},
        {"jsonb", D::Postgres, false, {"jsonb", "TEXT", "VARCHAR", "JSON", "CLOB", "nvarchar(max)", "jsonb", "JSON", "object"}},
        {"rowversion", D::MsSql, false, {"bytea", "BLOB", "BINARY", "LONGBLOB", "BLOB", "rowversion", "BLOB", "BLOB", "binData"}},
        {"varbinary(16)", D::MsSql, false, {"bytea", "BLOB", "BINARY", "VARBINARY(16)", "RAW(16)", "varbinary(16)", "VARBINARY(16)", "BLOB", "binData"}},
        {"varbinary(max)", D::MsSql, false, {"bytea", "BLOB", "BINARY", "LONGBLOB", "BLOB", "varbinary(max)", "BLOB", "BLOB", "binData"}},
        {"binary(9000)", D::Snowflake, false, {"bytea", "BLOB", "binary(9000)", "VARBINARY(9000)", "BLOB", "varbinary(max)", "VARBINARY(9000)", "BLOB", "binData"}},
        {"char(10)", D::Postgres, false, {"char(10)", "TEXT", "VARCHAR(10)", "CHAR(10)", "CHAR(10 CHAR)", "nchar(10)", "VARCHAR(10)", "VARCHAR", "string"}},
        {"char(3000)", D::Postgres, false, {"char(3000)", "TEXT", "VARCHAR(3000)", "VARCHAR(3000)", "VARCHAR2(3000 CHAR)", "nchar(3000)", "VARCHAR(3000)", "VARCHAR", "string"}},
        {"varchar(5000)", D::Postgres, false, {"varchar(5000)", "TEXT", "VARCHAR(5000)", "VARCHAR(5000)", "CLOB", "nvarchar(max)", "VARCHAR(5000)", "VARCHAR", "string"}},
        {"varchar(20000)", D::Postgres, true, {"varchar(20000)", "TEXT", "VARCHAR(20000)", "VARCHAR(255)", "VARCHAR2(1000 CHAR)", "nvarchar(450)", "VARCHAR(20000)", "VARCHAR", "string"}},
        {"nvarchar(max)", D::MsSql, false, {"text", "TEXT", "VARCHAR", "LONGTEXT", "CLOB", "nvarchar(max)", "VARCHAR(4000)", "VARCHAR", "string"}},
        {"text", D::Postgres, true, {"text", "TEXT", "VARCHAR", "VARCHAR(255)", "VARCHAR2(1000 CHAR)", "nvarchar(450)", "VARCHAR(255)", "VARCHAR", "string"}},
        {"geometry", D::Postgres, false, {"geometry", "TEXT", "VARCHAR", "LONGTEXT", "CLOB", "nvarchar(max)", "VARCHAR(4000)", "VARCHAR", "string"}},
    };
    // EXPECT rather than ASSERT lets the loops go on after a mismatch, so one run reports all
    // wrong pairs, each named by its source and target.
    for (const auto& c : cases)
        for (std::size_t i = 0; i < kTargets.size(); ++i)
            EXPECT_EQ(translate_type(c.type, c.source, kTargets[i], c.keyed), c.want[i])
                << c.type << " from " << D(c.source).name() << " to " << D(kTargets[i]).name();
}

// The same words can mean different sizes in different engines, so these rows fix the source and
// look at the width that comes out, along with a few types peculiar to one source.
TEST(TranslateType, IntegerSizesAndSourceRules) {
    struct Case {
        std::string_view type;
        D::Value source, target;
        std::string_view want;
    };
    // A NUMBER's digits pick the smallest integer that holds them: four digits reach 9999 and fit
    // a smallint, nine reach 999,999,999 and fit an integer, ten pass 2,147,483,647 and need a
    // bigint, and 25 stay numeric. Snowflake's NUMBER(38,0) is what its plain integers are stored
    // as, so it becomes bigint, while Oracle's stays a 38-digit numeric. SQLite integers are
    // 64-bit whatever their name, so its smallint widens. Mongo unions take the widest member and
    // ignore null.
    const Case cases[] = {
        {"number(10)", D::Oracle, D::Postgres, "bigint"},
        {"number(4)", D::Oracle, D::Postgres, "smallint"},
        {"number(9)", D::Oracle, D::Postgres, "integer"},
        {"number(25)", D::Oracle, D::Postgres, "numeric(25,0)"},
        {"number(45)", D::Oracle, D::MySql, "DECIMAL(38,0)"},
        {"NUMBER(38,0)", D::Snowflake, D::Postgres, "bigint"},
        {"NUMBER(38,0)", D::Oracle, D::Postgres, "numeric(38,0)"},
        {"int unsigned", D::MySql, D::Postgres, "bigint"},
        {"tinyint", D::MySql, D::Postgres, "smallint"},
        {"tinyint(1)", D::MySql, D::Postgres, "boolean"},
        {"INTEGER", D::Sqlite, D::Postgres, "bigint"},
        {"smallint", D::Sqlite, D::MySql, "BIGINT"},
        {"  weird type(3)  ", D::Postgres, D::Postgres, "weird type(3)"},
        {"int|long", D::Mongo, D::Postgres, "bigint"},
        {"objectId", D::Mongo, D::MySql, "VARCHAR(24)"},
        {"date|null", D::Mongo, D::MsSql, "datetimeoffset"},
    };
    // None of these types carries an identity word, so passing them through strip_identity first
    // must not alter the translation.
    for (const auto& c : cases)
        EXPECT_EQ(translate_type(strip_identity(c.type), c.source, c.target, false), c.want)
            << c.type << " from " << D(c.source).name() << " to " << D(c.target).name();
    // The word is matched in either case and goes together with the spaces around it.
    EXPECT_EQ(strip_identity("int IDENTITY "), "int");
    // With nothing before it, the word is itself the type name; stripping it would leave an empty
    // type.
    EXPECT_EQ(strip_identity("identity"), "identity");
    // The extra parentheses around IntSize{3, 30} are needed: the preprocessor doesn't treat
    // braces as grouping, so the comma inside would split the macro's arguments. The 30 is the
    // digit count read from decimal(30).
    EXPECT_EQ((int_size("decimal(30)", D::Postgres)), (IntSize{3, 30}));
}

// A name written wholly in its source's default case is turned into the target's default case, so
// it can still be used unquoted after the copy. A mixed-case name must have been quoted on purpose
// and keeps its spelling.
TEST(FoldName, BetweenFoldingRules) {
    struct Case {
        std::string_view name;
        D::Value source, target;
        std::string_view want;
    };
    // PostgreSQL folds unquoted names to lower case, Oracle and Snowflake to upper. So order_id
    // turns into ORDER_ID on the way to Oracle and back again, CUSTOMER is left alone between two
    // upper-case engines, and OrderId passes through. The rows with Ä and É need folding that
    // knows letters beyond ASCII; a byte-wise fold would give a half-changed name.
    const Case cases[] = {
        {"order_id", D::Postgres, D::Oracle, "ORDER_ID"},  {"OrderId", D::Postgres, D::Oracle, "OrderId"},
        {"id", D::MySql, D::Snowflake, "ID"},              {"ORDER_ID", D::Oracle, D::Postgres, "order_id"},
        {"CUSTOMER", D::Oracle, D::Snowflake, "CUSTOMER"}, {"Name", D::Snowflake, D::MySql, "Name"},
        {"ärger_id", D::Postgres, D::Oracle, "ÄRGER_ID"}, {"ÉTÉ", D::Oracle, D::DuckDb, "été"},
        {"id", D::Postgres, D::Postgres, "id"},
    };
    for (const auto& c : cases) EXPECT_EQ(fold_name(c.name, c.source, c.target), c.want) << c.name;
}

// ---- literals ----

struct LitCase {
    // The source's and the target's class both matter: hex digits read from a binary column become
    // a byte literal for a binary target, but for a text target the same digits are a quoted
    // string.
    D::Value target;
    Class target_class;
    std::string_view target_type;
    std::string_view value;
    Class source_class;
    std::string_view want;
};

TEST(LiteralTyped, ByClassAndTarget) {
    using C = Class;
    // Numbers go bare only if they are plain numbers, so "1 OR 1=1", "1,5" and NaN end up quoted.
    // An Oracle DATE also holds a time of day: midnight gives a DATE literal, 08:00 a TIMESTAMP
    // one so the hours survive. Zoned values for MySQL are moved to UTC: 02:00 at +05 is 21:00 the
    // day before, and 2024 being a leap year that day is 29 February. JSON for MySQL goes as hex
    // because a backslash is an escape in its strings, and _utf8mb4 marks the bytes as text, since
    // JSON columns refuse binary strings.
    const LitCase cases[] = {
        {D::MsSql, C::Binary, "varbinary(10)", "0aFF", C::Binary, "0x0aFF"},
        {D::MySql, C::Binary, "BLOB", "0aFF", C::Binary, "X'0aFF'"},
        {D::Postgres, C::Binary, "bytea", "0aFF", C::Binary, "decode('0aFF', 'hex')"},
        {D::DuckDb, C::Binary, "BLOB", "0aFF", C::Binary, "from_hex('0aFF')"},
        {D::Oracle, C::Binary, "RAW(2)", "0aFF", C::Binary, "HEXTORAW('0aFF')"},
        {D::Snowflake, C::Binary, "BINARY", "0aFF", C::Binary, "TO_BINARY('0aFF', 'HEX')"},
        {D::Postgres, C::Text, "text", "0aFF", C::Binary, "'0aFF'"},
        {D::Postgres, C::OtherNumber, "numeric", " 12.50 ", C::OtherNumber, "12.50"},
        {D::Postgres, C::OtherNumber, "numeric", "1,5", C::Text, "'1,5'"},
        {D::MySql, C::OtherNumber, "DOUBLE", "NaN", C::OtherNumber, "'NaN'"},
        {D::MySql, C::OtherNumber, "DOUBLE", "inf", C::OtherNumber, "'inf'"},
        {D::Postgres, C::Integer, "bigint", "1 OR 1=1", C::Text, "'1 OR 1=1'"},
        {D::Postgres, C::Integer, "integer", "t", C::Boolean, "1"},
        {D::MsSql, C::Boolean, "bit", "yes", C::Text, "1"},
        {D::Postgres, C::Boolean, "boolean", " YES", C::Text, "TRUE"},
        {D::Oracle, C::Boolean, "NUMBER(1)", "off", C::Text, "0"},
        {D::Oracle, C::DateTime, "DATE", "2024-03-01 00:00:00", C::DateTime, "TIMESTAMP '2024-03-01 00:00:00'"},
        {D::Oracle, C::Date, "DATE", "2024-03-01 00:00:00", C::DateTime, "DATE '2024-03-01'"},
        {D::Oracle, C::Date, "DATE", "2024-03-01 08:00:00", C::DateTime, "TIMESTAMP '2024-03-01 08:00:00'"},
        {D::Oracle, C::DateTime, "TIMESTAMP WITH TIME ZONE", "2024-03-01T10:20:30Z", C::DateTime,
         "TIMESTAMP '2024-03-01 10:20:30 +00:00'"},
        {D::MsSql, C::DateTime, "datetime", "2024-03-01T10:20:30.123456+02:00", C::DateTime, "'2024-03-01T10:20:30.123'"},
        {D::MsSql, C::DateTime, "datetimeoffset", "2024-03-01T10:20:30.123456+02:00", C::DateTime,
         "'2024-03-01T10:20:30.123456+02:00'"},
        {D::MsSql, C::DateTime, "smalldatetime", "2024-03-01 10:20:30.5", C::DateTime, "'2024-03-01T10:20:30'"},
        {D::MsSql, C::Date, "date", "2024-03-01 10:20", C::DateTime, "'2024-03-01'"},
        // DATETIME holds no zone: the same instant in UTC, across a day too.
        {D::MySql, C::DateTime, "DATETIME(6)", "2024-03-01 10:20:30.5+05:30", C::DateTime, "'2024-03-01 04:50:30.5'"},
        {D::MySql, C::DateTime, "DATETIME(6)", "2024-03-01 02:00:00+05", C::DateTime, "'2024-02-29 21:00:00'"},
        {D::MySql, C::DateTime, "DATETIME(6)", "2024-12-31 22:30:00-02:00", C::DateTime, "'2025-01-01 00:30:00'"},
        {D::MySql, C::DateTime, "DATETIME(6)", "2024-03-01 10:20:30", C::DateTime, "'2024-03-01 10:20:30'"},
        {D::MySql, C::Date, "DATE", "2024-03-01T10:20:30", C::DateTime, "'2024-03-01'"},
        // So do PostgreSQL's and DuckDB's plain timestamps; the zoned types keep the zone.
        {D::Postgres, C::DateTime, "timestamp", "2024-03-01 10:20:30.5+05:30", C::DateTime, "'2024-03-01 04:50:30.5'"},
        {D::Postgres, C::DateTime, "timestamp with time zone", "2024-03-01 10:20:30.5+05:30", C::DateTime,
         "'2024-03-01 10:20:30.5+05:30'"},
        {D::DuckDb, C::DateTime, "TIMESTAMP", "2024-03-01T01:20:30Z", C::Text, "'2024-03-01 01:20:30'"},
        {D::DuckDb, C::DateTime, "TIMESTAMPTZ", "2024-03-01T01:20:30Z", C::Text, "'2024-03-01T01:20:30Z'"},
        {D::Postgres, C::Date, "date", "2024-03-01 10:00", C::Date, "'2024-03-01 10:00'"},
        {D::DuckDb, C::DateTime, "TIMESTAMP", "not a date", C::Text, "'not a date'"},
        {D::Sqlite, C::DateTime, "DATETIME", "2024-03-01T10:20:30Z", C::DateTime, "'2024-03-01T10:20:30Z'"},
        {D::Snowflake, C::Date, "DATE", "2024-03-01", C::Date, "'2024-03-01'"},
        {D::MsSql, C::Text, "nvarchar(10)", "Zoë's", C::Text, "N'Zoë''s'"},
        {D::MySql, C::Json, "JSON", "{\"a\":\"\\\\\"}", C::Json, "_utf8mb4 X'7B2261223A225C5C227D'"},
    };
    for (const auto& c : cases) {
        auto got = literal_typed(c.target, c.target_class, c.target_type, c.value, c.source_class);
        // ASSERT, since the next check dereferences the result, which holds no literal after a
        // refusal. It ends the whole test, so later rows aren't run.
        ASSERT_TRUE(got) << c.value << ": " << got.error();
        EXPECT_EQ(*got, c.want) << c.value << " to " << D(c.target).name() << " " << c.target_type;
    }
}

// A value that can't be read as the target's class gives an error with the value quoted in it, not
// a guess. These calls read error() directly, which presumes the call did fail.
TEST(LiteralTyped, Refusals) {
    // The g is no hex digit, and three digits don't make whole bytes either.
    EXPECT_EQ(literal_typed(D::Postgres, Class::Binary, "bytea", "0ag", Class::Binary).error(),
              "\u201c0ag\u201d isn't binary data");
    EXPECT_EQ(literal_typed(D::Postgres, Class::Boolean, "boolean", "maybe", Class::Text).error(),
              "\u201cmaybe\u201d isn't true or false");
    // The value in the message is cut to 40 characters, not bytes.
    std::string long_value(30, 'x');
    // é takes two bytes in UTF-8, so characters and bytes part ways here. The 30 x and ten é that
    // are kept make 40 characters but 50 bytes; a cut at 40 bytes would keep five é.
    long_value += "ééééééééééééééé";
    EXPECT_EQ(literal_typed(D::MySql, Class::Boolean, "BOOLEAN", long_value, Class::Text).error(),
              "\u201c" + std::string(30, 'x') + "éééééééééé\u201d isn't true or false");
}

// A number the target's column would round (or SQLite would turn into a
// double that loses digits) is refused, in the literal and in the bulk
// path's cell alike; one it holds exactly goes bare.
TEST(LiteralTyped, NumbersTheColumnCantHoldExactlyAreRefused) {
    struct Case {
        D::Value target;
        std::string_view type, value;
        // Whether the column can keep the value without losing a digit. It selects which half of
        // the loop below checks the row.
        bool holds;
    };
    // DECIMAL(38,10) leaves 38 - 10 = 28 digits before the point, so 29 nines don't fit, and a
    // value with 12 decimals doesn't either, while ten decimals do. What counts is the number, not
    // its spelling: 2e3 is the whole number 2000 and fits a bigint. SQLite integers end at
    // 9223372036854775807, which is 2^63 - 1, and doubles hold whole numbers exactly up to 2^53,
    // about 9.0e15, so 12345678901234567.5 would lose its half in a NUMERIC column.
    const Case cases[] = {
        {D::DuckDb, "DECIMAL(38,10)", "1e-20", false},
        {D::DuckDb, "DECIMAL(38,10)", "-0.000000000001", false},
        {D::DuckDb, "DECIMAL(38,10)", "-0.0000000001", true},
        {D::DuckDb, "DECIMAL(38,10)", "12345678901234567.5", true},
        {D::DuckDb, "DECIMAL(38,10)", "1.50000000000000000000", true},  // trailing zeros are no digits
        {D::DuckDb, "DECIMAL(38,10)", "99999999999999999999999999999", false},  // 29 whole digits
        {D::DuckDb, "DECIMAL", "1.2345", false},  // DuckDB's own default is (18,3)
        {D::MySql, "DECIMAL(65,30)", "1e-31", false},
        {D::MySql, "DECIMAL(5,2)", "999.999", false},
        {D::MySql, "DECIMAL(5,2)", "999.99", true},
        {D::Postgres, "numeric(10,2)", "1.005", false},
        {D::Postgres, "numeric", "1e-30", true},  // holds any number of digits
        {D::Postgres, "integer", "1.5", false},
        {D::Postgres, "bigint", "2e3", true},
        {D::Oracle, "NUMBER(19)", "12.5", false},
        {D::Sqlite, "INTEGER", "9223372036854775807", true},
        {D::Sqlite, "INTEGER", "9223372036854775808", false},
        {D::Sqlite, "INTEGER", "-9223372036854775808", true},
        {D::Sqlite, "NUMERIC", "99999999999999999999", false},
        {D::Sqlite, "NUMERIC", "12345678901234567.5", false},
        {D::Sqlite, "NUMERIC(10,2)", "0.25", true},
        {D::Sqlite, "REAL", "12345678901234567.5", true},  // a double column takes what a double holds
        {D::DuckDb, "DOUBLE", "1e-20", true},
    };
    for (const auto& c : cases) {
        // The class is worked out from the target's type text, so a row can't pair a type with a
        // class that doesn't belong to it.
        const Class cls = mock_data::class_of(c.type);
        auto lit = literal_typed(c.target, cls, c.type, c.value, Class::OtherNumber);
        // The same value goes down the bulk path. Both paths have to agree, or a copy could
        // succeed or fail depending on how its rows are sent.
        auto cell = cell_typed(c.target, cls, c.type, c.value, Class::OtherNumber);
        const std::string where = std::string(c.value) + " into " + std::string(c.type);
        if (c.holds) {
            ASSERT_TRUE(lit) << where << ": " << lit.error();
            // The digits come out just as they came in, so 2e3 isn't expanded and trailing zeros
            // aren't dropped.
            EXPECT_EQ(*lit, c.value) << where;
            ASSERT_TRUE(cell) << where;
            // Two layers are opened here: the check above asks whether the conversion succeeded,
            // this one whether it produced a cell at all. Both must hold before kind can be read.
            ASSERT_TRUE(*cell) << where;
            EXPECT_EQ((*cell)->kind, db::Cell::Kind::Number) << where;
        } else {
            ASSERT_FALSE(lit) << where;
            EXPECT_EQ(lit.error(), "\u201c" + std::string(c.value) + "\u201d can't be stored exactly as " +
                                       std::string(c.type) + "; give the column a type that holds it");
            // A refusal has to be a real error here, not an empty cell, which would slip through
            // as missing data.
            ASSERT_FALSE(cell) << where;
            EXPECT_EQ(cell.error(), lit.error());
        }
    }
}

// MySQL's DATETIME(n) and TIME(n) take the source's digits of a second
// (up to 6); a value with more than the column keeps is refused, never
// rounded.
TEST(LiteralTyped, FractionsOfASecondMySqlWouldRound) {
    // The digits of a second carry over from the source type and are capped at MySQL's 6, so
    // datetime2(7) becomes DATETIME(6). An explicit 0 gives a bare DATETIME, which in MySQL keeps
    // whole seconds. A source type that names no digits, like SQLite's DATETIME, gets all 6, so
    // that nothing is cut.
    EXPECT_EQ(translate_type("timestamp(3)", D::Postgres, D::MySql, false), "DATETIME(3)");
    EXPECT_EQ(translate_type("timestamp(0) with time zone", D::Postgres, D::MySql, false), "DATETIME");
    EXPECT_EQ(translate_type("datetime2(7)", D::MsSql, D::MySql, false), "DATETIME(6)");
    EXPECT_EQ(translate_type("time(2)", D::Postgres, D::MySql, false), "TIME(2)");
    EXPECT_EQ(translate_type("DATETIME", D::Sqlite, D::MySql, false), "DATETIME(6)");
    struct Case {
        Class cls;
        std::string_view type, value;
        bool holds;
    };
    // Trailing zeros don't count: .1230 has three digits that matter and fits DATETIME(3), while
    // .1234 has four and doesn't. The 23:59:59 rows show why rounding is refused: MySQL would
    // round .5 in a bare DATETIME up to midnight of the next day, changing the date as well.
    const Case cases[] = {
        {Class::DateTime, "DATETIME(3)", "2024-01-05 23:59:59.123", true},
        {Class::DateTime, "DATETIME(3)", "2024-01-05 23:59:59.1230", true},
        {Class::DateTime, "DATETIME(3)", "2024-01-05 23:59:59.1234", false},
        {Class::DateTime, "DATETIME", "2024-01-05 23:59:59.5", false},
        {Class::DateTime, "DATETIME", "2024-01-05T23:59:59Z", true},
        {Class::DateTime, "TIMESTAMP(6)", "2024-01-05 23:59:59.1234567", false},
        {Class::Time, "TIME(2)", "10:20:30.45", true},
        {Class::Time, "TIME", "10:20:30.45", false},
    };
    for (const auto& c : cases) {
        auto lit = literal_typed(D::MySql, c.cls, c.type, c.value, Class::DateTime);
        EXPECT_EQ(lit.has_value(), c.holds) << c.value << " into " << c.type;
        // Testing lit again keeps error() from being read on a success; the line above has already
        // reported such a mismatch.
        if (!c.holds && !lit)
            EXPECT_EQ(lit.error(), "\u201c" + std::string(c.value) + "\u201d has more digits of a second than " +
                                       std::string(c.type) + " keeps; give the column a type that holds them");
    }
}

// A date, time or zone that carries anything but its own characters is no
// timestamp: the value is written as one string literal, never spliced.
TEST(LiteralTyped, HostileDatesBecomeStrings) {
    // The stray quote or backslash sits in a different part in most rows: the time, the offset's
    // hours or minutes, the month, the year. The last row has no quote at all, but a second
    // fraction is no time either.
    const std::string_view values[] = {
        "2024-03-01 10:00', (SELECT 1)) -- ",
        "2024-03-01 10:00:00+05:3'0",
        "2024-03-01 10:00:00+0'30",
        "2024-03-01T10'00:00Z",
        "2024-03-01 10:00:00\\' Z",
        "2024-0'-01 10:00:00",
        "2'24-03-01",
        "2024-03-01 10:00:00.5.5",
    };
    for (auto v : values) {
        // This is the gate the rest depends on: once the split fails, there are no date, time or
        // zone parts to build a typed literal from.
        EXPECT_FALSE(split_timestamp(v)) << v;
        for (D::Value t : {D::MySql, D::Oracle, D::MsSql}) {
            D d = t;
            // The three types reach different literal forms for a good value: a bare date, a
            // timestamp with its zone, and SQL Server's T-separated form. For these values all
            // three must fall back to the dialect's own quoting, and the call must still succeed,
            // as the result is dereferenced.
            for (auto [cls, type] : {std::pair{Class::Date, "DATE"}, std::pair{Class::DateTime, "TIMESTAMP WITH TIME ZONE"},
                                     std::pair{Class::DateTime, "datetime"}})
                EXPECT_EQ(*literal_typed(d, cls, type, v, Class::DateTime), d.string_literal(v)) << v;
        }
    }
}

TEST(SplitTimestamp, Shapes) {
    struct Case {
        std::string_view value;
        // Date, time and zone in that order, with an empty zone when none was given. No value at
        // all means the text isn't a timestamp.
        std::optional<Split> want;
    };
    // A missing time becomes 00:00:00, even after a dangling T. Offsets are brought to one shape,
    // so +0530 gives +05:30, -07 gives -07:00 and Z gives +00:00. The word UTC is accepted but
    // leaves the zone empty. Outer spaces are ignored, while a date without dashes, or with
    // slashes, is turned down.
    const Case cases[] = {
        {"2024-03-01", Split{"2024-03-01", "00:00:00", {}}},
        {"2024-03-01T", Split{"2024-03-01", "00:00:00", {}}},
        {"2024-03-01T10:20:30Z", Split{"2024-03-01", "10:20:30", "+00:00"}},
        {"2024-03-01 10:20:30.5+0530", Split{"2024-03-01", "10:20:30.5", "+05:30"}},
        {"2024-03-01 10:20:30 UTC", Split{"2024-03-01", "10:20:30", {}}},
        {"2024-03-01 10:20:30-07", Split{"2024-03-01", "10:20:30", "-07:00"}},
        {" 2024-03-01 10:20:30 -03:30 ", Split{"2024-03-01", "10:20:30", "-03:30"}},
        {"2024-03-01 10:20:30+ab", std::nullopt},
        {"20240301", std::nullopt},
        {"2024/03/01", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(split_timestamp(c.value), c.want) << c.value;
}

// Oracle limits a string literal to 4000 bytes by default, and a UTF-8 character can take four, so
// pieces of 1000 characters fit whatever they hold. Longer text is joined from TO_CLOB pieces.
TEST(TextLiteral, OracleClobPieces) {
    D ora = D::Oracle;
    // 1000 + 1000 + 499 + 1 makes 2500 characters, hence pieces of 1000, 1000 and 500. The é at
    // the end must stay whole.
    std::string s = std::string(1000, 'a') + std::string(1000, 'b') + std::string(499, 'c') + "é";
    EXPECT_EQ(text_literal(ora, s), "TO_CLOB('" + std::string(1000, 'a') + "') || TO_CLOB('" + std::string(1000, 'b') +
                                        "') || TO_CLOB('" + std::string(499, 'c') + "é')");
    // Exactly 1000 characters but 1001 bytes: still one plain literal, which shows that the limit
    // is counted in characters.
    std::string k(999, 'x');
    k += "é";
    EXPECT_EQ(text_literal(ora, k), "'" + k + "'");
    // Engines without that limit get the long text in one piece.
    EXPECT_EQ(text_literal(D::Postgres, s), "'" + s + "'");
}

// A default is carried over only when the target can express it; no value means the new column is
// created without one.
TEST(TranslateDefault, Cases) {
    using C = Class;
    struct Case {
        std::string_view def;
        D::Value source, target;
        Class cls;
        std::optional<std::string> want;
    };
    // Within one dialect a default stays as written, cast included, but a sequence call is dropped
    // even there, because the sequence belongs to the source table. Between dialects the casts,
    // outer parentheses and N prefix come off: (N'it''s') becomes 'it''s'. 'a' || 'b' starts and
    // ends with a quote yet isn't one literal, and || means OR in MySQL by default, so it is
    // dropped. MySQL takes CURRENT_TIMESTAMP as a default for DATETIME but not for DATE, hence the
    // two results for now().
    const Case cases[] = {
        {"nextval('t_id_seq'::regclass)", D::Postgres, D::Postgres, C::Integer, std::nullopt},
        {"\"ISEQ$$_1234\".nextval", D::Oracle, D::Postgres, C::Integer, std::nullopt},
        {"'abc'::character varying", D::Postgres, D::MySql, C::Text, "'abc'"},
        {"'abc'::character varying", D::Postgres, D::Postgres, C::Text, "'abc'::character varying"},
        {"('x')", D::MsSql, D::Postgres, C::Text, "'x'"},
        {"(N'it''s')", D::MsSql, D::Oracle, C::Text, "'it''s'"},
        {"'a' || 'b'", D::Postgres, D::MySql, C::Text, std::nullopt},
        {"'open", D::Postgres, D::MySql, C::Text, std::nullopt},
        {"now()", D::Postgres, D::MySql, C::DateTime, "CURRENT_TIMESTAMP"},
        {"now()", D::Postgres, D::MySql, C::Date, std::nullopt},
        {"current_timestamp(3)", D::MySql, D::Postgres, C::DateTime, "CURRENT_TIMESTAMP"},
        {"(getdate())", D::MsSql, D::Postgres, C::DateTime, "CURRENT_TIMESTAMP"},
        {"CURRENT_DATE", D::Postgres, D::MySql, C::Date, std::nullopt},
        {"CURRENT_DATE", D::Postgres, D::Oracle, C::Date, "CURRENT_DATE"},
        {"((0))", D::MsSql, D::Postgres, C::Integer, "0"},
        {"NULL", D::Postgres, D::MySql, C::Text, std::nullopt},
        {"NULL::character varying", D::Postgres, D::MySql, C::Text, std::nullopt},
        {"true", D::Postgres, D::MsSql, C::Boolean, "1"},
        {"5", D::Postgres, D::Postgres, C::Boolean, "5"},
        {"5", D::MySql, D::Postgres, C::Boolean, std::nullopt},
        {"1", D::MySql, D::Postgres, C::Boolean, "TRUE"},
        {"'2024-01-02'::date", D::Postgres, D::Oracle, C::Date, "DATE '2024-01-02'"},
        {"gen_random_uuid()", D::Postgres, D::DuckDb, C::Uuid, std::nullopt},
        {"  ", D::Postgres, D::MySql, C::Text, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate_default(c.def, c.source, c.target, c.cls), c.want) << c.def;
}

// Binary columns are read as hex text by the source engine itself, the form that literal_typed
// takes for the Binary class. Other columns are read by name alone.
TEST(ReadExpr, BinaryColumnsAsHex) {
    struct Case {
        D::Value d;
        std::string_view type, want;
    };
    // hex() of NULL is an empty string in SQLite, so the CASE keeps NULL apart from an empty blob.
    // Oracle's BLOB is read through its first 2000 bytes, which make 4000 hex digits, the usual
    // limit of a VARCHAR2 in SQL. Style 2 in SQL Server's CONVERT gives hex without a leading 0x.
    // ODBC has no hex function common to its drivers, so the column is left as it is.
    const Case cases[] = {
        {D::Postgres, "bytea", "encode(doc, 'hex')"},
        {D::Snowflake, "BINARY", "TO_VARCHAR(DOC, 'HEX')"},
        {D::Oracle, "BLOB", "RAWTOHEX(DBMS_LOB.SUBSTR(DOC, 2000, 1))"},
        {D::Oracle, "RAW(16)", "RAWTOHEX(DOC)"},
        {D::MsSql, "rowversion", "CONVERT(varchar(max), doc, 2)"},
        {D::MySql, "longblob", "hex(`doc`)"},
        {D::Sqlite, "blob", "CASE WHEN doc IS NULL THEN NULL ELSE hex(doc) END"},
        {D::Odbc, "blob", "\"doc\""},
        {D::Postgres, "text", "doc"},
    };
    for (const auto& c : cases) {
        // Snowflake and Oracle fold unquoted names to upper case, so DOC is the spelling that
        // needs no quotes there, as the rows above expect.
        std::string name = c.d == D::Snowflake || c.d == D::Oracle ? "DOC" : "doc";
        EXPECT_EQ(read_expr(c.d, name, c.type), c.want);
    }
    // In SQL Server timestamp is an old name for rowversion, an 8-byte counter and no date at all,
    // so the class depends on the dialect and not on the word alone.
    EXPECT_EQ(read_class(D::MsSql, "timestamp"), Class::Binary);
    // Oracle's DATE carries hours, minutes and seconds; reading it as a plain date would lose
    // them.
    EXPECT_EQ(read_class(D::Oracle, "DATE"), Class::DateTime);
    EXPECT_EQ(read_class(D::Postgres, "timestamp"), Class::DateTime);
}

}  // namespace
