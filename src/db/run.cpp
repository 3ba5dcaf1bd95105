#include "db/run.h"

#include "db/duckdb.h"
#include "db/edit.h"
#include "db/mysql.h"
#include "db/sqlite.h"
#include "db/postgres.h"
#include "db/odbc.h"
#include "rt/asio.h"

namespace db {

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query(SessionHandle session, std::string script,
                                                                std::size_t fetch_limit) {
    if (!session) co_return std::unexpected(DbError("There is no session to run the script on"));
    if (auto* d = std::get_if<Session::DuckDb>(&session->engine))
        co_return co_await duckdb::run_query(*d->s, std::move(script), fetch_limit);
    if (auto* m = std::get_if<Session::MySql>(&session->engine))
        co_return co_await mysql::run_query(*m->s, std::move(script), fetch_limit);
    if (auto* l = std::get_if<Session::Sqlite>(&session->engine))
        co_return co_await sqlite::run_query(*l->s, std::move(script), fetch_limit);
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::run_query(*p->s, std::move(script), fetch_limit);
    if (auto* o = std::get_if<Session::Odbc>(&session->engine))
        co_return co_await odbc::run_query(*o->s, std::move(script), fetch_limit);
    co_return std::unexpected(DbError(not_available(engine_label(session->engine.index()))));
}

asio::awaitable<std::expected<QueryOutcome, DbError>> run_query_editable(SessionHandle session, std::string script,
                                                                         std::size_t fetch_limit) {
    auto out = co_await run_query(session, script, fetch_limit);
    if (!out || !out->result) co_return out;
    // PostgreSQL and SQLite name each column's table while they run.
    bool traced = std::holds_alternative<Session::Postgres>(session->engine) ||
                  std::holds_alternative<Session::Sqlite>(session->engine) ||
                  std::holds_alternative<Session::Mongo>(session->engine);
    if (!traced) co_await edit::resolve(session, std::move(script), *out->result);
    co_return out;
}

asio::awaitable<std::expected<std::uint64_t, std::string>> run_statements(SessionHandle session,
                                                                          std::vector<std::string> statements,
                                                                          bool /*check_one_row*/) {
    if (!session) co_return std::unexpected(std::string("There is no session to run the statements on"));
    // PostgreSQL applies the one-row rule whatever the caller asks.
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::apply_updates(*p->s, std::move(statements));
    co_return std::unexpected(not_available(engine_label(session->engine.index())));
}

asio::awaitable<std::expected<void, std::string>> run_in_transaction_progress(
    SessionHandle session, std::vector<std::string> statements, std::shared_ptr<std::atomic<std::uint64_t>> progress) {
    if (!session) co_return std::unexpected(std::string("There is no session to run the statements on"));
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::run_in_transaction(*p->s, std::move(statements), std::move(progress));
    co_return std::unexpected(not_available(engine_label(session->engine.index())));
}

asio::awaitable<std::expected<std::vector<QueryOutcome>, DbError>> dry_run(SessionHandle session,
                                                                           std::vector<std::string> statements,
                                                                           std::size_t fetch_limit) {
    if (!session) co_return std::unexpected(DbError("There is no session to run the statements on"));
    if (auto* p = std::get_if<Session::Postgres>(&session->engine); p && p->s)
        co_return co_await postgres::dry_run(*p->s, std::move(statements), fetch_limit);
    co_return std::unexpected(DbError(not_available(engine_label(session->engine.index()))));
}

}  // namespace db
