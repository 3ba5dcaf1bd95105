// Inside the PostgreSQL adapter only: the connection record, one request
// holding the connection's lock, and waiting on libpq's socket through
// Asio. Everything here runs on the runtime's workers and never blocks.
#pragma once
#include <libpq-fe.h>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/posix/stream_descriptor.hpp>

#include "db/postgres.h"
#include "rt/asio.h"
#include "rt/sync.h"

namespace db::postgres {

struct Conn {
    PGconn* pg = nullptr;
    rt::Mutex lock;  // one request at a time
    std::shared_ptr<Notices> notices;  // read by libpq's notice receiver
    // Set when a request was abandoned half-way: its socket is shut, so
    // nothing it left open (a transaction, unread results) is reused.
    std::atomic<bool> abandoned{false};

    Conn() = default;
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn();
};

// A failed request, formatted at once (the PGresult is freed after).
struct Failure {
    std::string text;
    std::string sqlstate;
    DbErrorKind kind = DbErrorKind::Other;
    DbError error() const { return DbError(text, kind); }
};

// Frees a PGresult at scope end.
struct ResultPtr {
    PGresult* r = nullptr;
    ResultPtr() = default;
    explicit ResultPtr(PGresult* p) : r(p) {}
    ResultPtr(ResultPtr&& o) noexcept : r(o.r) { o.r = nullptr; }
    ResultPtr& operator=(ResultPtr&& o) noexcept {
        std::swap(r, o.r);
        return *this;
    }
    ~ResultPtr() {
        if (r) PQclear(r);
    }
    explicit operator bool() const { return r != nullptr; }
};

Failure failure_of(const PGconn* conn, const PGresult* res);

// Whether the socket has data to read now, without waiting. A large result
// arrives faster than it is read: what the socket holds already is read at
// once, and the reactor (a registration, a wake-up and maybe another
// thread) is only waited on when it is empty.
bool socket_readable(int fd);

// The connection's lock for one request. A request that ends without
// finish() (its task was cancelled or dropped) shuts the connection.
class Request {
public:
    static asio::awaitable<std::expected<std::unique_ptr<Request>, DbError>> begin(std::shared_ptr<Conn> conn);
    ~Request();

    PGconn* pg() const { return conn_->pg; }
    void finish() { done_ = true; }

    // Sends a simple query, or with params (extended protocol), and flushes.
    asio::awaitable<std::expected<void, Failure>> send(const std::string& sql);
    asio::awaitable<std::expected<void, Failure>> send(const std::string& sql,
                                                       const std::vector<std::optional<std::string>>& params);
    // The next result of the current query (null at its end), reading the
    // socket as needed.
    asio::awaitable<std::expected<ResultPtr, Failure>> next();
    // Sends sql as one batch and reads every result; the first error wins.
    asio::awaitable<std::expected<void, Failure>> exec(const std::string& sql);
    // One query with params; every row's cells.
    asio::awaitable<std::expected<Table, Failure>> rows(const std::string& sql,
                                                        const std::vector<std::optional<std::string>>& params);

    // COPY ... FROM STDIN: sends the statement and waits for the server to
    // take data; then any number of put_copy, then end_copy, whose result
    // is the statement's.
    asio::awaitable<std::expected<void, Failure>> start_copy(const std::string& sql);
    asio::awaitable<std::expected<void, Failure>> put_copy(std::string_view data);
    // error: ends the COPY as failed with this text instead.
    asio::awaitable<std::expected<void, Failure>> end_copy(const char* error = nullptr);

private:
    explicit Request(std::shared_ptr<Conn> c, rt::Permit p);
    asio::awaitable<void> wait(bool write);
    asio::awaitable<std::expected<void, Failure>> flush();
    // Reads the current query to its end: rows into out (when given), the
    // first error kept.
    asio::awaitable<std::expected<void, Failure>> results(Table* out);
    Failure lost() const;

    std::shared_ptr<Conn> conn_;
    rt::Permit permit_;
    std::optional<asio::posix::stream_descriptor> sock_;
    bool done_ = false;
};

// Query parameters. Built by these functions rather than by braces: g++ 12
// miscompiles a braced list inside a co_await expression.
using Args = std::vector<std::optional<std::string>>;
inline Args no_args() { return {}; }
inline Args arg(std::string v) {
    Args a;
    a.emplace_back(std::move(v));
    return a;
}

// column_meta on a request already held (the runner's own).
asio::awaitable<ColumnMeta> column_meta_in(Request& req, const std::string& statement,
                                           const std::vector<ColumnSource>& columns);

}  // namespace db::postgres
