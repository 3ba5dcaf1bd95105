// Oracle sessions for tests: logged in to the SQL-answering fake server
// straight through the wire client, without the session opening code.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "config.h"
#include "db/oracle.h"
#include "oracle_net/config.h"
#include "oracle_net/transport.h"
#include "rt/asio.h"
#include "support/oracle_sql_fake.h"

namespace oracle_testing {

inline asio::awaitable<std::shared_ptr<db::oracle::OraSession>> session(std::uint16_t port,
                                                                        std::string password = "tiger") {
    auto config = oracle_net::Config::make("127.0.0.1", port, "FREEPDB1", "scott", std::move(password));
    auto conn = co_await oracle_net::Connection::connect_with_config(std::move(config));
    if (!conn) throw std::runtime_error(conn.error().to_string());
    co_return std::make_shared<db::oracle::OraSession>(std::move(*conn), "FREEPDB1",
                                                       db::oracle::OraCancel("FREEPDB1", "", nullptr));
}

// Runs body(session) against a fresh session on the fake; the body is a
// plain function taking the session and returning an awaitable (lambda
// coroutines must not capture).
template <class F>
auto with_session(rt::Runtime& rt, oracle_sql_fake::Server& fake, F body) {
    using A = std::invoke_result_t<F&, db::oracle::OraSession&>;
    auto task = [](std::uint16_t port, F f) -> A {
        auto s = co_await session(port);
        co_return co_await f(*s);
    };
    auto r = rt::block_on(rt, task(fake.port(), std::move(body)));
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
}

}  // namespace oracle_testing
