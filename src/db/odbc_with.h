// The two runners of ODBC work: a closure over the session's shared state,
// run on the runtime's blocking pool while the caller's task waits. Include
// only where code awaits (pulls in Asio).
#pragma once
#include <type_traits>
#include <utility>

#include "db/odbc.h"
#include "rt/asio.h"

namespace db::odbc {

namespace detail {

template <class T, class E>
asio::awaitable<std::expected<T, E>> flatten(asio::awaitable<rt::Result<std::expected<T, E>>> job) {
    auto r = co_await std::move(job);
    if (!r) co_return std::unexpected(E(std::move(r.error())));
    co_return std::move(*r);
}

}  // namespace detail

// f(Inner&) -> std::expected<T, std::string>; the job holds its own share
// of the state, so it may outlive the awaiting task.
template <class F>
auto blocking(std::shared_ptr<Inner> in, F f) -> asio::awaitable<std::invoke_result_t<F&, Inner&>> {
    // Not a coroutine, so the closure built here is an ordinary argument.
    return detail::flatten(rt::blocking([in = std::move(in), f = std::move(f)]() mutable { return f(*in); }));
}

// f(Inner&) -> std::expected<T, DbError>; a failed task becomes a DbError
// of kind other.
template <class F>
auto blocking_db(std::shared_ptr<Inner> in, F f) -> asio::awaitable<std::invoke_result_t<F&, Inner&>> {
    return blocking(std::move(in), std::move(f));
}

}  // namespace db::odbc
