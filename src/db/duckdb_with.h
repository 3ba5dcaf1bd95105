// The runner of DuckDB work: a closure over the locked connection, run
// on the runtime's blocking pool while the caller's task waits. Include only
// where code awaits (pulls in Asio).
#pragma once
#include <type_traits>
#include <utility>

#include "db/duckdb.h"
#include "db/embedded.h"
#include "rt/asio.h"

namespace db::duckdb {

// f(duckdb_connection) -> std::expected<T, E>, E std::string or DbError;
// a failed task becomes an E made from its text (for DbError, kind other).
template <class F>
auto with(const DuckSession& s, F f) -> asio::awaitable<std::invoke_result_t<F&, duckdb_connection>> {
    // Not a coroutine, so the closure built here is an ordinary argument.
    return embedded::flatten(rt::blocking([conn = s.conn, f = std::move(f)]() mutable { return locked(*conn, f); }));
}

}  // namespace db::duckdb
