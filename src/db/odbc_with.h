// The runner of ODBC work: a closure over the session's shared state,
// run on the runtime's blocking pool while the caller's task waits. Include
// only where code awaits (pulls in Asio).
#pragma once
#include <type_traits>
#include <utility>

#include "db/embedded.h"
#include "db/odbc.h"
#include "rt/asio.h"

namespace db::odbc {

// f(Inner&) -> std::expected<T, E>, E std::string or DbError (a failed task
// becomes E of its text, for DbError kind other); the job holds its own share
// of the state, so it may outlive the awaiting task.
template <class F>
auto blocking(std::shared_ptr<Inner> in, F f) -> asio::awaitable<std::invoke_result_t<F&, Inner&>> {
    // Not a coroutine, so the closure built here is an ordinary argument.
    return embedded::flatten(rt::blocking([in = std::move(in), f = std::move(f)]() mutable { return f(*in); }));
}

}  // namespace db::odbc
