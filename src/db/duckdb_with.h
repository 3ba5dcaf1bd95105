// The two runners of DuckDB work: a closure over the locked connection, run
// on the runtime's blocking pool while the caller's task waits. Include only
// where code awaits (pulls in Asio).
#pragma once
#include <memory>
#include <type_traits>
#include <utility>

#include "db/duckdb.h"
#include "rt/asio.h"

namespace db {

// g++ 12 corrupts closure objects with non-trivial captures (strings,
// shared handles) that are passed as coroutine parameters, or built as
// temporaries inside a co_await expression. So nothing here is a coroutine
// that takes a closure: the job is boxed on the heap and the closure handed
// to rt::blocking holds only its pointer. The job deletes itself when it
// has run; one dropped at runtime shutdown is leaked. Callers inside
// coroutines name their closure before awaiting.
template <class F>
auto blocking_owned(F f) -> asio::awaitable<rt::Result<std::invoke_result_t<F&>>> {
    auto* job = new F(std::move(f));
    return rt::blocking([job] {
        std::unique_ptr<F> own(job);
        return (*own)();
    });
}

namespace detail {

template <class T, class E>
asio::awaitable<std::expected<T, E>> flatten(asio::awaitable<rt::Result<std::expected<T, E>>> job) {
    auto r = co_await std::move(job);
    if (!r) co_return std::unexpected(E(std::move(r.error())));
    co_return std::move(*r);
}

}  // namespace detail

}  // namespace db

namespace db::duckdb {

// f(duckdb_connection) -> std::expected<T, std::string>.
template <class F>
auto with(const DuckSession& s, F f) -> asio::awaitable<std::invoke_result_t<F&, duckdb_connection>> {
    return db::detail::flatten(blocking_owned([conn = s.conn, f = std::move(f)]() mutable { return locked(*conn, f); }));
}

// f(duckdb_connection) -> std::expected<T, DbError>; a failed task becomes
// a DbError of kind other.
template <class F>
auto with_db(const DuckSession& s, F f) -> asio::awaitable<std::invoke_result_t<F&, duckdb_connection>> {
    return with(s, std::move(f));
}

}  // namespace db::duckdb
