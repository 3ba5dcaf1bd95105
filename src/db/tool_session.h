// The tools' sessions (Generate Data, import, table copy, data compare):
// taken from the pool as the console's are, and given up after a failure
// the way the console gives its own up (Pool::forget_if_lost), so that the
// next use opens a new connection instead of failing on one the server
// has ended.
#pragma once
#include <asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <string>

#include "config.h"
#include "db/pool.h"
#include "db/session.h"

namespace db {

// After a tool's work on `session` failed, with only the failure's text
// kept: the session goes when it can't be used again or, on an engine
// whose session can't tell by itself (MySQL, MariaDB), when a trivial
// query on it finds the connection lost.
asio::awaitable<void> forget_if_lost(Pool pool, SessionHandle session);

// `work` on the pool's session for the scope; a failure of the work gives
// the session up as above.
template <class T>
asio::awaitable<std::expected<T, std::string>> with_tool_session(
    Pool pool, config::ConnectionConfig config, std::string database, std::string scope,
    std::function<asio::awaitable<std::expected<T, std::string>>(SessionHandle)> work) {
    auto session = co_await pool.get(std::move(config), std::move(database), std::move(scope));
    if (!session) co_return std::unexpected(std::move(session.error().message));
    auto r = co_await work(*session);
    if (!r) co_await forget_if_lost(pool, *session);
    co_return r;
}

}  // namespace db
