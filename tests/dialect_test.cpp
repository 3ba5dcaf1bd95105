/*
 * Pins the exact text that each dialect writes, from single names up to whole conditions and row
 * queries. The pieces build on one another: quoted names go into qualified ones, those into the
 * row templates, and literals into the conditions that find a value again. A condition that can't
 * be exact has to come back as an error, because an edit relies on it to hit the right row. The
 * tests share no state, and most are tables of inputs and expected text, so a new rule usually
 * means a new line in a table.
 */
#include "dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/result.h"

using db::ValueKind;

namespace {

TEST(Dialect, ByteValuesAndNames) {
    // The dialect is kept to a single byte, so it stays cheap to pass by value.
    static_assert(sizeof(Dialect) == 1);
    // Listed in numeric order, as the position in the list is the expected value.
    const std::vector<std::pair<Dialect, std::string_view>> all = {
        {Dialect::Postgres, "Postgres"}, {Dialect::Sqlite, "Sqlite"}, {Dialect::Snowflake, "Snowflake"},
        {Dialect::MySql, "MySql"},       {Dialect::Oracle, "Oracle"}, {Dialect::MsSql, "MsSql"},
        {Dialect::Odbc, "Odbc"},         {Dialect::DuckDb, "DuckDb"}, {Dialect::Mongo, "Mongo"},
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Postgres must be 0 and Mongo 8. A dialect inserted in the middle would shift those
        // behind it and fail here.
        EXPECT_EQ(static_cast<int>(all[i].first.value), static_cast<int>(i));
        EXPECT_EQ(to_string(all[i].first), all[i].second);
    }
}

// A name as the database stores it and how it must be written in a statement.
struct QuoteCase {
    Dialect d;
    std::string name;
    std::string want;
};

// A name stays bare just where the dialect would read it back unchanged: its characters are
// allowed, its case survives folding and it isn't a reserved word. Otherwise it is quoted.
TEST(Dialect, QuoteIdent) {
    // Postgres folds bare names to lower case, so Name needs quotes; Oracle and Snowflake fold to
    // upper, so emp and my_col do. A quote inside a name is doubled, as in a]b giving [a]]b],
    // except for Mongo, which puts a backslash before it. Odbc quotes even a plain name, since the
    // database behind it isn't known. An empty name still gives a pair of quotes.
    const std::vector<QuoteCase> cases = {
        {Dialect::Postgres, "order", "\"order\""},
        {Dialect::Postgres, "user", "\"user\""},
        {Dialect::Postgres, "Name", "\"Name\""},
        {Dialect::Postgres, "order_id", "order_id"},
        {Dialect::Postgres, "_x1", "_x1"},
        {Dialect::Postgres, "1x", "\"1x\""},
        {Dialect::Postgres, "a b", "\"a b\""},
        {Dialect::Postgres, "a-b", "\"a-b\""},
        {Dialect::Postgres, "straße", "\"straße\""},
        {Dialect::Postgres, "", "\"\""},
        {Dialect::Postgres, "say \"hi\"", "\"say \"\"hi\"\"\""},
        {Dialect::Snowflake, "ORDER", "\"ORDER\""},
        {Dialect::Snowflake, "MY$COL", "MY$COL"},
        {Dialect::Snowflake, "my_col", "\"my_col\""},
        {Dialect::DuckDb, "MyCol", "MyCol"},
        {Dialect::DuckDb, "Select", "\"Select\""},
        {Dialect::Sqlite, "Index", "\"Index\""},
        {Dialect::Sqlite, "users", "users"},
        {Dialect::Sqlite, "a\"b", "\"a\"\"b\""},
        {Dialect::MySql, "a$b", "a$b"},
        {Dialect::MySql, "key", "`key`"},
        {Dialect::MySql, "a`b", "`a``b`"},
        {Dialect::MySql, "", "``"},
        {Dialect::Oracle, "ROWID", "\"ROWID\""},
        {Dialect::Oracle, "DATE", "\"DATE\""},
        {Dialect::Oracle, "EMP#1", "EMP#1"},
        {Dialect::Oracle, "emp", "\"emp\""},
        {Dialect::Oracle, "_X", "\"_X\""},
        {Dialect::Oracle, "A\"B", "\"A\"\"B\""},
        {Dialect::MsSql, "a]b", "[a]]b]"},
        {Dialect::MsSql, "Top", "[Top]"},
        {Dialect::MsSql, "t@x#1", "t@x#1"},
        {Dialect::MsSql, "a b", "[a b]"},
        {Dialect::MsSql, "", "[]"},
        {Dialect::Odbc, "plain", "\"plain\""},
        {Dialect::Odbc, "x\"y", "\"x\"\"y\""},
        {Dialect::Mongo, "orders", "orders"},
        {Dialect::Mongo, "$ünïcode_1", "$ünïcode_1"},
        {Dialect::Mongo, "a.b", "\"a.b\""},
        {Dialect::Mongo, "1a", "\"1a\""},
        {Dialect::Mongo, "", "\"\""},
        {Dialect::Mongo, "q\"t", "\"q\\\"t\""},
        // The ends of each reserved list, any case, and names longer than any reserved word.
        {Dialect::Postgres, "all", "\"all\""},
        {Dialect::Postgres, "with", "\"with\""},
        {Dialect::Postgres, "withx", "withx"},
        {Dialect::DuckDb, "WITH", "\"WITH\""},
        {Dialect::Sqlite, "WITHOUT", "\"WITHOUT\""},
        {Dialect::Sqlite, "Abort", "\"Abort\""},
        {Dialect::MySql, "WITH", "`WITH`"},
        {Dialect::MySql, "Add", "`Add`"},
        {Dialect::Oracle, "ACCESS", "\"ACCESS\""},
        {Dialect::Oracle, "WITH", "\"WITH\""},
        {Dialect::Oracle, "WITHX", "WITHX"},
        {Dialect::MsSql, "SemanticKeyPhraseTable", "[SemanticKeyPhraseTable]"},
        {Dialect::MsSql, "WriteText", "[WriteText]"},
        {Dialect::Snowflake, "A_NAME_LONGER_THAN_THIRTY_TWO_CHARACTERS", "A_NAME_LONGER_THAN_THIRTY_TWO_CHARACTERS"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.d.quote_ident(c.name), c.want) << c.d.name() << " " << c.name;
}

// The two parts are quoted separately, so public stays bare beside a quoted Order.
TEST(Dialect, Qualified) {
    EXPECT_EQ(Dialect(Dialect::Postgres).qualified("public", "Order"), "public.\"Order\"");
    // An empty schema isn't dropped here; it is written as an empty quoted name. Odbc, below,
    // leaves it out.
    EXPECT_EQ(Dialect(Dialect::Postgres).qualified("", "t"), "\"\".t");
    EXPECT_EQ(Dialect(Dialect::MsSql).qualified("dbo", "my table"), "dbo.[my table]");
    // (default) is a placeholder and not a real schema, so it is left out like an empty one.
    EXPECT_EQ(Dialect(Dialect::Odbc).qualified("(default)", "t"), "\"t\"");
    EXPECT_EQ(Dialect(Dialect::Odbc).qualified("", "t"), "\"t\"");
    EXPECT_EQ(Dialect(Dialect::Odbc).qualified("s", "t"), "\"s\".\"t\"");
    EXPECT_EQ(Dialect(Dialect::Mongo).qualified("ignored", "orders"), "db.orders");
    EXPECT_EQ(Dialect(Dialect::Mongo).qualified("", "my coll"), "db.getCollection(\"my coll\")");
    // stats is a plain name, but db.stats is a method of the Mongo shell, so the collection has to
    // be fetched by name.
    EXPECT_EQ(Dialect(Dialect::Mongo).qualified("", "stats"), "db.getCollection(\"stats\")");
}

TEST(Dialect, StringLiterals) {
    for (Dialect d : {Dialect::Postgres, Dialect::Sqlite, Dialect::Snowflake, Dialect::Oracle, Dialect::Odbc,
                      Dialect::DuckDb, Dialect::MySql}) {
        EXPECT_EQ(d.string_literal("It's"), "'It''s'") << d.name();
    }
    // The N makes it a Unicode string; without it SQL Server would convert the text to the
    // database's code page.
    EXPECT_EQ(Dialect(Dialect::MsSql).string_literal("It's"), "N'It''s'");
    // A backslash means something else with NO_BACKSLASH_ESCAPES: hex reads the same in both modes.
    EXPECT_EQ(Dialect(Dialect::MySql).string_literal("a\\'b"), "_utf8mb4 X'615C2762'");
    // Snowflake reads backslash escapes in ordinary strings, so the backslash is doubled as well
    // as the quote.
    EXPECT_EQ(Dialect(Dialect::Snowflake).string_literal("a\\'b"), "'a\\\\''b'");
    // In an E string the backslash is an escape whatever the server's settings are, so doubling it
    // reads the same on all of them.
    EXPECT_EQ(Dialect(Dialect::Postgres).string_literal("a\\b"), "E'a\\\\b'");
    // A double-quoted JavaScript string, so the line break becomes an escape and the text stays on
    // one line.
    EXPECT_EQ(Dialect(Dialect::Mongo).string_literal("a\"b\n"), "\"a\\\"b\\n\"");
}

TEST(Dialect, Literals) {
    struct Case {
        Dialect d;
        ValueKind kind;
        std::string text, want;
    };
    // A number goes bare just when the whole text is one: .5 and -4.5e3 do, while a lone dot, 1e
    // without its exponent and 12abc are quoted. Postgres quotes numbers too, as a quoted literal
    // takes the type it is compared with. The kind decides as well: 42 as Text is quoted.
    const std::vector<Case> cases = {
        {Dialect::Postgres, ValueKind::Integer, "42", "'42'"},
        {Dialect::Sqlite, ValueKind::Integer, "42", "42"},
        {Dialect::MsSql, ValueKind::Integer, "-4.5e3", "-4.5e3"},
        {Dialect::MySql, ValueKind::Float, "NaN", "NaN"},
        {Dialect::DuckDb, ValueKind::Float, "Infinity", "Infinity"},
        {Dialect::Oracle, ValueKind::Integer, "12abc", "'12abc'"},
        {Dialect::Oracle, ValueKind::Integer, "1e", "'1e'"},
        {Dialect::Snowflake, ValueKind::Integer, ".", "'.'"},
        {Dialect::Snowflake, ValueKind::Integer, ".5", ".5"},
        {Dialect::Sqlite, ValueKind::Text, "42", "'42'"},
        {Dialect::MsSql, ValueKind::Boolean, "1", "N'1'"},
        {Dialect::Mongo, ValueKind::Integer, "7", "7"},
        {Dialect::Mongo, ValueKind::Text, "x", "\"x\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.d.literal(c.kind, c.text), c.want) << c.d.name() << " " << c.text;
}

TEST(Dialect, RowTemplates) {
    EXPECT_EQ(Dialect(Dialect::Postgres).select_rows("s", "t", 500), "SELECT *\nFROM s.t\nLIMIT 500;");
    EXPECT_EQ(Dialect(Dialect::Oracle).select_rows("S", "T", 10), "SELECT *\nFROM S.T\nFETCH FIRST 10 ROWS ONLY;");
    // SQL Server limits rows at the front of the query, the others at the end.
    EXPECT_EQ(Dialect(Dialect::MsSql).select_rows("dbo", "t", 500), "SELECT TOP (500) *\nFROM dbo.t;");
    // With no database name given there is no limit clause that would surely work, so the 500 goes
    // unused.
    EXPECT_EQ(Dialect(Dialect::Odbc).select_rows("", "t", 500), "SELECT *\nFROM \"t\";");
    // An ODBC source gets its DBMS's own limit where it is known.
    const Dialect odbc(Dialect::Odbc);
    // The limit follows the named database, but the names keep ODBC's double quotes.
    EXPECT_EQ(odbc.select_rows("public", "t", 5, "PostgreSQL (ODBC)"), "SELECT *\nFROM \"public\".\"t\"\nLIMIT 5;");
    // MySQL and MariaDB read "t" as a string unless ANSI_QUOTES is set.
    EXPECT_EQ(odbc.select_rows("", "t", 5, "MariaDB"), "SELECT *\nFROM t\nLIMIT 5;");
    // The placeholder schema is dropped, and the space in the name calls for MySQL's backticks.
    EXPECT_EQ(odbc.select_rows("(default)", "my t", 5, "MySQL (ODBC)"), "SELECT *\nFROM `my t`\nLIMIT 5;");
    // TOP comes from SQL Server, yet the names stay in double quotes rather than brackets.
    EXPECT_EQ(odbc.select_rows("dbo", "t", 5, "Microsoft SQL Server (ODBC)"), "SELECT TOP (5) *\nFROM \"dbo\".\"t\";");
    EXPECT_EQ(odbc.select_rows("S", "T", 5, "Oracle"), "SELECT *\nFROM \"S\".\"T\"\nFETCH FIRST 5 ROWS ONLY;");
    // An unknown database is treated like one that wasn't named.
    EXPECT_EQ(odbc.select_rows("", "t", 5, "SomeBase (ODBC)"), "SELECT *\nFROM \"t\";");
    EXPECT_EQ(Dialect(Dialect::Mongo).select_rows("", "orders", 50), "db.orders.find({}).limit(50)");
    EXPECT_EQ(Dialect(Dialect::MySql).count_rows("db", "t"), "SELECT count(*) FROM db.t;");
    EXPECT_EQ(Dialect(Dialect::Mongo).count_rows("", "orders"), "db.orders.countDocuments({})");
}

TEST(Dialect, SameValueText) {
    struct Case {
        Dialect d;
        std::string want;
    };
    // A plain equals sign may ignore case or trailing spaces, depending on the collation, and
    // would then match other rows. So most dialects name a binary collation, and MySQL and SQL
    // Server compare the length as well. Postgres also accepts the text without trailing spaces,
    // because casting a char(n) column to text strips its padding. Oracle can't compare a CLOB
    // with an equals sign, so it asks DBMS_LOB.COMPARE, which gives 0 for equal.
    const std::vector<Case> cases = {
        {Dialect::Postgres, "c = 'a' AND c::text COLLATE \"C\" IN ('a', rtrim('a', ' '))"},
        {Dialect::Sqlite, "c = 'a' COLLATE BINARY"},
        {Dialect::Snowflake, "COLLATE(c, 'utf8') = 'a'"},
        {Dialect::MySql,
         "CONVERT(c USING utf8mb4) COLLATE utf8mb4_bin = CONVERT('a' USING utf8mb4) COLLATE utf8mb4_bin AND "
         "CHAR_LENGTH(c) = CHAR_LENGTH('a')"},
        {Dialect::Oracle, "DBMS_LOB.COMPARE(c, TO_CLOB('a')) = 0"},
        {Dialect::MsSql,
         "CAST(c AS NVARCHAR(MAX)) COLLATE Latin1_General_BIN2 = N'a' AND DATALENGTH(CAST(c AS NVARCHAR(MAX))) = "
         "DATALENGTH(N'a')"},
        {Dialect::Odbc, "c = 'a'"},
        {Dialect::DuckDb, "c COLLATE \"binary\" = 'a'"},
    };
    for (const auto& c : cases) {
        auto got = c.d.same_value(ValueKind::Text, "c", "a");
        ASSERT_TRUE(got.has_value()) << c.d.name();
        EXPECT_EQ(*got, c.want) << c.d.name();
    }
    // Mongo has no SQL condition to give, so it refuses.
    EXPECT_FALSE(Dialect(Dialect::Mongo).same_value(ValueKind::Text, "c", "a").has_value());
    // One character over the limit; 4000 is still accepted below. That is the usual longest string
    // literal in Oracle.
    std::string long_text(4001, 'x');
    auto oracle_long = Dialect(Dialect::Oracle).same_value(ValueKind::Text, "c", long_text);
    // Stops the test if there is a value, since error() may be read just when there is none.
    ASSERT_FALSE(oracle_long.has_value());
    EXPECT_FALSE(oracle_long.error().empty());
    EXPECT_TRUE(Dialect(Dialect::Oracle).same_value(ValueKind::Text, "c", std::string(4000, 'x')).has_value());
}

TEST(Dialect, SameValueOtherKinds) {
    const std::vector<Dialect> all = {Dialect::Postgres, Dialect::Sqlite, Dialect::Snowflake,
                                      Dialect::MySql,    Dialect::Oracle, Dialect::MsSql,
                                      Dialect::Odbc,     Dialect::DuckDb, Dialect::Mongo};
    for (Dialect d : all) {
        // NULL needs no comparison of values, so the condition works for each dialect, Mongo
        // included, and even for kinds that are refused with a value. An error becomes empty text
        // here and fails the comparison.
        EXPECT_EQ(d.same_value(ValueKind::Text, "c", std::nullopt).value_or(""), "c IS NULL") << d.name();
        EXPECT_EQ(d.same_value(ValueKind::DateTime, "c", std::nullopt).value_or(""), "c IS NULL") << d.name();
        // No exact condition for dates and "other": the edit must be refused.
        EXPECT_FALSE(d.same_value(ValueKind::DateTime, "c", "2024-01-01").has_value()) << d.name();
        EXPECT_FALSE(d.same_value(ValueKind::Other, "c", "x").has_value()) << d.name();
        // 0.5 is refused by the others, where a float's text may not lead back to exactly the
        // stored value.
        bool float_ok = d == Dialect::Postgres || d == Dialect::Sqlite;
        EXPECT_EQ(d.same_value(ValueKind::Float, "c", "0.5").has_value(), float_ok) << d.name();
    }
    // Postgres takes the quoted text and leaves it to the server to reject. MySQL, below, must
    // refuse: it would turn abc into 0 and match rows that hold 0.
    EXPECT_EQ(*Dialect(Dialect::Postgres).same_value(ValueKind::Integer, "c", "abc"), "c = 'abc'");
    EXPECT_EQ(*Dialect(Dialect::MySql).same_value(ValueKind::Integer, "c", "42"), "c = 42");
    EXPECT_FALSE(Dialect(Dialect::MySql).same_value(ValueKind::Integer, "c", "abc").has_value());
    // Oracle accepts whole numbers below 2 to the 24th, 16777216. Up to there single precision
    // holds each whole number exactly; from there on neighbours can share one value.
    EXPECT_EQ(*Dialect(Dialect::Oracle).same_value(ValueKind::Float, "c", "-16777215"), "c = -16777215");
    EXPECT_FALSE(Dialect(Dialect::Oracle).same_value(ValueKind::Float, "c", "16777216").has_value());
    // Twenty digits are too many for a 64-bit integer, so this also covers a number that can't be
    // read as one.
    EXPECT_FALSE(Dialect(Dialect::Oracle).same_value(ValueKind::Float, "c", "99999999999999999999").has_value());
    EXPECT_EQ(*Dialect(Dialect::Sqlite).same_value(ValueKind::Float, "c", "0.5"), "c = 0.5");
    EXPECT_EQ(*Dialect(Dialect::MsSql).same_value(ValueKind::Boolean, "c", "1"), "c = N'1'");
}

}  // namespace

namespace {

// Mongo's literals are JavaScript values. Text of the Integer kind that isn't a number falls back
// to a quoted string, and a boolean stays bare where SQL Server quotes it.
TEST(Dialect, MongoLiterals) {
    Dialect m = Dialect::Mongo;
    EXPECT_EQ(m.literal(ValueKind::Text, "a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(m.literal(ValueKind::Integer, "not a number"), "\"not a number\"");
    EXPECT_EQ(m.literal(ValueKind::Boolean, "true"), "true");
}

}  // namespace

#include "config.h"

namespace {

TEST(Dialect, FromDriver) {
    using config::Driver;
    // Ten drivers share nine dialects, as MariaDb uses MySql. So a dialect can't be turned back
    // into its driver.
    const std::vector<std::pair<Driver, Dialect>> table = {
        {Driver::Postgres, Dialect::Postgres}, {Driver::Sqlite, Dialect::Sqlite}, {Driver::Snowflake, Dialect::Snowflake},
        {Driver::MySql, Dialect::MySql},       {Driver::Oracle, Dialect::Oracle}, {Driver::MsSql, Dialect::MsSql},
        {Driver::Odbc, Dialect::Odbc},         {Driver::MariaDb, Dialect::MySql}, {Driver::DuckDb, Dialect::DuckDb},
        {Driver::MongoDb, Dialect::Mongo},
    };
    // The driver's number is printed on failure, to tell the two MySql lines apart.
    for (auto [driver, dialect] : table) EXPECT_EQ(dialect_of(driver), dialect) << static_cast<int>(driver);
}

}  // namespace
