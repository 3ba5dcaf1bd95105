// The runner of SQLite work: a closure over the locked connection, run on
// the runtime's blocking pool while the caller's task waits. Include only
// where code awaits (pulls in Asio).
#pragma once
#include <type_traits>
#include <utility>

#include "db/sqlite.h"
#include "rt/asio.h"

namespace db::sqlite {

// f(sqlite3*) -> std::expected<T, E> with E std::string or DbError; a
// failed task becomes E of its text, for DbError kind other.
template <class F>
auto with(const LiteSession& s, F f) -> asio::awaitable<std::invoke_result_t<F&, sqlite3*>> {
    // Not a coroutine, so the closure built here is an ordinary argument.
    return embedded::flatten(rt::blocking([conn = s.conn, f = std::move(f)]() mutable { return locked(*conn, f); }));
}

}  // namespace db::sqlite
