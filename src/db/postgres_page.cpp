// A page read as one result and handed over as it is: the cells are read
// from the PGresult where they lie, which the page frees when the last
// holder lets go. The request holds the connection's lock as any query
// does; the socket is waited on here, so that what it already holds is read
// without a trip through the reactor.
#include "db/postgres_page.h"


#include <utility>

#include "db/postgres_io.h"

namespace db::postgres {

namespace {

CellPage::Cell cell_of(const void* storage, std::size_t row, std::size_t col) {
    auto* r = static_cast<const PGresult*>(storage);
    const int i = static_cast<int>(row), j = static_cast<int>(col);
    if (PQgetisnull(r, i, j)) return std::nullopt;
    return std::string_view(PQgetvalue(r, i, j), static_cast<std::size_t>(PQgetlength(r, i, j)));
}

CellPage page_of(ResultPtr result) {
    PGresult* r = std::exchange(result.r, nullptr);
    const int n = PQntuples(r), w = PQnfields(r);
    std::shared_ptr<const void> storage(r, [](const void* p) { PQclear(static_cast<PGresult*>(const_cast<void*>(p))); });
    return CellPage(std::move(storage), static_cast<std::size_t>(n), static_cast<std::size_t>(w), cell_of);
}

// libpq's socket awaited through the reactor for one page; it stays
// libpq's to close.
class Socket {
public:
    Socket(asio::any_io_executor ex, int fd) : sd_(std::move(ex), fd) {}
    Socket(const Socket&) = delete;
    ~Socket() { sd_.release(); }
    asio::awaitable<void> wait(bool write) {
        co_await sd_.async_wait(write ? asio::posix::stream_descriptor::wait_write
                                      : asio::posix::stream_descriptor::wait_read,
                                asio::use_awaitable);
    }

private:
    asio::posix::stream_descriptor sd_;
};

// The connection failed mid-request: libpq's text.
std::string lost(PGconn* pg) { return failure_of(pg, nullptr).text; }

}  // namespace

asio::awaitable<std::expected<CellPage, std::string>> read_page(PgSession s, std::string sql) {
    auto begun = co_await Request::begin(s.conn);
    if (!begun) co_return std::unexpected(begun.error().message);
    Request& req = **begun;
    PGconn* pg = req.pg();
    const int fd = PQsocket(pg);
    if (fd < 0) co_return std::unexpected(lost(pg));
    Socket sock(co_await asio::this_coro::executor, fd);
    // The extended protocol, as for any query here: one statement only.
    if (!PQsendQueryParams(pg, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        req.finish();
        co_return std::unexpected(failure_of(pg, nullptr).text);
    }
    int f;
    while ((f = PQflush(pg)) == 1) co_await sock.wait(true);
    if (f < 0) co_return std::unexpected(lost(pg));
    CellPage page;
    bool have = false;
    std::optional<Failure> failed;
    // Every result is read, so the connection is ready for the next request.
    while (true) {
        while (PQisBusy(pg)) {
            // The server sends a page in many small bursts: what the socket
            // holds already is read at once, the reactor only waited on.
            if (!socket_readable(fd)) co_await sock.wait(false);
            if (!PQconsumeInput(pg)) co_return std::unexpected(lost(pg));
        }
        ResultPtr r(PQgetResult(pg));
        if (!r) break;
        const auto st = PQresultStatus(r.r);
        if (st == PGRES_TUPLES_OK && !have) {
            page = page_of(std::move(r));
            have = true;
        } else if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
            // Not from a SELECT: the unfinished request shuts the connection.
            co_return std::unexpected(std::string("A page query started a COPY"));
        } else if ((st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) && !failed) {
            failed = failure_of(pg, r.r);
        }
    }
    req.finish();
    if (failed) co_return std::unexpected(std::move(failed->text));
    co_return page;
}

}  // namespace db::postgres
