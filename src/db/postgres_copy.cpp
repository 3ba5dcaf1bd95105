// Feeding COPY ... FROM STDIN on a non-blocking connection: libpq queues
// what it can and the socket is awaited whenever its buffer is full.
#include "db/postgres_io.h"

namespace db::postgres {

asio::awaitable<std::expected<void, Failure>> Request::start_copy(const std::string& sql) {
    if (auto s = co_await send(sql); !s) co_return s;
    while (PQisBusy(pg())) {
        if (PQsocket(pg()) < 0) co_return std::unexpected(lost());
        co_await wait(false);
        if (!PQconsumeInput(pg())) co_return std::unexpected(lost());
    }
    ResultPtr r(PQgetResult(pg()));
    if (r && PQresultStatus(r.r) == PGRES_COPY_IN) co_return std::expected<void, Failure>{};
    Failure failed = r ? failure_of(pg(), r.r) : lost();
    // The rest of the statement's results, so the connection is ready again.
    (void)co_await results(nullptr);
    co_return std::unexpected(std::move(failed));
}

asio::awaitable<std::expected<void, Failure>> Request::put_copy(std::string_view data) {
    while (true) {
        const int r = PQputCopyData(pg(), data.data(), static_cast<int>(data.size()));
        if (r == 1) break;
        if (r < 0) co_return std::unexpected(lost());
        co_await wait(true);
    }
    co_return co_await flush();
}

asio::awaitable<std::expected<void, Failure>> Request::end_copy(const char* error) {
    while (true) {
        const int r = PQputCopyEnd(pg(), error);
        if (r == 1) break;
        if (r < 0) co_return std::unexpected(lost());
        co_await wait(true);
    }
    if (auto f = co_await flush(); !f) co_return f;
    co_return co_await results(nullptr);
}

}  // namespace db::postgres
