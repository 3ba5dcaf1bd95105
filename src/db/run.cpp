#include "db/run.h"

#include "db/duckdb.h"
#include "db/odbc.h"
#include "rt/asio.h"

namespace db {

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(SessionHandle session, std::string script,
                                                                std::size_t fetch_limit) {
    if (!session) co_return std::unexpected(DbError("There is no session to run the script on"));
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine))
        co_return co_await duckdb::run_query(*d->s, std::move(script), fetch_limit);
    if (auto* o = std::get_if<Session::Odbc>(&session->engine))
        co_return co_await odbc::run_query(*o->s, std::move(script), fetch_limit);
    co_return std::unexpected(DbError(not_available(engine_label(session->engine.index()))));
}

}  // namespace db
