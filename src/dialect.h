// The SQL flavour of a connection, one byte, and the text helpers every
// piece of generated SQL goes through.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace db {
enum class ValueKind : std::uint8_t;
}
namespace config {
enum class Driver : std::uint8_t;
}

struct Dialect {
    enum Value : std::uint8_t { Postgres, Sqlite, Snowflake, MySql, Oracle, MsSql, Odbc, DuckDb, Mongo };
    Value value : 4 = Postgres;
    // MySQL: the session's sql_mode has ANSI_QUOTES, so "..." is a name
    // rather than a string, and NO_BACKSLASH_ESCAPES, so a backslash in a
    // string is an ordinary character. PostgreSQL: standard_conforming_strings
    // is off, so a backslash escapes in '...' as it does in E'...'. Only the
    // text reader looks at them.
    bool ansi_quotes : 1 = false;
    bool no_backslash_escapes : 1 = false;
    bool escape_strings : 1 = false;
    // ODBC: the DBMS behind the source is MySQL or MariaDB. Names and text
    // are written as for MySQL, in forms that read alike under any sql_mode.
    bool mysql_server : 1 = false;

    constexpr Dialect() = default;
    constexpr Dialect(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    // The value's name ("Postgres", "MsSql", ...).
    std::string_view name() const;

    // Bare when the name needs no quotes, else quoted with the closing
    // quote character doubled inside.
    std::string quote_ident(std::string_view name) const;
    std::string qualified(std::string_view schema, std::string_view name) const;
    std::string string_literal(std::string_view text) const;
    std::string literal(db::ValueKind kind, std::string_view text) const;
    // An ODBC source (`dbms` its SQL_DBMS_NAME, or the session's label that
    // begins with it) gets the limit in its DBMS's own words where they are
    // known; an unknown DBMS none, its fetch limit stopping the read.
    std::string select_rows(std::string_view schema, std::string_view name, std::uint64_t limit,
                            std::string_view dbms = {}) const;
    std::string count_rows(std::string_view schema, std::string_view name) const;

    // The condition true exactly for rows whose column holds `value`
    // (nullopt = NULL). When no exact condition can be written the result
    // is the reason: an edit must then be refused, never widened by leaving
    // the column out of its WHERE clause.
    std::expected<std::string, std::string> same_value(db::ValueKind kind, std::string_view column,
                                                       std::optional<std::string_view> value) const;
};

std::string_view to_string(Dialect d);

// The dialect a connection's driver speaks (MariaDB speaks MySQL's).
Dialect dialect_of(config::Driver driver);

// Whether text reads as a floating-point number: optional sign, digits with
// optional fraction and exponent, or inf, infinity, nan in any case.
bool reads_as_float(std::string_view text);
// The same without inf, infinity and nan: the test for writing a text bare
// as a number, which no engine accepts for those words.
bool reads_as_finite(std::string_view text);
