// The two runners of DuckDB work: a closure over the locked connection, run
// on the runtime's blocking pool while the caller's task waits. Include only
// where code awaits (pulls in Asio).
#pragma once
#include <type_traits>
#include <utility>

#include "db/duckdb.h"
#include "rt/asio.h"

namespace db::duckdb {

// f(duckdb_connection) -> std::expected<T, std::string>.
template <class F>
auto with(const DuckSession& s, F f) -> asio::awaitable<std::invoke_result_t<F&, duckdb_connection>> {
    auto conn = s.conn;
    auto r = co_await rt::blocking([conn, f = std::move(f)]() mutable { return locked(*conn, f); });
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return std::move(*r);
}

// f(duckdb_connection) -> std::expected<T, DbError>; a failed task becomes
// a DbError of kind other.
template <class F>
auto with_db(const DuckSession& s, F f) -> asio::awaitable<std::invoke_result_t<F&, duckdb_connection>> {
    auto conn = s.conn;
    auto r = co_await rt::blocking([conn, f = std::move(f)]() mutable { return locked(*conn, f); });
    if (!r) co_return std::unexpected(DbError(std::move(r.error())));
    co_return std::move(*r);
}

}  // namespace db::duckdb
