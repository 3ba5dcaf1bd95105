// A page read as one result and handed over as it is: the cells are read
// from the PGresult where they lie, which the page frees when the last
// holder lets go.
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

}  // namespace

asio::awaitable<std::expected<CellPage, std::string>> read_page(PgSession s, std::string sql) {
    auto req = co_await Request::begin(s.conn);
    if (!req) co_return std::unexpected(req.error().message);
    // The extended protocol, as for any query here: one statement only.
    const Args none = no_args();
    if (auto sent = co_await (*req)->send(sql, none); !sent) {
        (*req)->finish();
        co_return std::unexpected(std::move(sent.error().text));
    }
    CellPage page;
    bool have = false;
    std::optional<Failure> failed;
    // Every result is read, so the connection is ready for the next request.
    while (true) {
        auto r = co_await (*req)->next();
        if (!r) {
            (*req)->finish();
            co_return std::unexpected(std::move(r.error().text));
        }
        if (!*r) break;
        const auto st = PQresultStatus(r->r);
        if (st == PGRES_TUPLES_OK && !have) {
            page = page_of(std::move(*r));
            have = true;
        } else if ((st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE) && !failed) {
            failed = failure_of((*req)->pg(), r->r);
        }
    }
    (*req)->finish();
    if (failed) co_return std::unexpected(std::move(failed->text));
    co_return page;
}

}  // namespace db::postgres
