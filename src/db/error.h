// The one error value of the database layer, and small text helpers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace db {

enum class DbErrorKind : std::uint8_t { Authentication = 0, ConnectionLost = 1, Cancelled = 2, Sql = 3, Other = 4 };

struct DbError {
    std::string message;
    DbErrorKind kind = DbErrorKind::Other;

    DbError() = default;
    DbError(std::string text, DbErrorKind k = DbErrorKind::Other) : message(std::move(text)), kind(k) {}
    DbError(const char* text) : message(text), kind(DbErrorKind::Other) {}

    static DbError sql(std::string text) { return {std::move(text), DbErrorKind::Sql}; }
    static DbError cancelled(std::string text) { return {std::move(text), DbErrorKind::Cancelled}; }
    static DbErrorKind kind_of_sqlstate(std::string_view code);
    DbError prefixed(std::string_view prefix) const&;
    DbError prefixed(std::string_view prefix) &&;
    // Display form: the message alone.
    const std::string& to_string() const { return message; }
};

// Short count for row estimates: 1.2K, 3.4M, 5.0G.
std::string human_count(double x);
// A SQL string literal: quotes doubled, nothing else escaped.
std::string quote_literal(std::string_view text);
// Message for an edit statement that did not change exactly one row.
std::string not_one_row(std::uint64_t count, std::string_view statement);

}  // namespace db
