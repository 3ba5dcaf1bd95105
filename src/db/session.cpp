/*
 * Code that must know which engine a session runs on, chosen by the alternative its variant holds.
 * A session yields a cancel handle, and that handle later turns one cancel call into the engine's
 * own way of stopping a statement. The two variants and the two lookup tables here share a single
 * engine order, so an engine added or moved in one must be added or moved in all of them. Null
 * engine pointers are checked before use and become null shares in the cancel handle, where each
 * engine's branch decides what that means.
 */
#include "db/session.h"
#include "overloaded.h"

#include <type_traits>

#include "db/duckdb.h"
#include "db/mysql.h"
#include "db/sqlite.h"
#include "db/postgres.h"
#include "db/mongo.h"
#include "db/mssql.h"
#include "db/odbc.h"
#include "db/oracle.h"
#include "db/snowflake.h"
#include "rt/asio.h"

namespace db {

// The bounds check also covers a variant left without a value: its index is the largest size_t, so
// the text falls back to "this engine". Index 5 gives "SQL Server".
std::string_view engine_label(std::size_t i) {
    static constexpr std::string_view kNames[] = {"PostgreSQL", "SQLite", "Snowflake", "MySQL", "Oracle",
                                                  "SQL Server", "ODBC",   "DuckDB",    "MongoDB"};
    return i < std::size(kNames) ? kNames[i] : "this engine";
}

std::string not_available(std::string_view engine) {
    return std::string(engine) + " connections are not available yet in this version of Quilvane";
}

// DuckDB, SQLite, ODBC, PostgreSQL and MongoDB share an object the session already holds, while
// the other four build a new one from the session's present state. The visit has no catch-all, so
// a new engine fails to compile until it gets a case here.
CancelHandle Session::cancel_handle() const {
    return std::visit(
        overloaded{
            [](const DuckDb& d) { return CancelHandle{CancelHandle::DuckDb{d.s ? d.s->interrupt : nullptr}}; },
            [](const Sqlite& d) { return CancelHandle{CancelHandle::Sqlite{d.s ? d.s->interrupt : nullptr}}; },
            [](const Odbc& o) { return CancelHandle{CancelHandle::Odbc{o.s ? o.s->inner : nullptr}}; },
            [](const Postgres& p) { return CancelHandle{CancelHandle::Postgres{p.s ? p.s->cancel : nullptr}}; },
            [](const MySql& m) {
                return CancelHandle{CancelHandle::MySql{
                    m.s ? std::make_shared<const mysql::MyCancel>(mysql::cancel_data(*m.s)) : nullptr}};
            },
            [](const Snowflake& f) {
                // Holds the session's `inner`, not the SfSession itself, so a kept cancel handle
                // doesn't keep that session object alive.
                return CancelHandle{CancelHandle::Snowflake{
                    f.s ? std::make_shared<const snowflake::SfCancel>(snowflake::SfCancel{f.s->inner}) : nullptr}};
            },
            [](const Oracle& o) {
                return CancelHandle{CancelHandle::Oracle{
                    o.s ? std::make_shared<const oracle::OraCancel>(o.s->cancel_handle()) : nullptr}};
            },
            [](const MsSql& m) {
                return CancelHandle{CancelHandle::MsSql{
                    m.s ? std::make_shared<const mssql::MsCancel>(mssql::cancel_handle(*m.s)) : nullptr}};
            },
            [](const Mongo& m) { return CancelHandle{CancelHandle::Mongo{m.s ? m.s->cancel : nullptr}}; },
        },
        engine);
}

Dialect Session::dialect() const {
    // In the variant's order: index 3 is MySql in both. A wrong order would still compile and give
    // sessions another engine's dialect.
    static constexpr Dialect::Value kByIndex[] = {Dialect::Postgres, Dialect::Sqlite, Dialect::Snowflake,
                                                  Dialect::MySql,    Dialect::Oracle, Dialect::MsSql,
                                                  Dialect::Odbc,     Dialect::DuckDb, Dialect::Mongo};
    // ODBC can front many databases, so the dialect comes from the DBMS recorded for the
    // connection; the table's Odbc entry serves only when there is no connection to ask.
    if (auto* o = std::get_if<Odbc>(&engine); o && o->s && o->s->inner) return odbc::dialect_for(o->s->inner->dbms);
    return kByIndex[engine.index()];
}

bool Session::is_live() const {
    // DuckDB, SQLite: a connection marked unusable never recovers, so the
    // pool must let it go.
    if (auto* d = std::get_if<DuckDb>(&engine)) return d->s && d->s->usable();
    if (auto* d = std::get_if<Sqlite>(&engine)) return d->s && d->s->usable();
    if (auto* p = std::get_if<Postgres>(&engine)) return p->s && !p->s->is_closed();
    if (auto* o = std::get_if<Odbc>(&engine)) return o->s && !o->s->is_closed();
    if (auto* m = std::get_if<MsSql>(&engine)) return m->s && m->s->is_live();
    // Oracle: a fatal wire error sets the connection's closed flag.
    if (auto* o = std::get_if<Oracle>(&engine)) return o->s && o->s->is_live();
    // Snowflake, MySQL and MongoDB get here and count as live without a check, so a dead
    // connection of theirs shows only when it is next used.
    return true;
}

// Taking the warning changes the engine session although `s` is const, since constness doesn't
// pass through the shared pointer.
std::optional<std::string> take_open_warning(const Session& s) {
    if (auto* m = std::get_if<Session::MsSql>(&s.engine); m && m->s) return m->s->take_warning();
    return std::nullopt;
}

// Looks only at the kind of engine, so a handle with nothing to cancel gets the same answer.
bool cancel_may_be_lost(const CancelHandle& h) {
    // The others keep the request until their running statement takes it.
    return std::holds_alternative<CancelHandle::Postgres>(h.engine) ||
           std::holds_alternative<CancelHandle::MySql>(h.engine) ||
           std::holds_alternative<CancelHandle::Sqlite>(h.engine) ||
           std::holds_alternative<CancelHandle::DuckDb>(h.engine);
}

// The coroutine reads the handle through `this` and passes on references into it, so the handle
// must outlive the await. With a null share, MySQL, PostgreSQL and Oracle report an error; the
// others report success, having nothing to stop.
asio::awaitable<std::expected<void, std::string>> CancelHandle::cancel() const {
    if (auto* d = std::get_if<DuckDb>(&engine)) {
        if (d->c) d->c->interrupt();
        co_return std::expected<void, std::string>{};
    }
    if (auto* m = std::get_if<MySql>(&engine)) {
        if (!m->c) co_return std::unexpected(std::string("There is no MySQL statement to cancel"));
        co_return co_await mysql::cancel(*m->c);
    }
    if (auto* d = std::get_if<Sqlite>(&engine)) {
        if (d->c) d->c->interrupt();
        co_return std::expected<void, std::string>{};
    }
    if (auto* p = std::get_if<Postgres>(&engine)) {
        if (!p->c) co_return std::unexpected(std::string("This session has no cancel token"));
        co_return co_await p->c->cancel();
    }
    if (auto* o = std::get_if<Odbc>(&engine)) {
        if (o->c) o->c->cancel();
        co_return std::expected<void, std::string>{};
    }
    if (auto* m = std::get_if<Mongo>(&engine)) {
        // Wakes the statement waiting now; its run then asks the server
        // to kill it.
        if (m->c) m->c->fire();
        co_return std::expected<void, std::string>{};
    }
    if (auto* m = std::get_if<MsSql>(&engine)) {
        // Wakes the running batch, which sends the Attention itself.
        if (m->c) m->c->fire();
        co_return std::expected<void, std::string>{};
    }
    if (auto* f = std::get_if<Snowflake>(&engine)) {
        if (!f->c) co_return std::expected<void, std::string>{};
        co_return co_await f->c->cancel();
    }
    if (auto* o = std::get_if<Oracle>(&engine)) {
        if (!o->c) co_return std::unexpected(std::string("this session's id is unknown"));
        co_return co_await oracle::cancel(*o->c);
    }
    // An engine added to the variant without a branch above ends here with an error, instead of a
    // success that stopped nothing.
    co_return std::unexpected("Cancelling on " + std::string(engine_label(engine.index())) +
                              " is not available yet in this version of Quilvane");
}

}  // namespace db
