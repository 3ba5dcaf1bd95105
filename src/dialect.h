// The SQL flavour of a connection, one byte, and the text helpers every
// piece of generated SQL goes through.
#pragma once
#include <cstdint>

struct Dialect {
    enum Value : std::uint8_t { Postgres, Sqlite, Snowflake, MySql, Oracle, MsSql, Odbc, DuckDb, Mongo };
    Value value = Postgres;

    constexpr Dialect() = default;
    constexpr Dialect(Value v) : value(v) {}
    constexpr operator Value() const { return value; }
};
